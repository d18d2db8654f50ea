#pragma once
// AAC elementary files: ADTS (a run of frames, each with a seven- or
// nine-byte header) and ADIF (one header, then raw data blocks), with ID3v2
// tags in front and ID3v1/APEv2 tags at the end left out of the audio.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// Bytes of the first block scanned for ADTS frames (after the tags in front),
// and how far into it the first frame may lie. The fuzz build sets a small
// block, so that short inputs reach its end.
#ifndef KV_AAC_SCAN_BYTES
#define KV_AAC_SCAN_BYTES 262144
#endif
inline constexpr std::size_t kAacScanBytes = KV_AAC_SCAN_BYTES;
inline constexpr std::size_t kAacSearchBytes = 4096;
// Consecutive ADTS frames that must agree before a file is taken for AAC.
inline constexpr int kAdtsMinFrames = 4;

// Sampling frequency by sampling_frequency_index (ISO/IEC 14496-3 table
// 1.18); 0 for the reserved and escape indexes.
uint32_t AacSampleRate(uint32_t index);

// GStreamer's name of an audio object type ("main", "lc", "ssr", "ltp"):
// empty for the others.
std::string AacProfileName(uint32_t objectType);

// An ADTS frame header: length 0 when the view does not begin with one. The
// key holds the fixed header (ID, profile, sampling frequency, channels).
FrameHeader ParseAdtsHeader(ByteView h);

// What an AudioSpecificConfig says (MP4, FLV, LATM).
struct AacConfig {
  uint32_t objectType = 0;  // of the core (2 for HE-AAC's LC core)
  uint32_t sampleRate = 0;  // of the core
  uint32_t outputRate = 0;  // with SBR the doubled rate, else the core rate
  uint16_t channels = 0;    // 0: given by a program config element
  bool sbr = false, ps = false;
};
// False when the config is too short or names no rate.
bool ParseAudioSpecificConfig(ByteView config, AacConfig& out);

// Channels of a channel_configuration (1-6 as they are, 7 eight); 0 for 0
// (a program config element says) and the reserved values.
uint16_t AacChannels(uint32_t channelConfiguration);

// 0 when the file is ADTS or ADIF AAC (ID3v2 tags in front allowed) and file
// is filled; -1 otherwise.
int DescribeAac(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
