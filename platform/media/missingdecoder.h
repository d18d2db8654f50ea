#pragma once
// The decoder a stream lacks, named: GStreamer's description of it and the
// detail string of its plugin installer (the media helper answers from the
// caps of the code), and the Debian package that provides such a decoder,
// from the Gstreamer-Decoders fields of APT's lists (platform/media/aptdecoders.h).
#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

struct MissingDecoder {
  std::string description;      // "MPEG-4 Video decoder"; empty: nothing is known of the code
  std::string installerDetail;  // "gstreamer|1.0|kelvidor|MPEG-4 Video decoder|decoder-video/mpeg, ..."
  std::string caps;             // the caps the code stands for
  // The packages of the lists whose decoders serve those caps, by name, and
  // the one named to the user: the first of them (empty: none). Several
  // serve most formats, the lists of each suite in an order of their own;
  // the name order keeps the choice the same whatever suites are listed.
  std::vector<std::string> packages;
  std::string package;
};

// For a four-character code (file byte order) and a wave format tag. The
// lists are read once per process, the answers kept per code; a failed
// request is not kept.
MissingDecoder MissingVideoDecoder(uint32_t fourcc);
MissingDecoder MissingAudioDecoder(uint16_t formatTag);

// Forgets the answers and the lists (after an installation).
void ForgetMissingDecoders();

}  // namespace platform::media
