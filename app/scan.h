#pragma once
// Folder scans and the command-line path.
#include <string>
#include <vector>

namespace app {

// Analyses the files of folder whose extension occurs in the settings'
// filter, then (recursive) its sub-folders, depth first. Hidden entries
// (names starting with ".") are skipped; each level in name order.
void ScanFolder(const std::string& folder, bool recursive, int saveHeader);

// The files ScanFolder analyses, in the order it analyses them (the window
// runs them itself, showing its progress).
std::vector<std::string> FolderScanFiles(const std::string& folder, bool recursive);

// True when ScanFolder takes a file of this name for the filter: the text
// from the last "." (at least three characters), lower-cased, occurs in filter.
bool ExtensionMatches(const std::string& name, const std::string& filter);

// Analyses settings.currentFolder as a folder or a file, then remembers the
// selection of the row at rememberedIndex.
void ExecCmdLine();

}  // namespace app
