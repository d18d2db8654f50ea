#pragma once
// Raw DV files (.dv, .dif): frames of DIF sequences (ten for 525-line
// systems, twelve for 625-line ones) of 150 blocks of 80 bytes. The first
// frame's header block says the system; its VAUX and AAUX packs say the
// picture's aspect and the audio's rate and channels.
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// 0 when the file is a raw DV file (standard definition, 25 Mbit/s) and
// file is filled; -1 otherwise.
int DescribeDv(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
