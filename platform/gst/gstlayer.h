#pragma once
// The GStreamer side of the media layer, as it runs in the media helper
// process: initialisation, the playback graph, the media detector, the
// decoder look-ups and the disabling marks. The program reaches these through
// the helper (platform/mediahost.h), never directly.
#include <gst/gst.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// The decoder that autoplugging chose for the stream of a pad that decodebin
// exposed undecoded (graphs here are described, never decoded), or null.
// Owned by the pad.
GstElementFactory* ChosenDecoder(GstPad* pad);

// A file as it is on disk: the same path, file and contents as far as its
// size and modification time tell.
struct FileKey {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
  bool operator==(const FileKey&) const = default;
};
// None when path is not a regular file.
std::optional<FileKey> KeyOf(const std::string& path);

// The playback graph of a file (see platform/filtergraph.h). The graph is
// taken down afterwards on a thread of its own; FinishRetiredGraphs waits
// for that before the process ends.
// A second request for the graph of the same unchanged file is answered from
// the first one; ForgetLastFile drops what was kept (after a rank change).
media::RenderAnswer RenderFile(const std::string& path);
void FinishRetiredGraphs();
void ForgetLastFile();
// The streams answer learnt with the last graph of this unchanged file, once;
// false (and what was kept is dropped) for another file.
bool TakeLastStreams(const std::string& path, media::DetectAnswer* out);

// The streams of a file (see platform/mediadet.h). A file whose graph was
// just asked for is answered from the discovery that built that graph.
media::DetectAnswer DetectStreams(const std::string& path);

// Follows the messages of a pipeline that prerolls and describes its graph
// once it is prerolled, as RenderFile describes a graph of its own: a graph
// request run by the discoverer.
class GraphWatch {
 public:
  GraphWatch() = default;
  ~GraphWatch();
  GraphWatch(const GraphWatch&) = delete;
  GraphWatch& operator=(const GraphWatch&) = delete;

  // The source element of the graph, once made; its top-level bin is the
  // pipeline whose messages count.
  void SetSource(GstElement* source);
  GstElement* pipeline() const { return pipeline_; }
  // Each message of the pipeline's bus, in order.
  void See(GstMessage* msg);
  // The answer once the run ended. error: the run's own error, for a failure
  // that posted no message; stateFailed: the last state change failed.
  media::RenderAnswer Finish(const GError* error, bool stateFailed);

 private:
  GstElement* source_ = nullptr;
  GstElement* pipeline_ = nullptr;
  bool prerolled_ = false;
  bool failed_ = false;
  bool complete_ = false;
  bool missingPlugin_ = false;
  media::RenderAnswer answer_;
};

// One run of the discoverer that answers a graph request and, from the same
// pipeline, the streams request that follows it. False when no discoverer
// can be made (the graph is then built by RenderFile itself).
struct Discovery {
  media::RenderAnswer graph;
  media::DetectAnswer streams;
};
bool DiscoverFile(const std::string& path, Discovery* out);
void StopDiscoverer();

// Files the program will ask about soon, discovered ahead of their turn in
// discovery processes (one per spare processor, at most kMaxPrefetchWorkers)
// and kept until asked for. A list is added to those
// still waiting; an empty list drops every file waiting and every answer not
// taken. Only a few answers are kept at a time: the workers wait for them to
// be taken.
void PrefetchFiles(const std::vector<std::string>& paths);
void DropPrefetched();
// Drops everything and ends the discovery processes (after a rank change).
void StopPrefetcher();
// The discovery of a file handed on before, if its run is done or running
// (then waited for) and the file is still as it was; a file still waiting
// is taken off the list (the caller runs it). False otherwise.
bool TakePrefetched(const FileKey& key, Discovery* out);
constexpr unsigned kMaxPrefetchWorkers = 8;

// Installed decoders for a four-character code or a wave format tag (see
// platform/decoders.h).
media::DecodersAnswer VideoDecodersFor(uint32_t fourcc);
media::DecodersAnswer AudioDecodersFor(uint16_t tag);

// Disabling marks: the named features get no rank (GST_RANK_NONE); features
// left out of a later set get their rank back.
void SetDisabled(const std::set<std::string>& names);
bool IsDisabled(const std::string& name);
std::set<std::string> DisabledNames();
// The rank a feature was installed with, whether disabled or not.
unsigned InstalledRank(const std::string& name, unsigned currentRank);

// Everything installed (see media::InventoryAnswer), with the decoders of the
// given four-character codes and of those this layer knows itself. Reads the
// registry only: no plugin is loaded.
media::InventoryAnswer ListInstalled(const std::vector<uint32_t>& fourccs);

// Serves requests on a connected socket until it is closed. Returns the
// process exit code.
int ServeRequests(int fd);
// The loop of a discovery process: the disabled element names, then paths,
// each answered with a byte (1: discovered) and the encoded graph and
// streams answers as two byte blocks.
int ServeDiscoveries(int fd);

}  // namespace platform::gst
