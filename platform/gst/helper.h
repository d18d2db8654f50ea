#pragma once
// The loops of the media helper process.

namespace platform::gst {

// Serves requests on a connected socket until it is closed. Returns the
// process exit code.
int ServeRequests(int fd);
// The loop of a discovery process: the disabled element names, then paths,
// each answered with a byte (1: discovered) and the encoded graph and
// streams answers as two byte blocks.
int ServeDiscoveries(int fd);

}  // namespace platform::gst
