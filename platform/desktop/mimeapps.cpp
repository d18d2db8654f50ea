#include "platform/desktop/mimeapps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "platform/system/asciicase.h"
#include "platform/system/paths.h"
#include "platform/desktop/desktopfile.h"
#include "platform/system/userfiles.h"

namespace platform {

namespace {

constexpr const char* kDefaults = "Default Applications";
constexpr const char* kAdded = "Added Associations";
constexpr const char* kRemoved = "Removed Associations";
constexpr const char* kCache = "MIME Cache";
// A line longer than this belongs to no list file of any real desktop.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

std::vector<std::string> SplitList(std::string_view value, char separator = ';') {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t end = value.find(separator, start);
    if (end == std::string_view::npos) end = value.size();
    std::string item = Trim(value.substr(start, end - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = end + 1;
  }
  return out;
}

std::string JoinList(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + ";";
  return out;
}

// The lines of a file, without line ends; empty when it is missing. Nothing
// when it exists but cannot be read: a file to be edited is then left alone.
std::optional<std::vector<std::string>> ReadAllLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  if (!in) {
    if (::access(path.c_str(), F_OK) == 0) return std::nullopt;
    return lines;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) return std::nullopt;
  return lines;
}

// The lines of a file read for lookups: overlong ones left out.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines = ReadAllLines(path).value_or(std::vector<std::string>());
  std::erase_if(lines, [](const std::string& line) { return line.size() > kMaxLine; });
  return lines;
}

bool IsGroupLine(const std::string& line) { return !line.empty() && line.front() == '['; }

// The key of a "key=value" line, empty for other lines.
std::string KeyOf(const std::string& line) {
  if (line.empty() || line.front() == '#' || IsGroupLine(line)) return {};
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(0, eq));
}

// A list file's groups: group -> key -> list of entries.
using Groups = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

Groups ParseGroups(const std::string& path) {
  Groups groups;
  std::string group;
  for (const std::string& line : ReadLines(path)) {
    if (IsGroupLine(line)) {
      const std::size_t close = line.find(']');
      group = close == std::string::npos ? std::string() : line.substr(1, close - 1);
      continue;
    }
    const std::string key = KeyOf(line);
    if (group.empty() || key.empty()) continue;
    groups[group][key] = SplitList(std::string_view(line).substr(line.find('=') + 1));
  }
  return groups;
}

std::vector<std::string> ConfigFolders() {
  std::vector<std::string> folders{ConfigHome()};
  std::string dirs = EnvOrEmpty("XDG_CONFIG_DIRS");
  if (dirs.empty()) dirs = "/etc/xdg";
  for (std::string dir : SplitList(dirs, ':')) {
    if (dir.front() != '/') continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    folders.push_back(dir);
  }
  return folders;
}

std::vector<std::string> CurrentDesktops() {
  std::vector<std::string> desktops = SplitList(EnvOrEmpty("XDG_CURRENT_DESKTOP"), ':');
  for (std::string& d : desktops)
    for (char& c : d) c = AsciiLower(c);
  return desktops;
}

// One folder of the lookup: its list files, most important first, and the
// mimeinfo.cache of an applications folder.
struct LookupFolder {
  std::vector<std::string> lists;
  std::string cache;
};

std::vector<LookupFolder> LookupFolders() {
  const std::vector<std::string> desktops = CurrentDesktops();
  const auto listsOf = [&](const std::string& folder) {
    std::vector<std::string> lists;
    for (const std::string& d : desktops) lists.push_back(folder + "/" + d + "-mimeapps.list");
    lists.push_back(folder + "/mimeapps.list");
    return lists;
  };
  std::vector<LookupFolder> out;
  for (const std::string& folder : ConfigFolders()) out.push_back({listsOf(folder), {}});
  for (const std::string& data : DataFolders()) {
    const std::string apps = data + "/applications";
    out.push_back({listsOf(apps), apps + "/mimeinfo.cache"});
  }
  return out;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A desktop file id names applications/<id>, or a sub-folder for each '-'
// ("kde4-a.desktop" is kde4/a.desktop).
bool Installed(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return false;
  for (const std::string& data : DataFolders()) {
    const std::string apps = data + "/applications/";
    if (IsFile(apps + id)) return true;
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      std::string nested = id;
      nested[dash] = '/';
      if (IsFile(apps + nested)) return true;
    }
  }
  return false;
}

// The type, canonical (the MIME database's aliases), then its parents,
// breadth first.
std::vector<std::string> TypeChain(const std::string& mimeType) {
  std::map<std::string, std::string> aliases;
  std::multimap<std::string, std::string> parents;
  for (const std::string& folder : MimeFolders()) {
    for (const std::string& line : ReadLines(folder + "/aliases")) {
      const std::vector<std::string> f = SplitList(line, ' ');
      if (f.size() == 2) aliases.emplace(f[0], f[1]);
    }
    for (const std::string& line : ReadLines(folder + "/subclasses")) {
      const std::vector<std::string> f = SplitList(line, ' ');
      if (f.size() == 2) parents.emplace(f[0], f[1]);
    }
  }
  const auto alias = aliases.find(mimeType);
  std::vector<std::string> chain{alias == aliases.end() ? mimeType : alias->second};
  for (std::size_t i = 0; i < chain.size() && chain.size() < 64; ++i) {
    const auto [first, last] = parents.equal_range(chain[i]);
    for (auto it = first; it != last; ++it)
      if (std::find(chain.begin(), chain.end(), it->second) == chain.end()) chain.push_back(it->second);
  }
  return chain;
}

