#include "platform/desktop/desktopfile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/system/paths.h"
#include "platform/system/userfiles.h"
#include "platform/system/utf8.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  char32_t cp;
  return DecodeUtf8(s, i, &cp);
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders{DataHome()};
  std::string dirs = EnvOrEmpty("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    folders.push_back(dir);
  }
  return folders;
}

std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders = DataFolders();
  for (std::string& folder : folders) folder += "/mime";
  return folders;
}

std::string ApplicationsFolder() { return DataHome() + "/applications"; }

std::string EscapeDesktopValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no character
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case ' ': out += out.empty() ? "\\s" : " "; break;
        default: out += IsControl(c) ? ' ' : static_cast<char>(c);
      }
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string ExecValue(std::string_view program, std::string_view fieldCode) {
  if (program.empty()) return {};
  for (std::size_t i = 0; i < program.size();) {
    const std::size_t n = Utf8SequenceLength(program, i);
    if (n == 0) return {};
    const unsigned char c = static_cast<unsigned char>(program[i]);
    if (n == 1 && IsControl(c) && c != '\n' && c != '\r' && c != '\t') return {};
    i += n;
  }
  std::string value = EscapeDesktopValue(QuoteExecArgument(program));
  if (!fieldCode.empty()) value += " " + std::string(fieldCode);
  return value;
}

bool WriteDesktopFile(const std::string& path, const std::string& text, unsigned mode) {
  return WriteFileIfChanged(path, text, mode) != WriteResult::kFailed;
}

void RefreshDesktopDatabase() {
  std::string folder = ApplicationsFolder();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string tool = "update-desktop-database", quiet = "-q";
  char* argv[] = {tool.data(), quiet.data(), folder.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace platform
