#pragma once
// AVI reader. It does not walk the RIFF tree: it scans the header region in
// four-byte steps for the tags that matter ("strh" with the format chunk after
// it, "strn", "JUNK") until it meets the "movi" list, keeps up to four stream
// headers and fills the video and audio fields from them.
#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

// 0 success; -2 fewer than 512 bytes; -4 the RIFF form is not "AVI "; -5 no
// stream header; -3 the first stream is neither video, audio nor DV (the
// default text stays); 1 no memory for the buffer.
int DescribeAvi(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
