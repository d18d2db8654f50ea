#pragma once
// "Is a decoder installed?" for video four-character codes and wave format
// tags, answered by GStreamer in the media helper.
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
#include <string>
#include <vector>

#include "platform/wire/mediawire.h"

namespace platform {

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// The decoder autoplugging picks for a four-character code or a wave format
// tag; found is false when none is installed (or the framework cannot be asked).
struct DecoderFor {
  bool found = false;
  std::string element;     // element name
  std::string longName;    // element long-name
  std::string module;      // module file of the plugin, e.g. "libgstlibav.so"
  std::string formatName;  // a tag's format (the framework's description of its caps), never the decoder's name
};

// fourcc in file byte order, as MakeFourcc builds it.
DecoderFor VideoDecoderFor(uint32_t fourcc);
DecoderFor AudioDecoderFor(uint16_t formatTag);

// Every installed decoder that accepts a four-character code or a wave
// format tag, the one autoplugging picks first (empty when none, or when the
// framework cannot be asked).
std::vector<media::DecoderDesc> VideoDecoders(uint32_t fccHandler);
std::vector<media::DecoderDesc> AudioDecoders(uint16_t formatTag);

// Forgets the answers kept (after decoders were installed).
void ForgetDecoderAnswers();

}  // namespace platform
