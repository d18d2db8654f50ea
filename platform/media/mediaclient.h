#pragma once
// The program's side of the media framework: what it asks the media helper
// about a file, answered as plain data (platform/wire/mediadata.h).
//
// RenderGraph builds the playback graph of a file the way a DirectShow
// filter graph renders it, without playing it: GStreamer finds the file's
// type, its demuxer or parser and, for each stream, the decoder; the graph
// is described in the order of platform/wire/mediadata.h. Filter names are the
// elements' long-names ("Avi demuxer", "libav MPEG-4 part 2 decoder", "Fake
// Sink"); an output pin of the splitter is connected when a decoder sits
// downstream of it (or, for a raw stream, the renderer), and its media type
// comes from the caps of that pad.
//
// DetectStreams lists a file's streams as the media detector does. Each video
// stream has a VideoInfo header with the frame time when the frame rate is
// known, else a VideoInfo2 header with the bit rate; each audio stream a wave
// format with the tag of its caps (0 when no tag stands for them), channels,
// sample rate and byte rate. Streams that carry no media (a tag stream, an
// audio stream of rate 0) are not streams. Every stream has the file's length.
// When no bit rate is known for the only stream of a file, its byte rate is
// the file's size over its length.
//
// A failure carries GStreamer's text, or the layer's own text for its code
// (a file that crashes or hangs the framework fails with HostCrashed or
// HostTimeout).
#include <string>

#include "platform/wire/mediadata.h"

namespace platform::media {

RenderAnswer RenderGraph(const std::string& fileName);
DetectAnswer DetectStreams(const std::string& fileName);

// The layer's text for a status code.
std::string StatusText(StatusCode code);

}  // namespace platform::media
