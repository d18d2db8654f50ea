#pragma once
// AMR files in the storage format of RFC 4867: the magic "#!AMR\n" (narrow
// band) or "#!AMR-WB\n" (wide band), then 20 ms frames, each a table-of-
// contents byte with the frame type and the frame's bits.
#include <cstddef>
#include <cstdint>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

#ifndef KV_AMR_SCAN_BYTES
#define KV_AMR_SCAN_BYTES 131072
#endif
inline constexpr std::size_t kAmrScanBytes = KV_AMR_SCAN_BYTES;

// Bytes of a frame with its table-of-contents byte; 0 for the frame types
// that do not exist (or the byte's padding bits set).
uint32_t AmrFrameBytes(uint8_t toc, bool wideBand);

// 0 when the file is an AMR file and file is filled; -1 otherwise.
int DescribeAmr(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
