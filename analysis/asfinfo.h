#pragma once
// Asfinfo: the ASF reader (Windows Media audio and video files).
#include <cstddef>
#include <string>

#include "analysis/bytes.h"
#include "analysis/mediainfo.h"

namespace analysis {

// Bytes read from the start of the file.
inline constexpr std::size_t kAsfReadSize = 16384;

// Walks the objects of the ASF Header Object at the start of data and fills
// mi. -1 when data does not begin with the Header Object, else 0.
int DescribeAsf(ByteView data, MediaInfo& mi);

// UTF-16LE text to UTF-8, up to the first zero unit or the end of the bytes
// (an odd last byte is ignored). Surrogate pairs are combined; an unpaired
// surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(ByteView bytes);

}  // namespace analysis
