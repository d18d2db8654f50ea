#pragma once
// RIFF WAVE reader, with the 64-bit variants: RF64 and BW64 (32-bit sizes of
// 0xFFFFFFFF that a "ds64" chunk gives in full) and Sony Wave64 (GUID chunk
// names, 64-bit sizes that count the chunk header, eight-byte alignment). It
// walks the chunk headers from the front up to the data chunk, reads the
// format chunk (every format tag; WAVE_FORMAT_EXTENSIBLE by its sub-format)
// and the "fact" sample count, and never reads the samples.
#include <cstddef>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// At most this many chunk headers are read, and of a format chunk at most
// kWaveFormatRead bytes.
inline constexpr int kWaveMaxChunks = 64;
inline constexpr std::size_t kWaveFormatRead = 1024;

// 0: a wave file (RIFF, RF64 or BW64), described in file. -1: not one
// (report untouched), or one without a usable format chunk (the failure text
// in report).
int DescribeWave(const ByteSource& source, ParsedFile& file, ReaderReport& report);

// The same for Wave64. The framework reads these files with a decoder of
// whole files (libsndfile's), not a demuxer, so the graph built from this
// parse has no splitter to name until the look-up of splitters takes such
// elements; till then Wave64 files are left to the preroll.
int DescribeWave64(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
