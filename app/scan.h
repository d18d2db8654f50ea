#pragma once
// Folder scans and the command-line path.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/pipeline.h"

namespace app {

// What a window adds to an analysis run; empty hooks do nothing.
struct RunHooks {
  // Before files[done] is analysed (done files are finished); false stops
  // the run there.
  std::function<bool(std::size_t done)> beforeEach;
  // After each file, with the result of AnalyzeFile.
  std::function<void(int result)> afterEach;
  // The header capture of files[index], in place of the run's saveHeader.
  std::function<int(std::size_t index)> saveHeaderOf;
};

// Starts the media helper ahead of a run, so that GStreamer sets itself up
// while the program does. A fast run whose framework answers are all kept
// from earlier runs may need no helper at all: it is started then only when a
// file asks for it.
void StartHelperAhead(bool fastAnalysis);

// The one analysis run of the program, for the headless run and the window:
// the files in order, the media framework looking ahead at those it will be
// asked about, and with several files the reader's failure boxes offering
// Cancel (silent mode) like the detection's. Each record goes to host (the
// file list). The framework's new answers are kept for later runs at the
// end. Returns how many files were analysed before the run ended or was
// stopped.
std::size_t RunAnalysis(analysis::AnalysisHost& host, const std::vector<std::string>& files, int saveHeader,
                        const RunHooks& hooks = {});

// Analyses, into host, the files of folder whose extension occurs in the
// settings' filter, then (recursive) its sub-folders, depth first. Hidden
// entries (names starting with ".") are skipped; each level in name order.
void ScanFolder(analysis::AnalysisHost& host, const std::string& folder, bool recursive, int saveHeader);

// The files ScanFolder analyses, in the order it analyses them (the window
// runs them itself, showing its progress).
std::vector<std::string> FolderScanFiles(const std::string& folder, bool recursive);

// True when ScanFolder takes a file of this name for the filter: the text
// from the last "." (at least three characters), lower-cased, occurs in filter.
bool ExtensionMatches(const std::string& name, const std::string& filter);

// What the command-line path stands for: the files of a folder scan, a file
// itself, nothing when the path does not exist.
std::vector<std::string> CommandLineFiles(const std::string& path, bool recursive);

// Analyses settings.currentFolder as a folder or a file into the program's
// file list, then remembers the selection of the row at rememberedIndex.
void ExecCmdLine();

}  // namespace app
