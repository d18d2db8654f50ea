#pragma once
// Desktop entries and the XDG folders they go in: the data folders, the
// values of an entry written so that none can end its line or start another
// program, and the writing of an entry file. The verbs (shellverbs.h), the
// MIME associations (mimeapps.h) and the autostart entry (autostart.h) all
// write through these.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Folders of the MIME database, most important first: $XDG_DATA_HOME/mime,
// then mime/ under each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share).
std::vector<std::string> MimeFolders();

// The data folders in the order the base directory rules give them:
// DataHome(), then each absolute folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), without trailing slashes.
std::vector<std::string> DataFolders();

// DataHome()/applications.
std::string ApplicationsFolder();

// Text of a string value of a desktop entry: backslash, line breaks and tabs
// escaped, a leading blank as "\s", other control characters and malformed
// UTF-8 replaced, so that no value can end its line or start another key.
std::string EscapeDesktopValue(std::string_view text);

// One argument of an Exec line, quoted as desktop entries want it
// (in double quotes, with '"', '`', '$' and '\' preceded by a backslash,
// and '%' doubled). The result is still to be escaped as a string value.
std::string QuoteExecArgument(std::string_view argument);

// The value of an Exec key that runs program, followed by a blank and
// fieldCode when that is not empty ("%f"). Empty when the path cannot be
// written into an entry (control characters other than line breaks and tabs,
// malformed UTF-8, an empty path): a replaced character would start another
// program.
std::string ExecValue(std::string_view program, std::string_view fieldCode);

// Writes text into path, created with mode, unless the file already holds it
// (WriteFileIfChanged: atomically, at a link's target; the folder is created
// when missing).
bool WriteDesktopFile(const std::string& path, const std::string& text, unsigned mode = 0644);

// Runs update-desktop-database on the applications folder when the tool is
// installed; its absence or failure is ignored. Only for a change of an
// application entry there.
void RefreshDesktopDatabase();

}  // namespace platform
