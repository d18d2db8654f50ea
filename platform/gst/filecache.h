#pragma once
// The helper's answers about a file (see platform/media/mediaclient.h). The
// analysis of a file asks for its graph, its streams, then for its graph
// again: the streams come from the discovery that built the graph, and the
// second graph is the first one's answer, not a second preroll. What was
// kept is dropped when another file is asked about or the ranks change.
#include <string>

#include "platform/wire/mediadata.h"

namespace platform::gst {

// The file at path, read from fd (the program's descriptor of it, -1 when it
// could not open it); the caller keeps fd.
media::RenderAnswer RenderFile(const std::string& path, int fd);
media::DetectAnswer DetectStreams(const std::string& path, int fd);
// Drops what was kept (after a rank change).
void ForgetLastFile();
// Waits for the graphs being taken down and ends the discovery, before the
// process ends.
void FinishRetiredGraphs();

}  // namespace platform::gst
