#pragma once
// Entry points of the container readers and the media-framework probes. Each
// works on CurrentMediaInfo and returns 0 on success; on failure the reason is
// in LastErrorText (or the default text stays there). A Read* entry point
// opens the file and runs the reader's Describe* function over it (avi.h,
// mpeg.h, ogg.h, realmedia.h, asf.h, matroska.h), showing its report as the
// pipeline does.
#include <string>

namespace analysis {

int ReadAvi(const std::string& fileName);
int ReadMpeg(const std::string& fileName);
int ReadOgg(const std::string& fileName);
int ReadRealMedia(const std::string& fileName);
int ReadAsf(const std::string& fileName);
int ReadMatroska(const std::string& fileName);

// Describes a file through the media framework's detector.
int ProbeDirectShow(const std::string& fileName);

// Builds a playback graph for the file. mode 1 (fill) may write the label,
// the four-character code and codec names; mode 0 (check) sets only the
// support states. 0 when a graph could be built, else -1 with the framework's
// text in LastErrorText.
int TestPlayback(const std::string& fileName, int mode);

// Derives missing figures, codec names, support states and the quality figure.
void CompleteMediaInfo();

}  // namespace analysis
