#pragma once
// Caps texts of uncompressed and companded audio as the demuxers of the
// sample containers (WAVE, AIFF, AU, CAF) put them on their pads. Each of
// those demuxers writes the same fields in an order of its own; the order is
// kept so that the texts read as the framework's do.
#include <cstdint>
#include <cstdio>
#include <string>

namespace analysis::audiocaps {

// The raw sample format name for a sample of bits (rounded up to whole
// bytes) stored in that byte order; float for IEEE samples. Empty when there
// is no such format (float of other than 32 or 64 bits, more than 32 bits).
inline std::string RawFormat(unsigned bits, bool bigEndian, bool isFloat, bool isSigned = true) {
  const unsigned bytes = (bits + 7) / 8;
  if (isFloat) {
    if (bytes != 4 && bytes != 8) return {};
    return std::string(bytes == 4 ? "F32" : "F64") + (bigEndian ? "BE" : "LE");
  }
  if (bytes == 1) return isSigned ? "S8" : "U8";
  if (bytes < 2 || bytes > 4) return {};
  return std::string(isSigned ? "S" : "U") + std::to_string(bytes * 8) + (bigEndian ? "BE" : "LE");
}

// The channel mask the framework assumes for PCM without a mask of its own:
// stereo, quadraphonic, 5.0, 5.1 and 7.1 in the order of the wave channel
// bits; 0 for the counts it leaves unpositioned (mono among them).
inline uint64_t FallbackMask(unsigned channels) {
  switch (channels) {
    case 2: return 0x3;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 8: return 0xC3F;
    default: return 0;
  }
}

// A wave speaker mask (dwChannelMask) in the framework's channel positions:
// the first nine agree, side left and right come after a second LFE bit, and
// the top positions are ordered differently.
inline uint64_t FromWaveMask(uint32_t wave) {
  static constexpr int kPosition[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 15, 12, 14, 13, 16, 20, 17};
  uint64_t mask = 0;
  for (int bit = 0; bit < 18; ++bit)
    if (wave & (1u << bit)) mask |= uint64_t{1} << kPosition[bit];
  return mask;
}

inline std::string MaskField(uint64_t mask) {
  char text[64];
  std::snprintf(text, sizeof text, ", channel-mask=(bitmask)0x%016llx", static_cast<unsigned long long>(mask));
  return text;
}

inline std::string IntField(const char* name, long long value) {
  return std::string(", ") + name + "=(int)" + std::to_string(value);
}

// The bytes as a caps buffer field (", codec_data=(buffer)0a1b..."); empty
// for no bytes.
inline std::string BufferField(const char* name, const uint8_t* data, std::size_t n) {
  if (n == 0) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = std::string(", ") + name + "=(buffer)";
  for (std::size_t i = 0; i < n; ++i) {
    text += kHex[data[i] >> 4];
    text += kHex[data[i] & 15];
  }
  return text;
}

}  // namespace analysis::audiocaps
