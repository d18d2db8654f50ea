#pragma once
// The ASF reader (Windows Media audio and video files).
#include <cstddef>
#include <string>

#include "analysis/bytes.h"
#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

// Bytes read from the start of the file.
inline constexpr std::size_t kAsfReadSize = 16384;

// Walks the objects of the ASF Header Object at the start of the file and
// fills mi. 0; -1 when nothing can be read (the text in report) or when the
// file does not begin with the Header Object (the default text stays).
int DescribeAsf(const ByteSource& source, MediaInfo& info, ReaderReport& report);

// UTF-16LE text to UTF-8, up to the first zero unit or the end of the bytes
// (an odd last byte is ignored). Surrogate pairs are combined; an unpaired
// surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(ByteView bytes);

}  // namespace analysis
