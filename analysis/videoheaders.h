#pragma once
// The headers of compressed video that tell its picture size and frame rate,
// as the stream-carrying containers without an index of their own (MPEG-TS,
// FLV) hand them over: MPEG-1/2 sequence headers and the sequence parameter
// sets of H.264 and HEVC, found by their start codes.
#include <cstdint>

#include "analysis/bytes.h"

namespace analysis {

struct VideoHeader {
  bool found = false;
  int32_t width = 0, height = 0;
  uint32_t fpsNum = 0, fpsDen = 0;  // 0: not said
  uint32_t parNum = 1, parDen = 1;  // pixel aspect ratio, where said
  uint32_t bitRate = 0;             // MPEG-1/2: the sequence header's rate
  uint32_t profile = 0, level = 0;  // H.264/HEVC profile_idc, level_idc
};

// A sequence header (00 00 01 B3) and, for MPEG-2, its sequence extension.
VideoHeader FindMpegVideoSequence(ByteView data);

// The first H.264 SPS in Annex B bytes (start codes).
VideoHeader FindH264Sps(ByteView data);
// One H.264 SPS NAL unit (with its NAL header byte, emulation prevention
// bytes still in).
VideoHeader ParseH264Sps(ByteView nal);

// The first HEVC SPS in Annex B bytes; and one SPS NAL unit (two header bytes).
VideoHeader FindHevcSps(ByteView data);
VideoHeader ParseHevcSps(ByteView nal);

// A fraction reduced by its greatest common divisor.
void ReduceFraction(uint32_t& num, uint32_t& den);

}  // namespace analysis
