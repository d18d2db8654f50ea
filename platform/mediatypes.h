#pragma once
// Status codes of the media layer (negative means failure) and the GUID
// record that class identifiers use.
#include <cstdint>
#include <cstring>

namespace platform {

// Status codes: negative means failure.
using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Some streams of the file are in an unsupported format.
constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHResult(0x80040209u);
constexpr HRESULT VFW_E_NOT_FOUND = MakeHResult(0x80040216u);

// Statuses of the layer's own (facility 0xA47): the framework host.
constexpr HRESULT MF_E_HOST_UNAVAILABLE = MakeHResult(0x8A470001u);  // helper cannot be started
constexpr HRESULT MF_E_HOST_TIMEOUT = MakeHResult(0x8A470002u);      // no answer within the time limit
constexpr HRESULT MF_E_HOST_CRASHED = MakeHResult(0x8A470003u);      // helper ended during the request
constexpr HRESULT MF_E_HOST_PROTOCOL = MakeHResult(0x8A470004u);     // malformed answer
constexpr HRESULT MF_E_OPEN_TIMEOUT = MakeHResult(0x8A470005u);      // GStreamer gave up opening the file

// A failure reported by GStreamer itself: its error domain (1 core, 2 library,
// 3 resource, 4 stream, 0 any other) and code, 0x8A48DDCC.
constexpr HRESULT MakeFrameworkStatus(unsigned domain, unsigned code) {
  return MakeHResult(0x8A480000u | (domain & 0xFFu) << 8 | (code & 0xFFu));
}
constexpr bool IsFrameworkStatus(HRESULT hr) {
  return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x8A480000u;
}

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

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
