#pragma once
// The DirectShow vocabulary of the media layer: status codes, GUIDs, media
// types and the format blocks they carry. The layout of the format blocks is
// that of the Windows headers (little-endian, 32-bit LONG and DWORD), so code
// written against DirectShow reads them unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The subtype that carries a four-character code: {code-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccGuid(uint32_t code) {
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr GUID GUID_NULL{};
constexpr GUID MEDIATYPE_Video = FourccGuid(0x73646976);  // "vids"
constexpr GUID MEDIATYPE_Audio = FourccGuid(0x73647561);  // "auds"
constexpr GUID MEDIATYPE_Midi = FourccGuid(0x7364696D);   // "mids"
constexpr GUID MEDIATYPE_Text = FourccGuid(0x73747874);   // "txts"

// Subtypes without a four-character code.
constexpr GUID MEDIASUBTYPE_None{0xE436EB8E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_MPEG1Payload{0xE436EB81, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO{0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
constexpr GUID MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_RGB32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

constexpr GUID FORMAT_None{0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID FORMAT_MPEGVideo{0x05589F82, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID FORMAT_VideoInfo2{0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
constexpr GUID FORMAT_MPEG2Video{0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// A media type: major type, subtype, and the format block its format type
// describes (cbFormat bytes at pbFormat).
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  GUID formattype;
  std::vector<uint8_t> format;

  std::size_t cbFormat() const { return format.size(); }
  const uint8_t* pbFormat() const { return format.data(); }
};

// Format blocks, laid out as in the Windows headers.
struct RECT {
  int32_t left, top, right, bottom;
};

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // four-character code, or 0 for RGB
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

using REFERENCE_TIME = int64_t;  // 100-ns units

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  uint32_t dwInterlaceFlags;
  uint32_t dwCopyProtectFlags;
  uint32_t dwPictAspectRatioX;
  uint32_t dwPictAspectRatioY;
  uint32_t dwControlFlags;
  uint32_t dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(WAVEFORMATEX) == 18);

// Reads a format block of type T from a media type; false (and out untouched)
// when the block is shorter than T.
template <typename T>
bool ReadFormatBlock(const AM_MEDIA_TYPE& mt, T* out) {
  if (mt.cbFormat() < sizeof(T)) return false;
  std::memcpy(out, mt.pbFormat(), sizeof(T));
  return true;
}

// Stores a format block of type T in a media type.
template <typename T>
void WriteFormatBlock(AM_MEDIA_TYPE& mt, const GUID& formattype, const T& block) {
  mt.formattype = formattype;
  mt.format.resize(sizeof(T));
  std::memcpy(mt.format.data(), &block, sizeof(T));
}

}  // namespace platform
