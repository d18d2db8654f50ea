#pragma once
// WavPack files (.wv): a run of blocks, each with a 32-byte header ("wvpk")
// that says the file's sample count, the block's format and whether it
// begins or ends the blocks of one frame (one block per stereo or mono pair
// of channels). ID3v2 in front and APEv2/ID3v1 tags at the end allowed.
#include <cstddef>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// Bytes read from the first block on: enough for the blocks of a frame of
// many channels and the metadata of the first.
inline constexpr std::size_t kWavPackHeadBytes = 65536;

// 0 when the file is a WavPack file and file is filled; -1 otherwise.
int DescribeWavPack(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
