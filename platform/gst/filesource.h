#pragma once
// The source of a file's graph in the helper: the file comes as a descriptor
// the program opened (platform/media/mediahost.h), since the confined helper opens
// no file by name. It reads as GStreamer's filesrc reads a file it opened
// itself, so that typefinding, seeking and the demuxers see the same: random
// access (pull mode) on a regular file, the file's size, its URI (whose
// extension typefinding takes as a hint), the same long name in the graph's
// description and the same errors.
#include <gst/gst.h>

#include <string>

namespace platform::gst {

// A new source element for the file named path, reading a copy of fd (the
// caller keeps fd). With fd < 0 (the program could not open the file) it
// fails to start with filesrc's error for a file that cannot be read.
GstElement* MakeFileSource(const std::string& path, int fd);

}  // namespace platform::gst
