#pragma once
// What GStreamer built and found, described as the media layer's answers
// (platform/mediadata.h, platform/mediaclient.h). No state.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <string>

#include "platform/mediadata.h"

namespace platform::gst {

// Fills the filters of a prerolled playback graph, from its source element;
// false when the splitter has an output that reaches no decoder or renderer
// (a partial render).
bool DescribeGraph(GstElement* source, media::RenderAnswer* answer);

// The status of an error message: its code and GStreamer's text.
media::Status StatusOfErrorMessage(GstMessage* msg);

// The detector's answer for what the discoverer found in the file at path.
media::DetectAnswer DescribeStreams(GstDiscovererInfo* info, const GError* err, const std::string& path);

// Follows the messages of a pipeline that prerolls and describes its graph
// once it is prerolled: a graph request run by the discoverer.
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

}  // namespace platform::gst
