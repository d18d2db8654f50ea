#pragma once
// Discovery of files: one preroll of a file's graph (platform/gst/preroll.h)
// answers its graph request and, from the same pipeline, the streams request
// that follows it. Runs take turns on two worker threads of the helper; files
// handed on ahead of their turn run in discovery processes.
#include <string>
#include <vector>

#include "platform/gst/filekey.h"
#include "platform/wire/mediachannel.h"
#include "platform/wire/mediadata.h"

namespace platform::gst {

struct Discovery {
  media::RenderAnswer graph;
  media::DetectAnswer streams;
};

// Discovers the file at path, read from fd (which the caller keeps), now.
// False when no graph can be made, or the worker is stuck taking down a graph.
bool DiscoverFile(const std::string& path, int fd, Discovery* out);
// Ends the worker threads and the discovery processes.
void StopDiscoverer();

// Files the program will ask about soon, discovered ahead of their turn in
// discovery processes (one per spare processor, at most kMaxPrefetchWorkers)
// with the disabled elements of the moment, and kept until asked for. Each
// path comes with its descriptor (files[i] for paths[i]), kept until its run
// is done. A list is added to those still waiting; an empty list drops every file waiting
// and every answer not taken. Only a few answers are kept at a time: the
// workers wait for them to be taken.
void PrefetchFiles(const std::vector<std::string>& paths, std::vector<media::UniqueFd> files);
// Makes the discovery processes of the prefetcher by forking this process,
// each running serve on its socket; before any thread is started.
void ForkDiscoveryProcesses(int (*serve)(int fd));
// Sets up the workers and what their graphs use before the first file.
void WarmDiscoverer();
void DropPrefetched();
// Drops everything and ends the discovery processes (after a rank change).
void StopPrefetcher();
// The discovery of a file handed on before, if its run is done or running
// (then waited for) and the file is still as it was; a file still waiting
// is taken off the list (the caller runs it). False otherwise.
bool TakePrefetched(const FileKey& key, Discovery* out);
// Each process beyond five speeds a folder of MP3, WAV and MP4 files up by
// little (a sixth: 4 %) and costs about 4 MiB; with five, all the processes
// together need less memory than mediainfo does for a folder of 500 of them.
constexpr unsigned kMaxPrefetchWorkers = 5;

}  // namespace platform::gst
