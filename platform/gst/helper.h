#pragma once
// The loops of the media helper process.

namespace platform::gst {

// Serves requests on a connected socket until it is closed. Returns the
// process exit code. warm: files are coming (the program was given a path):
// the first file's request forks the discovery processes first.
int ServeRequests(int fd, bool warm);
// The loop of a discovery process: the disabled element names, then paths,
// each with the file's descriptor, each answered with a byte (1: discovered) and the encoded graph and
// streams answers as two byte blocks.
int ServeDiscoveries(int fd);

}  // namespace platform::gst