// Record of what an older version added to mimeapps.list: "type=id;id;" lines.
std::map<std::string, std::vector<std::string>> ReadRecord(const std::string& path) {
  std::map<std::string, std::vector<std::string>> record;
  for (const std::string& line : ReadLines(path)) {
    const std::string key = KeyOf(line);
    if (!key.empty()) record[key] = SplitList(std::string_view(line).substr(line.find('=') + 1));
  }
  return record;
}

}  // namespace

std::string UserMimeAppsList() { return ConfigHome() + "/mimeapps.list"; }

DefaultApp DefaultApplication(const std::string& mimeType) {
  const std::vector<std::string> types = TypeChain(mimeType);
  const std::vector<LookupFolder> folders = LookupFolders();
  std::map<std::string, Groups> files;
  const auto groupsOf = [&](const std::string& path) -> const Groups& {
    auto it = files.find(path);
    if (it == files.end()) it = files.emplace(path, ParseGroups(path)).first;
    return it->second;
  };
  const auto entries = [&](const std::string& path, const char* group, const std::string& type) {
    const Groups& groups = groupsOf(path);
    const auto g = groups.find(group);
    if (g == groups.end()) return std::vector<std::string>();
    const auto k = g->second.find(type);
    return k == g->second.end() ? std::vector<std::string>() : k->second;
  };

  for (const std::string& type : types)
    for (const LookupFolder& folder : folders)
      for (const std::string& list : folder.lists)
        for (const std::string& id : entries(list, kDefaults, type))
          if (Installed(id)) return {id, true};

  for (const std::string& type : types) {
    std::set<std::string> removed;
    const auto pick = [&](const std::vector<std::string>& ids) -> std::optional<std::string> {
      for (const std::string& id : ids)
        if (!removed.count(id) && Installed(id)) return id;
      return std::nullopt;
    };
    for (const LookupFolder& folder : folders) {
      for (const std::string& list : folder.lists)
        if (const auto id = pick(entries(list, kAdded, type))) return {*id, false};
      for (const std::string& list : folder.lists)
        for (const std::string& id : entries(list, kRemoved, type)) removed.insert(id);
      if (!folder.cache.empty())
        if (const auto id = pick(entries(folder.cache, kCache, type))) return {*id, false};
    }
  }
  return {};
}

namespace {

// Takes the recorded ids out of the [Added Associations] lines of the list.
// A line left without ids goes, and so does the group when nothing but
// blank lines is left in it, with the blank line that set it apart at the
// end of the file (as the group was appended).
bool TakeOutRecorded(TextLines& text, const std::map<std::string, std::vector<std::string>>& record) {
  auto& lines = text.lines;
  const std::string header = std::string("[") + kAdded + "]";
  std::size_t begin = 0;
  while (begin < lines.size() && Trim(lines[begin].text) != header) ++begin;
  if (begin == lines.size()) return false;
  std::size_t end = begin + 1;
  while (end < lines.size() && !IsGroupLine(lines[end].text)) ++end;
  bool changed = false;
  for (std::size_t i = end; i-- > begin + 1;) {
    const std::string key = KeyOf(lines[i].text);
    const auto ids = record.find(key);
    if (key.empty() || ids == record.end()) continue;
    const std::string& line = lines[i].text;
    std::vector<std::string> list = SplitList(std::string_view(line).substr(line.find('=') + 1));
    const std::size_t before = list.size();
    for (const std::string& id : ids->second)
      if (const auto it = std::find(list.begin(), list.end(), id); it != list.end()) list.erase(it);
    if (list.size() == before) continue;
    changed = true;
    if (list.empty()) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
    } else {
      lines[i].text = key + "=" + JoinList(list);
    }
  }
  if (!changed) return false;
  const bool empty = std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(begin) + 1,
                                 lines.begin() + static_cast<std::ptrdiff_t>(end),
                                 [](const TextLines::Line& l) { return Trim(l.text).empty(); });
  if (empty) {
    std::size_t from = begin;
    if (end == lines.size() && from > 0 && Trim(lines[from - 1].text).empty()) --from;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return true;
}

}  // namespace

bool RemoveOpenWith(const std::string& recordFile) {
  const auto record = ReadRecord(recordFile);
  const std::string path = UserMimeAppsList();
  const EditResult result = EditUserFile(path, [&](TextLines& text) { return TakeOutRecorded(text, record); });
  if (result == EditResult::kReadOnly) {
    std::fprintf(stderr, "Kelvidor: %s is read-only: the associations an older version added are left in it\n",
                 path.c_str());
    return false;  // the record stays for another try
  }
  if (result == EditResult::kFailed) return false;
  // Nothing left of a list that an older version created: no list, as before.
  // A link is the user's own and stays.
  struct stat st;
  if (result == EditResult::kWritten && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(path.c_str());
  ::unlink(recordFile.c_str());
  ::rmdir(FolderOf(recordFile).c_str());  // the record's folder, when nothing else is in it
  return true;
}

}  // namespace platform
