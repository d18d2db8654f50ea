#pragma once
// Caps as the plain media types of platform/wire/mediadata.h: the major type and
// subtype code of a connection, the format facts of a stream.
#include <gst/gst.h>

#include <cstdint>

#include "platform/gst/capsmap.h"
#include "platform/wire/mediadata.h"

namespace platform::gst {

// Video (also images), audio, MIDI, text; None for anything else.
media::MajorType MajorTypeOf(const GstStructure* s);

// The code a subtype carries: the four-character code of video caps, the
// wave format tag of audio caps; 0 when none stands for them.
uint32_t SubtypeCodeOf(const GstStructure* s);

// A stream's format: VideoInfo with the frame time when the frame rate is
// known, else VideoInfo2 with the bit rate; a wave format for audio, whose
// byte rate follows from the sample layout when uncompressed; no format for
// anything else.
media::StreamFacts StreamFactsOf(const GstStructure* s, const StreamFacts& facts);

}  // namespace platform::gst
