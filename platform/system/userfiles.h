#pragma once
// Writing the desktop's files and editing the user's own: a file that already
// holds the bytes is not written again, a file that is a symbolic link is
// edited at its target (a dotfiles folder keeps its link), and an edited text
// keeps its line ends and whether it ends with one.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The file that an edit of path changes: path itself, or where the chain of
// symbolic links at path ends (relative links are taken from the folder of
// the link). A dangling link gives the path it names, so the edit creates
// the target. Gives path itself for a chain longer than 40 links.
std::string EditTarget(const std::string& path);

enum class WriteResult {
  kUnchanged,  // the file already held the bytes and the mode
  kWritten,
  kFailed,     // errno is set
};

// Writes bytes into path unless it already holds exactly them with mode (a
// new file gets mode; a replaced one keeps its own unless it differs from
// mode). The folder is created (mode 0755) when missing; the write replaces
// EditTarget(path) atomically, in the target's folder.
WriteResult WriteFileIfChanged(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// A text file as lines that keep their own line ends ("\n", "\r\n", or
// nothing for a last line without one), so that an edit changes only the
// lines it touches.
struct TextLines {
  struct Line {
    std::string text;  // without its line end
    std::string end;
  };
  std::vector<Line> lines;

  static TextLines Parse(std::string_view bytes);
  std::string Join() const;
  // The line end of a new line: the file's first, else "\n".
  std::string NewLineEnd() const;
};

// Reads a whole regular file (following links). Nothing when it is missing
// (missing set) or cannot be read (missing cleared, errno set).
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing = nullptr);

enum class EditResult {
  kUnchanged,  // nothing to change, or the file is missing
  kWritten,
  kReadOnly,   // the user made it read-only: left alone
  kFailed,
};

// Edits the user's file at path: edit changes the lines and returns true
// when it changed something. A file without write permission for its owner
// is left alone. The result replaces EditTarget(path) atomically and keeps
// its mode.
EditResult EditUserFile(const std::string& path, const std::function<bool(TextLines& text)>& edit);

}  // namespace platform
