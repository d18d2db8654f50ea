#pragma once
// Where the analysis speaks to the user: its notices and failure boxes, and
// the texts a reader's report stands for (the readers name them, the language
// file words them).
#include <string>
#include <vector>

#include "analysis/source.h"

namespace analysis {

// Options mirrored from the main window.
extern bool SilentMode;    // ChSilent: no failure message or notice of the analysis
extern bool FastAnalyze;   // ChFastScan: no playback test
// Set by the program during a run of several files: a reader's failure box
// then offers Cancel too, as the detection failure box always does.
extern bool RunOfSeveralFiles;

// Program name used as the caption of the analysis messages.
inline constexpr const char* kProgramName = "Kelvidor";

// Shows a notice or failure of the analysis in a plain box, unless silent.
void ShowAnalysisNotice(const std::string& text);

// The interface text a report text stands for, its arguments put in.
std::string TextOf(const ReportText& text);

// The report's notices as texts, in order; its failure reason as a text
// (empty when it gives none).
std::vector<std::string> NoticeTexts(const ReaderReport& report);
std::string ErrorTextOf(const ReaderReport& report);

// Shows what a reader reported, in order: the out-of-memory text (also when
// silent), then each notice; its failure text, if any, goes to LastErrorText.
void ShowReaderReport(const ReaderReport& report);

}  // namespace analysis
