// What the helper answers about a file: the playback graph and the streams,
// from one discovery (handed on ahead or run now) and kept for the requests
// that follow; a graph of its own when no discoverer can be made.
#include "platform/gst/filecache.h"

#include <gst/pbutils/pbutils.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/gst/discovery.h"
#include "platform/gst/filekey.h"
#include "platform/gst/graphdesc.h"
#include "platform/gst/gstlayer.h"

namespace platform::gst {
namespace {

// Waits until the graph is prerolled, or fails. A state change that failed
// at once has its error on the bus already.
bool WaitForPreroll(GstElement* pipeline, GstBus* bus, GstStateChangeReturn change, media::RenderAnswer* answer,
                    bool* missingPlugin) {
  bool prerolled = change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
  const auto limit = change == GST_STATE_CHANGE_FAILURE ? std::chrono::milliseconds(200) : kOpenTimeLimit;
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT);
  for (;;) {
    // Once prerolled, only the messages already posted are looked at.
    const gint64 left = prerolled ? 0 : deadline - g_get_monotonic_time();
    if (left < 0) break;
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left) * GST_USECOND, types);
    if (!msg) break;
    const GstMessageType type = GST_MESSAGE_TYPE(msg);
    if (type == GST_MESSAGE_ERROR) {
      answer->status = StatusOfErrorMessage(msg);
      gst_message_unref(msg);
      return false;
    }
    if (type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) prerolled = true;
    if (type == GST_MESSAGE_ELEMENT && gst_is_missing_plugin_message(msg)) *missingPlugin = true;
    gst_message_unref(msg);
  }
  if (!prerolled) answer->status.code = change == GST_STATE_CHANGE_FAILURE ? E_FAIL : MF_E_OPEN_TIMEOUT;
  return prerolled;
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  GstElement* pipeline = GST_ELEMENT(data);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (!sink) return;
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_element_sync_state_with_parent(sink);
}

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
bool TakeLastStreams(const std::string& path, media::DetectAnswer* out) {
  const std::optional<FileKey> key = KeyOf(path);
  if (!g_last || !key || !(g_last->key == *key)) {
    g_last.reset();
    return false;
  }
  if (!g_last->streams) return false;
  *out = std::move(*g_last->streams);
  g_last->streams.reset();
  return true;
}

// The graph built here, for when no discoverer can be made.
media::RenderAnswer RenderOwnGraph(const std::string& path);

}  // namespace

void ForgetLastFile() { g_last.reset(); }

media::RenderAnswer RenderFile(const std::string& path) {
  const std::optional<FileKey> key = KeyOf(path);
  if (g_last && key && g_last->key == *key) {
    media::RenderAnswer again = std::move(g_last->graph);
    g_last.reset();
    return again;
  }
  g_last.reset();

  Discovery found;
  if (!(key && TakePrefetched(*key, &found)) && !DiscoverFile(path, &found)) return RenderOwnGraph(path);
  const bool prerolled = found.graph.status.code == S_OK || found.graph.status.code == VFW_S_PARTIAL_RENDER;
  if (prerolled && key) g_last = LastFile{*key, found.graph, std::move(found.streams)};
  return std::move(found.graph);
}

namespace {

media::RenderAnswer RenderOwnGraph(const std::string& path) {
  media::RenderAnswer answer;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  if (!pipeline || !source || !decodebin) {
    for (GstElement* e : {pipeline, source, decodebin})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    answer.status.code = MakeFrameworkStatus(1, GST_CORE_ERROR_MISSING_PLUGIN);
    answer.status.text = "The GStreamer elements filesrc and decodebin are not installed.";
    return answer;
  }
  g_object_set(source, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
  gst_element_link(source, decodebin);
  g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);

  GstBus* bus = gst_element_get_bus(pipeline);
  const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
  bool missingPlugin = false;
  const bool prerolled = WaitForPreroll(pipeline, bus, change, &answer, &missingPlugin);
  if (prerolled) {
    const bool complete = DescribeGraph(source, &answer);
    answer.status.code = complete && !missingPlugin ? S_OK : VFW_S_PARTIAL_RENDER;
  }
  gst_object_unref(bus);
  g_disposer.Retire(pipeline);
  if (const std::optional<FileKey> key = KeyOf(path); prerolled && key) g_last = LastFile{*key, answer, std::nullopt};
  return answer;
}

}  // namespace

void FinishRetiredGraphs() {
  StopDiscoverer();
  g_disposer.Finish();
}

media::DetectAnswer DetectStreams(const std::string& path) {
  media::DetectAnswer answer;
  if (TakeLastStreams(path, &answer)) return answer;
  GError* err = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &err);
  GstDiscoverer* discoverer = nullptr;
  if (uri) discoverer = gst_discoverer_new(std::chrono::nanoseconds(kOpenTimeLimit).count(), &err);
  GstDiscovererInfo* info = nullptr;
  if (discoverer) info = gst_discoverer_discover_uri(discoverer, uri, &err);
  answer = DescribeStreams(info, err, path);

  if (info) gst_discoverer_info_unref(info);
  if (discoverer) g_object_unref(discoverer);
  if (err) g_error_free(err);
  g_free(uri);
  return answer;
}

}  // namespace platform::gst
