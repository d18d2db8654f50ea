#pragma once
// RealMedia reader: the header chunks at the start of a .rm file.
#include <cstddef>

#include "analysis/bytes.h"
#include "analysis/mediainfo.h"

namespace analysis {

// Bytes read from the start of the file.
inline constexpr std::size_t kRealMediaReadSize = 16384;

// Walks the chunks of data (the first bytes of the file) up to "DATA" and
// fills mi from "PROP" and the audio and video "MDPR" chunks.
void DescribeRealMedia(ByteView data, MediaInfo& mi);

}  // namespace analysis
