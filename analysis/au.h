#pragma once
// Sun/NeXT AU (".snd") reader: the 24-byte header (data offset and size,
// encoding, rate, channels) is all it reads.
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// 0: an AU file, described in file. -1: not one (report untouched).
int DescribeAu(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
