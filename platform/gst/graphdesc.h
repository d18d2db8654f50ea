#pragma once
// What GStreamer built and found, described as the media layer's answers
// (platform/mediadata.h, platform/mediaclient.h). No state.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <string>
#include <vector>

#include "platform/mediadata.h"

namespace platform::gst {

// The caps a splitter with one input and one output takes and gives: for a
// WAV or AIFF file, the container's caps and those of its raw stream.
class SplitterCaps {
 public:
  SplitterCaps() = default;
  ~SplitterCaps() { Clear(); }
  SplitterCaps(const SplitterCaps&) = delete;
  SplitterCaps& operator=(const SplitterCaps&) = delete;

  // Takes a reference to each.
  void Set(GstCaps* input, GstCaps* output);
  void Clear();
  // The caps that describe a stream the discoverer gives with these caps:
  // the splitter's output for a stream given with caps the splitter takes
  // (the container's), else the stream's own.
  const GstCaps* StreamCaps(const GstCaps* caps) const;

 private:
  GstCaps* input_ = nullptr;
  GstCaps* output_ = nullptr;
};

// Fills the filters of a prerolled playback graph, from its source element;
// false when the splitter has an output that reaches no decoder or renderer
// (a partial render). splitter, when given, gets the splitter's caps.
bool DescribeGraph(GstElement* source, media::RenderAnswer* answer, SplitterCaps* splitter = nullptr);

// The status of an error message: its code and GStreamer's text.
media::Status StatusOfErrorMessage(GstMessage* msg);

// Keeps what a missing-plugin message says is missing, as pbutils describes
// it ("MPEG-1 Layer 3 (MP3) decoder"); false for any other message.
bool NoteMissingPlugin(GstMessage* msg, std::vector<std::string>* missing);
// Names what is missing in the text of a failure: "...: MPEG-1 Layer 3 (MP3)
// decoder, H.264 decoder."
void NameMissingPlugins(const std::vector<std::string>& missing, media::Status* status);

// The detector's answer for what the discoverer found in the file at path;
// splitter, when given, has the caps of the graph's splitter.
media::DetectAnswer DescribeStreams(GstDiscovererInfo* info, const GError* err, const std::string& path,
                                    const SplitterCaps* splitter = nullptr);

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
  // The caps of the graph's splitter, once described.
  const SplitterCaps& splitterCaps() const { return splitterCaps_; }

 private:
  GstElement* source_ = nullptr;
  GstElement* pipeline_ = nullptr;
  bool prerolled_ = false;
  bool failed_ = false;
  bool complete_ = false;
  std::vector<std::string> missing_;  // plugins a stream lacks
  media::RenderAnswer answer_;
  SplitterCaps splitterCaps_;
};

}  // namespace platform::gst
