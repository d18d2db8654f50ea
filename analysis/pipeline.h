#pragma once
// Container detection and the analysis driver that every analysed file passes.
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/report.h"
#include "analysis/source.h"

namespace analysis {

// The program's side of the pipeline: where finished records go and who hears
// that silent mode was switched on from a failure box.
class AnalysisHost {
 public:
  virtual ~AnalysisHost() = default;
  // Takes ownership of a finished record (the new list item).
  virtual void AddAnalyzedFile(std::unique_ptr<MediaInfo> record, const std::string& fileName) = 0;
  // The user pressed Cancel in a detection failure box: check "Silent mode".
  virtual void SilentModeSwitchedOn() {}
  // The text of a failure box of fileName, told whether or not the box is
  // shown (silent mode): handedOn false when the file was rejected (no
  // record follows), true when its reader failed and its record follows.
  virtual void AnalysisFailed(const std::string& fileName, const std::string& text, bool handedOn) {
    (void)fileName, (void)text, (void)handedOn;
  }
};

// Address written into playerUrl for every file.
inline constexpr const char* kPlayerUrl = "https://www.videolan.org/vlc/";

// The kind that the container magic of a file's first bytes tells, without
// asking the media framework; Undetected without a magic or when unreadable.
ContainerKind MagicOf(const std::string& fileName);

// A last-write time (seconds since 1970) as the record keeps it: printf's
// "%4d-%02d-%02d %02d:%02d:%02d" of the date and time in UTC.
std::string FileDateText(int64_t seconds);

// Fills the detection fields of CurrentMediaInfo, writes the header capture
// when asked, and returns the kind (Undetected on failure).
ContainerKind DetectContainer(const std::string& fileName, int saveHeader);

// Analyses one file into a record of its own and hands the record to host
// (null: the record is dropped once analysed, as benchmarks and fuzz targets
// want). 0 analysed and handed on (also when its reader failed); 1 no memory
// for the record; 2 detection failed, nothing handed on.
int AnalyzeFile(const std::string& fileName, int saveHeader, AnalysisHost* host);

}  // namespace analysis
