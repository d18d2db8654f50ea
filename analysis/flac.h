#pragma once
// Native FLAC reader: "fLaC" (after ID3v2 tags, which some taggers put in
// front) and the metadata blocks walked by their headers; STREAMINFO gives
// rate, channels, sample size and the count of samples, the end of the last
// block where the frames begin. The frames are never read.
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// At most this many metadata block headers are read.
inline constexpr int kFlacMaxBlocks = 128;

// 0: a FLAC file, described in file. -1: not one (report untouched), or one
// whose first block is no STREAMINFO (the failure text in report).
int DescribeFlac(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
