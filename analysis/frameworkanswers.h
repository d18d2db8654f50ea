#pragma once
// The media framework's answers about a file without a container magic: from
// our own readers (analysis/parsedreaders.h) where one knows the file, built
// as GStreamer's preroll builds them (analysis/parsedgraph.h); from the
// preroll in the media helper for any other file. The playback test and the
// probe ask here.
//
// KELVIDOR_OWN_READERS=0 in the environment sends every file to the preroll,
// as before our readers (for comparisons).
#include <cstdint>
#include <string>

#include "analysis/source.h"
#include "platform/wire/mediadata.h"

namespace analysis {

// False when KELVIDOR_OWN_READERS=0 (read once), or while turned off.
bool OwnReadersEnabled();
// Turns our readers off and on again (tests of the preroll path: a file of
// any kind then goes to it).
void UseOwnReaders(bool on);

// Reads the file that detection has open (source of the file at fileName, of
// that size and last-write time) with our readers, so that the answers that
// follow come from that reading. Until EndOfOpenFile, questions about that
// file take the reading as it is, since its state came from the open file;
// afterwards the file is looked at again before its reading is used.
void ReadForFramework(const ByteSource& source, const std::string& fileName, int64_t size, int64_t modified);
void EndOfOpenFile();

// Calls EndOfOpenFile when the analysis of a file ends.
struct OpenFileAnalysis {
  OpenFileAnalysis() = default;
  OpenFileAnalysis(const OpenFileAnalysis&) = delete;
  OpenFileAnalysis& operator=(const OpenFileAnalysis&) = delete;
  ~OpenFileAnalysis() { EndOfOpenFile(); }
};

// Whether one of our readers knows the file (reads it when it was not read);
// false when it cannot be opened. The look-ahead hands only the others to the
// helper.
bool KnownToOwnReaders(const std::string& fileName);

// The playback graph and the detector's streams of a file. What a reader
// reported beside its failure (notices, no memory) is shown once, with the
// streams.
platform::media::RenderAnswer FrameworkGraph(const std::string& fileName);
platform::media::DetectAnswer FrameworkStreams(const std::string& fileName);

// Drops what was read (tests).
void ForgetFrameworkReads();

}  // namespace analysis
