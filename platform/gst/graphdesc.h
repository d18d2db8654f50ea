#pragma once
// What a prerolled playback graph shows, described as the media layer's
// answers (platform/wire/mediadata.h, platform/media/mediaclient.h). No state.
#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/wire/mediadata.h"

namespace platform::gst {

// Fills the filters of a prerolled playback graph, from its source element;
// false when the splitter has an output that reaches no decoder or renderer
// (a partial render).
bool DescribeGraph(GstElement* source, media::RenderAnswer* answer);

// The detector's answer from a prerolled playback graph of a file
// (pipeline, its source element): each of the splitter's streams as the
// parsers describe it where decoding would begin (its own caps, the bit rate
// of its tags), in the splitter's order; the file's length from the duration
// query.
media::DetectAnswer DescribeParsedStreams(GstElement* pipeline, GstElement* source);

// The status of an error message: its code and GStreamer's text.
media::Status StatusOfErrorMessage(GstMessage* msg);

// Keeps what a missing-plugin message says is missing, as pbutils describes
// it ("MPEG-1 Layer 3 (MP3) decoder"); false for any other message.
bool NoteMissingPlugin(GstMessage* msg, std::vector<std::string>* missing);
// Names what is missing in the text of a failure: "...: MPEG-1 Layer 3 (MP3)
// decoder, H.264 decoder."
void NameMissingPlugins(const std::vector<std::string>& missing, media::Status* status);

}  // namespace platform::gst
