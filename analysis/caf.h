#pragma once
// Apple Core Audio Format reader: the "desc" chunk (rate, format, bytes and
// frames a packet, channels, bits a channel), the size of "data" and the
// frame count of "pakt", from the chunk headers walked from the front.
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

inline constexpr int kCafMaxChunks = 64;

// 0: a CAF file, described in file. -1: not one (report untouched), or one
// without a "desc" chunk (the failure text in report).
int DescribeCaf(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
