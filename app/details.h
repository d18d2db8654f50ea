#pragma once
// The three details lines of the selected file, for CurrentMediaInfo.
#include <string>
#include <vector>

namespace app {

std::string FileDetailsLine();
std::string VideoDetailsLine();
std::string AudioDetailsLine(unsigned track);
// One line per audio track (at most three); none when the first track has no
// codec name.
std::vector<std::string> AudioDetailsLines();

// The clipboard text of one file: caption (as the export writes it), the file and video lines, and every
// audio line, with CR LF line breaks; valid UTF-8 (U+FFFD for each byte that is not).
std::string ClipboardText(const std::string& caption);

}  // namespace app
