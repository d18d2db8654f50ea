// A playback graph prerolled without decoding, and its description.
#include "platform/gst/preroll.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/gst/filesource.h"
#include "platform/gst/graphdesc.h"
#include "platform/gst/gstlayer.h"

namespace platform::gst {
namespace {

// Waits until the graph is prerolled, or fails. A state change that failed
// at once has its error on the bus already.
bool WaitForPreroll(GstElement* pipeline, GstBus* bus, GstStateChangeReturn change, media::RenderAnswer* answer,
                    std::vector<std::string>* missing) {
  // Neither result is followed by an ASYNC_DONE to wait for: the state is reached already, or a
  // live source gives no preroll.
  bool prerolled = change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
  const auto limit = change == GST_STATE_CHANGE_FAILURE ? std::chrono::milliseconds(200) : kOpenTimeLimit;
  // Both terms are in microseconds, so the short limit of 200 ms adds 200000.
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT);
  for (;;) {
    // Once prerolled, only the messages already posted are looked at.
    const gint64 left = prerolled ? 0 : deadline - g_get_monotonic_time();
    // Checked before the cast below, where a negative rest would turn into a huge unsigned
    // timeout. A rest of 0 passes and makes the pop return at once.
    if (left < 0) break;
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left) * GST_USECOND, types);
    if (!msg) break;
    const GstMessageType type = GST_MESSAGE_TYPE(msg);
    if (type == GST_MESSAGE_ERROR) {
      answer->status = StatusOfErrorMessage(msg);
      // Uses the missing plugins noted from messages that came before this error.
      NameMissingPlugins(*missing, &answer->status);
      gst_message_unref(msg);
      return false;
    }
    // Only the pipeline's own message counts. The loop then goes on without waiting, so that
    // missing plugin messages still queued are noted too.
    if (type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) prerolled = true;
    NoteMissingPlugin(msg, missing);
    gst_message_unref(msg);
  }
  if (!prerolled)
    answer->status.code =
        change == GST_STATE_CHANGE_FAILURE ? media::StatusCode::Failed : media::StatusCode::OpenTimeout;
  return prerolled;
}

// Gives each exposed pad a sink to preroll on. The order matters: the sink joins the pipeline
// before the link, as linked elements need a common parent, and takes over the pipeline's state
// last, since a sink added later would otherwise stay in NULL and refuse data.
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

}  // namespace

GstElement* PrerollFile(const std::string& path, int fd, Discovery* out) {
  media::RenderAnswer& answer = out->graph;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = MakeFileSource(path, fd);
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  if (!pipeline || !source || !decodebin) {
    // New elements carry a floating reference; ref_sink claims it, so that the unref frees the
    // element.
    for (GstElement* e : {pipeline, source, decodebin})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    answer.status.code = media::FrameworkStatus(1, GST_CORE_ERROR_MISSING_PLUGIN);
    answer.status.text = "The GStreamer element decodebin is not installed.";
    out->streams.status = answer.status;
    return nullptr;
  }
  // The bin takes ownership of both elements, so source stays usable below for as long as the
  // pipeline lives.
  gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
  gst_element_link(source, decodebin);
  // Connected before the state change, because decodebin adds its pads on the way to PAUSED.
  g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);

  GstBus* bus = gst_element_get_bus(pipeline);
  const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
  std::vector<std::string> missing;
  const bool prerolled = WaitForPreroll(pipeline, bus, change, &answer, &missing);
  gst_object_unref(bus);
  if (prerolled) {
    // Described while the graph is still in PAUSED.
    const bool complete = DescribeGraph(source, &answer);
    // A prerolled graph still counts as partial when its description is incomplete or any plugin
    // was noted as missing.
    answer.status.code = complete && missing.empty() ? media::StatusCode::Ok : media::StatusCode::PartialRender;
    out->streams = DescribeParsedStreams(pipeline, source);
  } else {
    // Without a preroll the streams are not described and carry the graph's error instead.
    out->streams.status = answer.status;
  }
  return pipeline;
}

}  // namespace platform::gst
