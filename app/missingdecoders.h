#pragma once
// The streams of a record whose decoder is missing, each with what is known
// of that decoder (platform/media/missingdecoder.h), and the note the details
// lines give of it.
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "platform/media/missingdecoder.h"

namespace app {

struct MissingStream {
  bool audio = false;
  unsigned track = 0;  // the audio track, 0-2
  platform::media::MissingDecoder decoder;
};

// The video stream, then the audio tracks, that are marked not decodable and
// have a code to name their format by, and of which GStreamer knows a
// decoder description. Asks the media helper (once per code and process).
std::vector<MissingStream> MissingStreams(const analysis::MediaInfo& mi);

// The one of video (audio false) or of an audio track, if it is missing.
const MissingStream* FindMissing(const std::vector<MissingStream>& missing, bool audio, unsigned track);

// "Missing: MPEG-4 Video decoder (package gstreamer1.0-libav)", in the
// interface language; without a package, "Missing: MPEG-4 Video decoder".
std::string MissingNote(const platform::media::MissingDecoder& decoder);

}  // namespace app
