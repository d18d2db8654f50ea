// What the helper answers about a file: the playback graph and the streams,
// from one discovery (handed on ahead or run now) and kept for the requests
// that follow; a graph prerolled here when no worker can run it.
#include "platform/gst/filecache.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/gst/discovery.h"
#include "platform/gst/filekey.h"
#include "platform/gst/gstlayer.h"
#include "platform/gst/preroll.h"

namespace platform::gst {
namespace {

// Takes prerolled graphs down on a thread of its own, so that neither the
// answer nor the next request waits for it.
class Disposer {
 public:
  ~Disposer() { Finish(); }

  void Retire(GstElement* pipeline) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    queue_.push_back(pipeline);
    wake_.notify_one();
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      GstElement* pipeline = queue_.front();
      queue_.pop_front();
      lock.unlock();
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<GstElement*> queue_;
  bool stop_ = false;
  std::thread thread_;
};

Disposer g_disposer;

// What the last rendered file gave. The analysis of a file asks for its
// graph, its streams, then for its graph again (the support check): the
// streams come from the discovery that built the graph, and the second graph
// is the first one's answer, not a second preroll. Kept until that second
// answer, until another file is asked about, or until the ranks change.
// Touched by the request loop only.
struct LastFile {
  FileKey key;
  media::RenderAnswer graph;
  std::optional<media::DetectAnswer> streams;
};
std::optional<LastFile> g_last;

// The streams answer learnt with the last graph of this unchanged file, once;
// false (and what was kept is dropped) for another file.
bool TakeLastStreams(const std::string& path, int fd, media::DetectAnswer* out) {
  const std::optional<FileKey> key = KeyOf(path, fd);
  if (!g_last || !key || !(g_last->key == *key)) {
    g_last.reset();
    return false;
  }
  if (!g_last->streams) return false;
  *out = std::move(*g_last->streams);
  g_last->streams.reset();
  return true;
}

// A discovery prerolled here, for when no worker can run it; its graph is
// taken down later.
void PrerollHere(const std::string& path, int fd, Discovery* found) {
  if (GstElement* pipeline = PrerollFile(path, fd, found)) g_disposer.Retire(pipeline);
}

}  // namespace

void ForgetLastFile() { g_last.reset(); }

media::RenderAnswer RenderFile(const std::string& path, int fd) {
  const std::optional<FileKey> key = KeyOf(path, fd);
  if (g_last && key && g_last->key == *key) {
    media::RenderAnswer again = std::move(g_last->graph);
    g_last.reset();
    return again;
  }
  g_last.reset();

  Discovery found;
  if (!(key && TakePrefetched(*key, &found)) && !DiscoverFile(path, fd, &found)) PrerollHere(path, fd, &found);
  const bool prerolled =
      found.graph.status.code == media::StatusCode::Ok || found.graph.status.code == media::StatusCode::PartialRender;
  if (prerolled && key) g_last = LastFile{*key, found.graph, std::move(found.streams)};
  return std::move(found.graph);
}

void FinishRetiredGraphs() {
  StopDiscoverer();
  g_disposer.Finish();
}

media::DetectAnswer DetectStreams(const std::string& path, int fd) {
  media::DetectAnswer answer;
  if (TakeLastStreams(path, fd, &answer)) return answer;
  Discovery found;
  if (!DiscoverFile(path, fd, &found)) PrerollHere(path, fd, &found);
  return std::move(found.streams);
}

}  // namespace platform::gst
