#include "platform/desktop/shellverbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/system/asciicase.h"
#include "platform/win32/files.h"
#include "platform/desktop/desktopfile.h"
#include "platform/desktop/mimeapps.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/system/userfiles.h"
#include "platform/system/utf8.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

namespace {

// A globs2 line longer than this is not a pattern line of any real database.
constexpr std::size_t kMaxGlobLine = 4096;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsMimeNameChar(char c) {
  return IsAsciiAlnum(c) || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// One pattern of a globs2 file that names a plain extension ("*.avi").
struct GlobMatch {
  int weight;
  std::string mimeType;
};

// Reads the extension patterns of one globs2 file that match ext. Types in
// blocked take no pattern from this file; types that this file marks with
// __NOGLOBS__ are added to noGlobs.
void ReadGlobs(const std::string& path, std::string_view ext, const std::set<std::string>& blocked,
               std::set<std::string>& noGlobs, std::vector<GlobMatch>& out) {
  std::ifstream in(path);
  if (!in) return;
  const std::string lowerExt = Lower(ext);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxGlobLine || line.empty() || line.front() == '#') continue;
    if (line.back() == '\r') line.pop_back();
    // weight:type:pattern[:flags[:...]]
    const std::size_t p1 = line.find(':');
    if (p1 == std::string::npos || p1 == 0 || p1 > 3) continue;
    const std::size_t p2 = line.find(':', p1 + 1);
    if (p2 == std::string::npos) continue;
    int weight = 0;
    bool digits = true;
    for (std::size_t i = 0; i < p1; ++i) {
      if (line[i] < '0' || line[i] > '9') digits = false;
      else weight = weight * 10 + (line[i] - '0');
    }
    if (!digits) continue;
    const std::string type = line.substr(p1 + 1, p2 - p1 - 1);
    std::string_view rest = std::string_view(line).substr(p2 + 1);
    std::string_view flags;
    if (const std::size_t p3 = rest.find(':'); p3 != std::string_view::npos) {
      flags = rest.substr(p3 + 1);
      rest = rest.substr(0, p3);
    }
    if (rest == "__NOGLOBS__") {
      noGlobs.insert(type);
      continue;
    }
    if (!IsMimeType(type) || blocked.count(type)) continue;
    // Only literal extension patterns: "*." and no further wildcard.
    if (rest.size() < 3 || !rest.starts_with("*.")) continue;
    const std::string_view pattern = rest.substr(1);
    if (pattern.find_first_of("*?[") != std::string_view::npos) continue;
    bool caseSensitive = false;
    for (std::size_t start = 0; start <= flags.size();) {
      std::size_t end = flags.find(',', start);
      if (end == std::string_view::npos) end = flags.size();
      if (flags.substr(start, end - start) == "cs") caseSensitive = true;
      start = end + 1;
    }
    const bool matches = caseSensitive ? (pattern == ext || pattern == lowerExt) : Lower(pattern) == lowerExt;
    if (matches) out.push_back({weight, type});
  }
}

}  // namespace



std::vector<std::string> MimeTypesOfExtension(std::string_view ext) {
  if (ext.size() < 2 || ext.front() != '.') return {};
  std::vector<GlobMatch> matches;
  std::set<std::string> blocked;
  for (const std::string& folder : MimeFolders()) {
    std::set<std::string> noGlobs;
    ReadGlobs(folder + "/globs2", ext, blocked, noGlobs, matches);
    blocked.insert(noGlobs.begin(), noGlobs.end());
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const GlobMatch& a, const GlobMatch& b) { return a.weight > b.weight; });
  std::vector<std::string> types;
  for (const GlobMatch& m : matches)
    if (std::find(types.begin(), types.end(), m.mimeType) == types.end()) types.push_back(m.mimeType);
  return types;
}

bool IsMimeType(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == text.size() || text.size() > 255) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != slash && !IsMimeNameChar(text[i])) return false;
  return true;
}

std::string FileTypeName(std::string_view mimeType) {
  constexpr std::size_t kMaxName = 19;
  constexpr std::string_view kSuffix = "file";
  const std::size_t slash = mimeType.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view sub = mimeType.substr(slash + 1);
  if (sub.starts_with("x-")) sub.remove_prefix(2);
  if (sub.starts_with("vnd.")) sub.remove_prefix(4);
  std::string stem;
  for (char c : sub) {
    if (IsAsciiAlnum(c)) stem += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    else if (c == '.' || c == '+' || c == '-') stem += c;
  }
  if (stem.empty()) return {};
  stem.resize(std::min(stem.size(), kMaxName - kSuffix.size()));
  return stem + std::string(kSuffix);
}

