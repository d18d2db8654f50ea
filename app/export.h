#pragma once
// The file list export: a semicolon-separated text file, CR LF line ends.
#include <string>

#include "app/filelist.h"

namespace app {

// The 41 fixed fields of the full export for CurrentMediaInfo.
std::string FullExportLine(const std::string& caption);
// The caption and the quoted cells of the chosen columns.
std::string ColumnExportLine(const std::string& caption);
// The first line of the file in either mode.
std::string ExportHeaderLine(bool columnMode);

// Writes the whole list to path (replacing it) in the mode of columnMode.
// False when the file cannot be written.
bool WriteFileListExport(const FileList& list, const std::string& path, bool columnMode);

}  // namespace app
