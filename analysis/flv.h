#pragma once
// Flash Video (FLV): the file header, the onMetaData script tag (AMF0) and
// the first audio and video tags, whose first bytes say the codec and, for
// AAC and H.264, hold its configuration. The last tag (found from the size
// the file ends with) gives the duration when the metadata does not.
#include <cstddef>
#include <cstdint>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// Tags are walked in the first kFlvFirstBytes, and on through kFlvHeadBytes
// when the first audio and video tags are not in them yet.
#ifndef KV_FLV_HEAD_BYTES
#define KV_FLV_HEAD_BYTES 262144
#endif
inline constexpr std::size_t kFlvFirstBytes = 65536;
inline constexpr std::size_t kFlvHeadBytes = KV_FLV_HEAD_BYTES;
// Nesting of AMF0 objects and arrays that is read; deeper values are skipped
// as the end of the metadata.
inline constexpr int kAmfMaxDepth = 8;

// 0 when the file is an FLV file and file is filled; -1 otherwise.
int DescribeFlv(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
