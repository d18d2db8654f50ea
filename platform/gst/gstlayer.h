#pragma once
// The GStreamer side of the media layer, as it runs in the media helper
// process: initialisation, the playback graph, the media detector, the
// decoder look-ups and the disabling marks. The program reaches these through
// the helper (platform/mediahost.h), never directly.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/mediawire.h"

namespace platform::gst {

// GStreamer's own time limit for opening a file (preroll, discovery): past it
// the answer is MF_E_OPEN_TIMEOUT. The program's limit for the whole request
// is a little longer.
constexpr std::chrono::milliseconds kOpenTimeLimit{4000};

// Initialises GStreamer once per process (its registry cache is reused).
// False with GStreamer's text when it cannot be initialised.
bool Initialize(std::string* error);

// The playback graph of a file (see platform/filtergraph.h). The graph is
// taken down afterwards on a thread of its own; FinishRetiredGraphs waits
// for that before the process ends.
media::RenderAnswer RenderFile(const std::string& path);
void FinishRetiredGraphs();

// The streams of a file (see platform/mediadet.h).
media::DetectAnswer DetectStreams(const std::string& path);

// Installed decoders for a four-character code or a wave format tag (see
// platform/decoders.h).
media::DecodersAnswer VideoDecodersFor(uint32_t fourcc);
media::DecodersAnswer AudioDecodersFor(uint16_t tag);

// Disabling marks: the named features get no rank (GST_RANK_NONE); features
// left out of a later set get their rank back.
void SetDisabled(const std::set<std::string>& names);
bool IsDisabled(const std::string& name);
// The rank a feature was installed with, whether disabled or not.
unsigned InstalledRank(const std::string& name, unsigned currentRank);

// Everything installed (see media::InventoryAnswer), with the decoders of the
// given four-character codes and of those this layer knows itself. Reads the
// registry only: no plugin is loaded.
media::InventoryAnswer ListInstalled(const std::vector<uint32_t>& fourccs);

// Serves requests on a connected socket until it is closed. Returns the
// process exit code.
int ServeRequests(int fd);

}  // namespace platform::gst
