#pragma once
// DTS elementary files: a run of core frames in one of the four packings
// (16-bit words big- or little-endian, or 14 bits in each 16-bit word),
// with ID3v2 tags in front allowed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

#ifndef KV_DTS_SCAN_BYTES
#define KV_DTS_SCAN_BYTES 262144
#endif
inline constexpr std::size_t kDtsScanBytes = KV_DTS_SCAN_BYTES;
inline constexpr std::size_t kDtsSearchBytes = 4096;
inline constexpr int kDtsMinFrames = 3;

struct DtsFrame {
  uint32_t length = 0;      // bytes in the file; 0: no valid core header
  uint32_t frameSize = 0;   // FSIZE + 1: bytes of the frame in 16-bit packing
  uint32_t samples = 0;     // (NBLKS + 1) * 32
  uint32_t sampleRate = 0;
  uint32_t bitRate = 0;     // nominal, bits per second; 0 open, variable or lossless
  uint16_t channels = 0;    // with the low-frequency channel
  bool littleEndian = false;
  bool fourteenBit = false;
};
// Reads the core header at the start of h (at least 16 bytes of it).
DtsFrame ParseDtsFrame(ByteView h);

std::string DtsCaps(const DtsFrame& frame, bool framed);

// 0 when the file is a DTS elementary stream and file is filled; -1 otherwise.
int DescribeDts(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
