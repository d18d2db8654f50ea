#pragma once
// The GUID record that class identifiers use, and the size of a wave format
// record.
#include <cstdint>
#include <cstring>

namespace platform {

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
  }
};

constexpr GUID GUID_NULL{};

// Bytes of a WAVEFORMATEX record, as audio drivers and their registry cache
// give the size of a format.
constexpr uint32_t kWaveFormatExSize = 18;

}  // namespace platform
