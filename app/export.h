#pragma once
// The file list export: a semicolon-separated text file, CR LF line ends.
#include <string>

#include "analysis/mediainfo.h"
#include "app/filelist.h"

namespace app {

// The caption as the export and the clipboard copy write it: each byte that
// is not part of valid UTF-8 becomes U+FFFD, a leading formula character
// (= + - @, tab, CR) gets a single quote in front, and a caption holding
// ";", a double quote or a line break is quoted with each double quote
// doubled; any other caption is written as it is.
std::string ExportCaption(const std::string& caption);

// Every text field of a line follows the same quoting; the fields that are
// always quoted have their double quotes doubled. Every text that comes from
// a file or the framework (codes, codec and decoder names, labels, web pages)
// is made valid UTF-8 and guarded against formulas as the caption is, quoted
// or not; a line of ordinary texts is unchanged by that.
// The 41 fixed fields of the full export of a record.
std::string FullExportLine(const analysis::MediaInfo& mi, const std::string& caption);
// The caption and the quoted cells of the chosen columns of a record.
std::string ColumnExportLine(const analysis::MediaInfo& mi, const std::string& caption);
// The first line of the file in either mode.
std::string ExportHeaderLine(bool columnMode);

// Writes the whole list to path (replacing it) in the mode of columnMode.
// False when the file cannot be written.
bool WriteFileListExport(const FileList& list, const std::string& path, bool columnMode);

}  // namespace app
