#pragma once
// What a prerolled playback graph shows, described as the media layer's
// answers (platform/mediadata.h, platform/mediaclient.h). No state.
#include <gst/gst.h>

#include <string>

#include "platform/mediadata.h"

namespace platform::gst {

// Fills the filters of a prerolled playback graph, from its source element;
// false when the splitter has an output that reaches no decoder or renderer
// (a partial render).
bool DescribeGraph(GstElement* source, media::RenderAnswer* answer);

// The status of an error message: its code and GStreamer's text.
media::Status StatusOfErrorMessage(GstMessage* msg);

// The detector's answer from a prerolled playback graph of the file at path
// (pipeline, its source element): each of the splitter's streams as the
// parsers describe it where decoding would begin (caps, the bit rate of its
// tags), in the splitter's order; the file's length from the duration query.
media::DetectAnswer DescribeParsedStreams(GstElement* pipeline, GstElement* source, const std::string& path);

}  // namespace platform::gst
