#pragma once
// A playback graph of a file prerolled without decoding: the file's source
// (platform/gst/filesource.h) ! decodebin
// with a fakesink on every pad decodebin exposes (it exposes each stream
// where it would plug a decoder), and what it tells.
#include <gst/gst.h>

#include <string>

#include "platform/gst/discovery.h"

namespace platform::gst {

// Builds and prerolls the graph of the file at path, read from fd (which the
// caller keeps), and describes it: its filters and its streams. Returns the
// pipeline, still up, for the caller to take down (null when none could be
// made); out's graph status says whether it prerolled.
GstElement* PrerollFile(const std::string& path, int fd, Discovery* out);

}  // namespace platform::gst
