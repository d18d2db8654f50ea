#pragma once
// The entry points of the analysis that work on CurrentMediaInfo, each a thin
// wrapper of the function that takes its record as an argument: the readers
// (readertable.h), the media framework's probe and playback test
// (framework.h), completion (complete.h). Each returns 0 on success; on
// failure the reason is in LastErrorText (or the default text stays there).
// A Read* entry point opens the file, runs the kind's reader over it and shows
// its report as the pipeline does; -1 with the text of an unreadable file
// when it cannot be opened.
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