void RegisterFileTypes(std::span<const char* const> extensions) {
  for (const char* ext : extensions) {
    const std::vector<std::string> types = MimeTypesOfExtension(ext);
    if (types.empty()) continue;
    const std::string name = FileTypeName(types.front());
    if (name.empty()) continue;
    RegKey key;
    if (key.Create(HKEY_CLASSES_ROOT, Lower(ext), KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) continue;
    const auto setIfMissing = [&](const char* valueName, const std::string& text) {
      if (!key.HasValue(valueName)) key.SetText(valueName, text);
    };
    setIfMissing(nullptr, name);
    setIfMissing("Content Type", types.front());
  }
}

std::string RunningProgramPath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}





namespace {

std::string VerbName(const DesktopEntry& entry) {
  const std::string name = EscapeDesktopValue(entry.name);
  return name.empty() ? std::string("Kelvidor") : name;
}

std::string MimeTypeList(const DesktopEntry& entry) {
  std::string types;
  for (const std::string& t : entry.mimeTypes)
    if (IsMimeType(t)) types += t + ";";
  return types;
}

bool IsVerbId(const std::string& id) {
  return !id.empty() && id.front() != '.' && id.find('/') == std::string::npos;
}

std::string RecordPath(const std::string& id) { return DataHome() + "/kelvidor/" + id + ".added"; }

}  // namespace

std::string ServiceMenuText(const DesktopEntry& entry) {
  const std::string exec = ExecValue(entry.program, "%f");
  if (exec.empty()) return {};
  return "[Desktop Entry]\n"
         "Type=Service\n"
         "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
         "MimeType=" + MimeTypeList(entry) + "\n"
         "Actions=analyse;\n"
         "\n"
         "[Desktop Action analyse]\n"
         "Name=" + VerbName(entry) + "\n"
         "Icon=kelvidor\n"
         "Exec=" + exec + "\n";
}

std::string FileManagerActionText(const DesktopEntry& entry) {
  const std::string exec = ExecValue(entry.program, "%f");
  if (exec.empty()) return {};
  return "[Desktop Entry]\n"
         "Type=Action\n"
         "Name=" + VerbName(entry) + "\n"
         "Icon=kelvidor\n"
         "Profiles=analyse;\n"
         "\n"
         "[X-Action-Profile analyse]\n"
         "MimeTypes=" + MimeTypeList(entry) + "\n"
         "SelectionCount==1\n"
         "Exec=" + exec + "\n";
}

std::string VerbEntryPath(const std::string& id) { return ApplicationsFolder() + "/" + id + ".desktop"; }
std::string ServiceMenuPath(const std::string& id) { return DataHome() + "/kio/servicemenus/" + id + ".desktop"; }
std::string FileManagerActionPath(const std::string& id) {
  return DataHome() + "/file-manager/actions/" + id + ".desktop";
}


bool HasOlderVerbFiles(const std::string& id) {
  if (!IsVerbId(id)) return false;
  struct stat st;
  return ::lstat(VerbEntryPath(id).c_str(), &st) == 0 || ::lstat(RecordPath(id).c_str(), &st) == 0;
}

namespace {

// What an older version wrote for the verb: an application entry (which
// the desktop database knew) and the added associations of mimeapps.list.
void RemoveOlderVerbFiles(const std::string& id) {
  if (::unlink(VerbEntryPath(id).c_str()) == 0) RefreshDesktopDatabase();
  struct stat st;
  if (::lstat(RecordPath(id).c_str(), &st) == 0) RemoveOpenWith(RecordPath(id));
}

}  // namespace

bool AddVerb(const std::string& id, const DesktopEntry& entry) {
  const std::string menu = ServiceMenuText(entry), action = FileManagerActionText(entry);
  if (!IsVerbId(id) || menu.empty() || action.empty()) return false;
  RemoveOlderVerbFiles(id);
  // Dolphin takes service menus from the user's folder only when they are
  // executable.
  const bool menuOk = WriteDesktopFile(ServiceMenuPath(id), menu, 0755);
  return WriteDesktopFile(FileManagerActionPath(id), action) && menuOk;
}

void RemoveVerb(const std::string& id) {
  if (!IsVerbId(id)) return;
  RemoveOlderVerbFiles(id);
  ::unlink(ServiceMenuPath(id).c_str());
  ::unlink(FileManagerActionPath(id).c_str());
}


}  // namespace platform
