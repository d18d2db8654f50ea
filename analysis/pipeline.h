#pragma once
// Container detection and the analysis driver that every analysed file passes.
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

enum ContainerKind : uint8_t {
  Avi = 0,
  Mpeg = 1,
  Ogg = 2,
  RealMedia = 3,
  DirectShow = 4,
  Asf = 5,
  Mp3 = 6,
  Matroska = 7,
  Undetected = 255,
};

// The program's side of the pipeline: where finished records go and who hears
// that silent mode was switched on from a failure box.
class AnalysisHost {
 public:
  virtual ~AnalysisHost() = default;
  // Takes ownership of a finished record (the new list item).
  virtual void AddAnalyzedFile(std::unique_ptr<MediaInfo> record, const std::string& fileName) = 0;
  // The user pressed Cancel in a detection failure box: check "Silent mode".
  virtual void SilentModeSwitchedOn() {}
};

void SetAnalysisHost(AnalysisHost* host);

// Options mirrored from the main window.
extern bool SilentMode;    // ChSilent: no failure message or notice of the analysis
extern bool FastAnalyze;   // ChFastScan: no playback test
// Set by the program during a run of several files: a reader's failure box
// then offers Cancel too, as the detection failure box always does.
extern bool RunOfSeveralFiles;

// Program name used as the caption of the analysis messages.
inline constexpr const char* kProgramName = "Kelvidor";

// Address written into playerUrl for every file.
inline constexpr const char* kPlayerUrl = "https://www.videolan.org/vlc/";

// Shows a notice or failure of the analysis in a plain box, unless silent.
void ShowAnalysisNotice(const std::string& text);

// Shows what a reader reported, in order: the out-of-memory text (also when
// silent), then each notice; its failure text, if any, goes to LastErrorText.
void ShowReaderReport(const ReaderReport& report);

// The kind that the container magic of a file's first bytes tells, without
// asking the media framework; Undetected without a magic or when unreadable.
ContainerKind MagicOf(const std::string& fileName);

// Fills the detection fields of CurrentMediaInfo, writes the header capture
// when asked, and returns the kind (Undetected on failure).
ContainerKind DetectContainer(const std::string& fileName, int saveHeader);

// 0 analysed and listed (also when its reader failed); 1 no memory for the
// record; 2 detection failed, nothing listed.
int AnalyzeFile(const std::string& fileName, int saveHeader);

}  // namespace analysis
