#include "platform/media/aptdecoders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace platform::packages {
namespace {

constexpr const char* kAptHelper = "/usr/lib/apt/apt-helper";
// A list larger than this is not read (Debian's main list is about 50 MB).
constexpr std::size_t kMaxListBytes = 512u << 20;

bool StartsWithNoCase(const std::string& line, const std::string& prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The output of APT's helper decompressing one list; empty when it fails.
std::string CatThroughApt(const std::string& path) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The path is one argument of its own: nothing in it reaches a shell.
  std::string program = kAptHelper, verb = "cat-file", file = path;
  char* argv[] = {program.data(), verb.data(), file.data(), nullptr};
  pid_t child = -1;
  const int rc = posix_spawn(&child, kAptHelper, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n < 0) continue;
      if (out.size() + static_cast<std::size_t>(n) > kMaxListBytes) {
        out.clear();
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (rc == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  return out;
}

std::string ReadPlain(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxListBytes)
    return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string AptListsFolder() {
  const char* v = std::getenv("KELVIDOR_APT_LISTS");
  return v && *v ? v : "/var/lib/apt/lists";
}

std::vector<std::string> SplitDecoderField(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string entry = Trim(value.substr(start, end - start));
    if (!entry.empty()) out.push_back(entry);
    start = end + 1;
  }
  return out;
}

std::vector<DecoderPackage> ParseDecoderPackages(const std::string& text) {
  std::vector<DecoderPackage> out;
  std::string package, field;
  bool inField = false;
  const auto endStanza = [&] {
    if (!package.empty() && !field.empty()) out.push_back({package, SplitDecoderField(field)});
    package.clear();
    field.clear();
    inField = false;
  };
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = eol + 1;
    if (line.empty()) {
      endStanza();
      if (eol == text.size()) break;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {  // a continuation line
      if (inField) field += " " + Trim(line);
      continue;
    }
    inField = false;
    if (StartsWithNoCase(line, "Package:")) {
      package = Trim(line.substr(8));
    } else if (StartsWithNoCase(line, "Gstreamer-Decoders:")) {
      field = Trim(line.substr(19));
      inField = true;
    }
    if (eol == text.size()) break;
  }
  endStanza();
  return out;
}

std::vector<DecoderPackage> ReadDecoderPackages(const std::string& folder) {
  std::vector<std::string> lists;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // "..._binary-amd64_Packages", "..._Packages.lz4"; not the diffs.
    const std::size_t at = name.rfind("_Packages");
    if (at == std::string::npos || name.find(".diff") != std::string::npos) continue;
    const std::string rest = name.substr(at + 9);
    if (!rest.empty() && rest[0] != '.') continue;
    lists.push_back(entry.path().string());
  }
  std::sort(lists.begin(), lists.end());
  std::vector<DecoderPackage> out;
  std::set<std::string> seen;
  for (const std::string& path : lists) {
    const bool plain = path.size() >= 9 && path.compare(path.size() - 9, 9, "_Packages") == 0;
    const std::string text = plain ? ReadPlain(path) : CatThroughApt(path);
    for (DecoderPackage& p : ParseDecoderPackages(text))
      if (seen.insert(p.package).second) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace platform::packages
