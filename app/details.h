#pragma once
// The three details lines of the selected file, for its record.
#include <string>
#include <vector>

#include "analysis/mediainfo.h"

namespace app {

std::string FileDetailsLine(const analysis::MediaInfo& mi);
std::string VideoDetailsLine(const analysis::MediaInfo& mi);
std::string AudioDetailsLine(const analysis::MediaInfo& mi, unsigned track);
// One line per audio track (at most three); none when the first track has no
// codec name.
std::vector<std::string> AudioDetailsLines(const analysis::MediaInfo& mi);

// The clipboard text of one file: caption (as the export writes it), the file and video lines, and every
// audio line, with CR LF line breaks; valid UTF-8 (U+FFFD for each byte that is not).
std::string ClipboardText(const analysis::MediaInfo& mi, const std::string& caption);

}  // namespace app
