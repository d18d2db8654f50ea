#pragma once
// RealMedia reader: the header chunks at the start of a .rm file.
#include <cstddef>

#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

// Bytes read from the start of the file.
inline constexpr std::size_t kRealMediaReadSize = 16384;

// Walks the chunks of the file's first bytes up to "DATA" and fills mi from
// "PROP" and the audio and video "MDPR" chunks. 0, or -1 when nothing can be
// read.
int DescribeRealMedia(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
