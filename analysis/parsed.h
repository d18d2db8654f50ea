#pragma once
// What one of our readers of the files without a container magic found
// (MP4/QuickTime, MPEG audio, WAV, AIFF, FLAC, AAC, AC-3, TS, FLV, ...): the
// file as typefinding would name it and each stream as the demuxer or parser
// would expose it. The media framework's answers (the playback graph, the
// detector's streams) are built from this; GStreamer is asked only which
// demuxer and which decoders it would plug for these caps.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mediadata.h"

namespace analysis {

struct ParsedStream {
  platform::media::MajorType major = platform::media::MajorType::None;
  // The caps a GStreamer demuxer or parser gives the stream, as caps text
  // ("video/x-h264, stream-format=(string)avc, alignment=(string)au",
  // "audio/mpeg, mpegversion=(int)4, stream-format=(string)raw"): the
  // decoder and the code of the stream are looked up from it as autoplugging
  // would. The fields that choose the decoder and name the code are wanted
  // (and a profile, which the text of a missing decoder names); the picture
  // and sample layout (width, height, framerate, rate, channels) are better
  // left out: they are in the fields below, and the same text for many files
  // is one look-up for the run. Empty: the stream is not one the demuxer
  // exposes.
  std::string caps;
  // The code the file itself stores: a video four-character code (first
  // character in the low byte, as MediaInfo::videoFourcc holds it) or an
  // audio wave format tag; 0 when the file stores none. Used where the caps
  // give no code.
  uint32_t code = 0;
  double duration = 0;   // seconds; 0 unknown
  uint64_t bytes = 0;    // size of the stream's data; 0 unknown
  uint32_t bitRate = 0;  // average bits per second; 0 unknown
  // Video.
  int32_t width = 0, height = 0;
  uint32_t fpsNum = 0, fpsDen = 0;  // average frame rate; 0 unknown
  uint64_t frames = 0;
  // Audio.
  uint16_t channels = 0;
  uint32_t sampleRate = 0;      // with SBR (HE-AAC) the output rate
  uint16_t bitsPerSample = 0;   // of PCM; 0 for compressed audio
};

struct ParsedFile {
  // The caps typefinding gives the file ("video/quicktime", "audio/x-wav",
  // "video/mpegts, systemstream=(boolean)true, packetsize=(int)188"): the
  // splitter is the demuxer or parser that autoplugging would plug for it.
  // Behind an ID3v2 or APE tag, the caps of what follows the tag ("audio/mpeg,
  // mpegversion=(int)1, layer=(int)3", not "application/x-id3"): the tag
  // demuxer that strips it is not the splitter.
  std::string containerCaps;
  // A short name of the format for reports ("MPEG-4", "MPEG Audio", "Wave").
  std::string formatName;
  double duration = 0;  // seconds, of the whole file; 0 unknown
  std::vector<ParsedStream> streams;  // in the order the demuxer exposes them
};

}  // namespace analysis
