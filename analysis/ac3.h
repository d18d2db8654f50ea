#pragma once
// AC-3 (ATSC A/52) and E-AC-3 elementary files: a run of sync frames, each
// beginning with 0x0B77, with ID3v2 tags in front allowed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

#ifndef KV_AC3_SCAN_BYTES
#define KV_AC3_SCAN_BYTES 262144
#endif
inline constexpr std::size_t kAc3ScanBytes = KV_AC3_SCAN_BYTES;
inline constexpr std::size_t kAc3SearchBytes = 4096;
inline constexpr int kAc3MinFrames = 4;

// What one sync frame's header says.
struct Ac3Frame {
  bool enhanced = false;     // E-AC-3 (bsid 11-16)
  bool independent = true;   // E-AC-3: an independent substream (strmtyp 0 or 2)
  uint32_t substream = 0;    // E-AC-3 substreamid
  uint32_t length = 0;       // bytes; 0: no valid header
  uint32_t sampleRate = 0;
  uint32_t samples = 0;      // 1536 for AC-3, 256 per audio block for E-AC-3
  uint32_t bitRate = 0;      // AC-3's nominal rate in bits per second; 0 for E-AC-3
  uint16_t channels = 0;     // with the low-frequency channel
};
// Reads the header at the start of h (at least 8 bytes of it).
Ac3Frame ParseAc3Frame(ByteView h);

// The caps ac3parse gives a stream of these frames.
std::string Ac3Caps(const Ac3Frame& frame);

// 0 when the file is an AC-3 or E-AC-3 elementary stream and file is filled;
// -1 otherwise.
int DescribeAc3(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
