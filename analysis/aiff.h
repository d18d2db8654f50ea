#pragma once
// AIFF and AIFF-C reader: the "COMM" chunk (channels, sample frames, sample
// size, the rate as an 80-bit extended float, the AIFF-C compression type)
// and the position and size of the "SSND" samples, from the chunk headers
// walked from the front. The samples are never read.
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

inline constexpr int kAiffMaxChunks = 64;

// 0: an AIFF or AIFF-C file, described in file. -1: not one (report
// untouched), or one without a "COMM" chunk (the failure text in report).
int DescribeAiff(const ByteSource& source, ParsedFile& file, ReaderReport& report);

// The value of an IEEE 754 80-bit extended float (big-endian, as AIFF stores
// its rate); 0 for what is no finite positive number.
double Extended80(const uint8_t bytes[10]);

}  // namespace analysis
