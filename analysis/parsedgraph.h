#pragma once
// The media framework's answers about a file that one of our readers read
// (analysis/parsed.h): the playback graph and the detector's streams, built
// as the GStreamer preroll of the file builds them (platform/mediaclient.h),
// from what the framework's registry says of the caps (which splitter
// autoplugging plugs for the file's type, which decoder it chooses for each
// stream). Building is plain data over plain data; only AskRegistry asks.
#include <cstdint>
#include <vector>

#include "analysis/parsed.h"
#include "platform/mediadata.h"
#include "platform/mediawire.h"

namespace analysis {

// What the registry said of a parsed file's caps.
struct RegistryAnswers {
  // S_OK, or the status of a request that failed (the helper could not be
  // asked): the answers then fail with it.
  platform::media::Status status{platform::S_OK, {}};
  platform::media::SplitterAnswer splitter;
  // Of the container caps: the description of the missing splitter.
  platform::media::StreamCapsAnswer container;
  std::vector<platform::media::StreamCapsAnswer> streams;  // one per parsed stream
};

RegistryAnswers AskRegistry(const ParsedFile& file);

// The playback graph, newest first (platform/mediadata.h): per stream from
// the last to the first its renderer and the decoder chosen for it (none for
// a raw stream), the splitter with one output per stream, the source; each
// connection carries the code of the stream's caps, else the file's own. A
// stream that no decoder takes stays unconnected: a partial render; with no
// stream connected the render fails with GStreamer's text, which names what
// is missing.
platform::media::RenderAnswer ParsedGraph(const ParsedFile& file, const RegistryAnswers& registry);

// The detector's streams: each video stream and each audio stream with a
// sample rate, in the file's order, with the file's length; the figures of
// the parse; the code of the caps where they carry one, else the file's own.
// Without a bit rate for the only stream, its byte rate is fileSize over the
// length.
platform::media::DetectAnswer ParsedStreams(const ParsedFile& file, const RegistryAnswers& registry, int64_t fileSize);

// Names of the elements the graph lists for the source and each renderer.
inline constexpr const char* kSourceName = "File Source";
inline constexpr const char* kRendererName = "Fake Sink";

}  // namespace analysis
