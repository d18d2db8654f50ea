#pragma once
// The program's side of the media framework: what it asks the media helper
// about a file, answered as plain data (platform/mediadata.h).
//
// RenderGraph builds the playback graph of a file the way a DirectShow
// filter graph renders it, without playing it: GStreamer finds the file's
// type, its demuxer or parser and, for each stream, the decoder; the graph
// is described in the order of platform/mediadata.h. Filter names are the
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
// (a file that crashes or hangs the framework fails with MF_E_HOST_CRASHED or
// MF_E_HOST_TIMEOUT). A file that times out (the helper does not answer in
// time, or GStreamer cannot open it in time) is asked about once more, of a
// new helper, before its time-out is given.
#include <string>
#include <vector>

#include "platform/mediadata.h"
#include "platform/mediawire.h"

namespace platform::media {

RenderAnswer RenderGraph(const std::string& fileName);
DetectAnswer DetectStreams(const std::string& fileName);

// What the framework's registry says of caps, for the graphs and streams
// that our own readers describe (analysis/parsedgraph.h): the splitter
// autoplugging would plug for a file's type, and the media type, code and
// chosen decoder of a stream's caps. S_OK with the answer, or the status of
// a request that failed. The same caps get the same answer: answers are kept
// for the run, keyed by the caps text, and dropped when the disabled
// decoders change (the disabling marks are applied first, as for a graph).
HRESULT SplitterForCaps(const std::string& caps, SplitterAnswer& answer);
HRESULT StreamCapsFor(const std::string& caps, StreamCapsAnswer& answer);

// The answers a file needs, with the marks applied once: the splitter for
// the caps of its type (and, where none takes them, what the registry says of
// those caps, for the text of what is missing) and the answer for each
// stream's caps.
struct FileCapsAnswer {
  SplitterAnswer splitter;
  StreamCapsAnswer file;
  std::vector<StreamCapsAnswer> streams;
};
HRESULT FileCapsFor(const std::string& fileCaps, const std::vector<std::string>& streamCaps, FileCapsAnswer& answer);

// The layer's text for a status code.
std::string StatusText(HRESULT code);

}  // namespace platform::media
