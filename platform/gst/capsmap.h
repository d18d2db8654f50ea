#pragma once
// Translation between GStreamer and the codes of the Windows media world:
// four-character codes, wave format tags, statuses.
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wire/mediadata.h"

namespace platform::gst {

// The four-character code (file byte order) that names the video codec of
// caps, or 0 when none does (MPEG-1/2 video, RGB, Theora, ...). The caps of
// an AVI pad do not keep the file's code: MPEG-4 part 2 is "MP4V" whatever
// the file said.
uint32_t FourccFromCaps(const GstStructure* s);

// The wave format tag of audio caps, or 0 when none stands for them.
uint16_t WaveTagFromCaps(const GstStructure* s);

// Caps for a four-character code or a wave format tag: GStreamer's RIFF
// helper first, then our own for the codes it does not know. Null when
// neither knows the code. The caller owns the result.
GstCaps* CapsForFourcc(uint32_t fourcc);
GstCaps* CapsForWaveTag(uint16_t tag);

// The name of the format a wave format tag stands for, as the framework
// describes its caps (pbutils' description, else the RIFF helper's name):
// "PCM" and "IEEE Float" for the two raw tags; empty when no caps stand for
// the tag. Never a decoder's name.
std::string WaveTagFormatName(uint16_t tag);

// The four-character codes this layer names caps with, and those it gives
// caps of its own: the codes of the RIFF helper's caps that are always asked
// about when the installed decoders are listed.
std::vector<uint32_t> KnownFourccs();

// Raw (undecoded) formats, which need a converter rather than a decoder.
bool IsRawVideo(const GstStructure* s);
bool IsRawAudio(const GstStructure* s);

// What a stream's format says, from its caps.
struct StreamFacts {
  int width = 0, height = 0;
  int fpsNum = 0, fpsDen = 0;
  uint32_t bitrate = 0;  // bits per second
  int channels = 0, rate = 0, depth = 0;
};

StreamFacts FactsFromCaps(const GstStructure* s);

// The status that stands for a GStreamer error (media::FrameworkStatus).
media::StatusCode StatusOfError(const GError* err);

}  // namespace platform::gst
