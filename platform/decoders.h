#pragma once
// "Is a decoder installed?" for video four-character codes (the Video for
// Windows ICInfo question) and wave format tags (the Audio Compression Manager
// acmFormatTagDetails question).
#include <cstdint>

namespace platform {

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr uint32_t ICTYPE_VIDEO = MakeFourcc('v', 'i', 'd', 'c');

struct ICINFO {
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  char szName[16] = {};
  char szDescription[128] = {};
  char szDriver[128] = {};  // module file of the decoder
};

// True when a decoder for fccHandler of type fccType is installed; fills info.
bool ICInfo(uint32_t fccType, uint32_t fccHandler, ICINFO* info);

constexpr uint32_t ACM_FORMATTAGDETAILSF_FORMATTAG = 1;
constexpr uint32_t ACMFORMATTAGDETAILS_SIZE = 72;  // cbStruct of the 32-bit ANSI record
constexpr int MMSYSERR_NOERROR = 0;
constexpr int ACMERR_NOTPOSSIBLE = 512;

struct ACMFORMATTAGDETAILS {
  uint32_t cbStruct = 0;
  uint32_t dwFormatTagIndex = 0;
  uint32_t dwFormatTag = 0;
  uint32_t cbFormatSize = 0;
  uint32_t fdwSupport = 0;
  uint32_t cStandardFormats = 0;
  char szFormatTag[48] = {};  // the decoder's name for the tag
};

// Looks a wave format tag up among the installed audio decoders. Only the
// look-up by tag (ACM_FORMATTAGDETAILSF_FORMATTAG) with no driver handle is
// supported. Returns MMSYSERR_NOERROR when a decoder handles the tag.
int acmFormatTagDetailsA(void* driver, ACMFORMATTAGDETAILS* details, uint32_t flags);

}  // namespace platform
