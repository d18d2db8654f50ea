#pragma once
// "Is a decoder installed?" for video four-character codes (the Video for
// Windows ICInfo question) and wave format tags (the Audio Compression Manager
// acmFormatTagDetails question), answered by GStreamer in the media helper.
//
// The code or tag becomes caps through GStreamer's RIFF helper library (and
// our own caps for the RealMedia codes it does not know); a decoder is
// installed when an element of at least marginal rank accepts those caps, and
// the decoder named is the one autoplugging picks for them
// (platform/gst/decoderchoice.h). A code that no demuxer can feed has no
// caps, so it is not decodable. Raw formats (PCM audio, uncompressed video) need no decoder:
// they count as installed, with the converter element that handles them.
// The queries load no plugin.
//
// Disabled elements (platform::media::SetDisabledElements, the disabling
// marks) have no rank, so these checks stop finding them.
#include <cstdint>
#include <vector>

#include "platform/mediawire.h"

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
  char szName[16] = {};          // element name
  char szDescription[128] = {};  // element long-name
  char szDriver[128] = {};       // module file of the plugin, e.g. "libgstlibav.so"
};

// True when a decoder for fccHandler of type ICTYPE_VIDEO is installed
// (fccHandler in file byte order, as MakeFourcc builds it); fills info with
// the one autoplugging picks, szDriver its module's file name.
bool ICInfo(uint32_t fccType, uint32_t fccHandler, ICINFO* info);

// A driver handle: no driver is ever opened, the look-ups go by tag.
struct AcmDriverObject;
using HACMDRIVER = AcmDriverObject*;

constexpr uint32_t ACM_FORMATTAGDETAILSF_INDEX = 0;
constexpr uint32_t ACM_FORMATTAGDETAILSF_FORMATTAG = 1;
constexpr uint32_t ACMFORMATTAGDETAILS_SIZE = 72;  // cbStruct of the 32-bit ANSI record
constexpr int MMSYSERR_NOERROR = 0;
constexpr int MMSYSERR_ERROR = 1;
constexpr int MMSYSERR_INVALHANDLE = 5;
constexpr int MMSYSERR_NODRIVER = 6;
constexpr int MMSYSERR_NOTSUPPORTED = 8;
constexpr int MMSYSERR_INVALPARAM = 11;
constexpr int ACMERR_NOTPOSSIBLE = 512;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x1;
constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x2;

struct ACMFORMATTAGDETAILS {
  uint32_t cbStruct = 0;
  uint32_t dwFormatTagIndex = 0;
  uint32_t dwFormatTag = 0;
  uint32_t cbFormatSize = 0;
  uint32_t fdwSupport = 0;
  uint32_t cStandardFormats = 0;
  char szFormatTag[48] = {};  // the name of the tag's format
};

// Without a driver handle: looks a wave format tag up among the installed
// audio decoders; only the look-up by tag (ACM_FORMATTAGDETAILSF_FORMATTAG)
// is supported (else MMSYSERR_NOTSUPPORTED). Returns MMSYSERR_NOERROR when a
// decoder handles the tag, with szFormatTag the name of the tag's format
// (the framework's description of its caps, never the decoder's name);
// ACMERR_NOTPOSSIBLE when none does.
// With a driver handle: MMSYSERR_INVALHANDLE.
// cbStruct must be at least ACMFORMATTAGDETAILS_SIZE (else
// MMSYSERR_INVALPARAM).
int acmFormatTagDetailsA(HACMDRIVER driver, ACMFORMATTAGDETAILS* details, uint32_t flags);

// Every installed decoder that accepts a four-character code or a wave
// format tag, the one autoplugging picks first (empty when none, or when the
// framework cannot be asked).
std::vector<media::DecoderDesc> VideoDecoders(uint32_t fccHandler);
std::vector<media::DecoderDesc> AudioDecoders(uint16_t formatTag);

}  // namespace platform
