/*
 * Looks up integers in settings files, one section at a time. Read finds the file, collects the
 * trimmed key and value texts of the wanted section, and GetInt searches them and converts the
 * text only when asked. The section read last is kept in a cache shared by all threads, so a row
 * of lookups in the same section costs a stat each and not a new parse.
 */
#include "platform/store/ini.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/system/asciicase.h"
#include "platform/system/paths.h"
#include "platform/system/utf8.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int ParseInt(std::string_view v) {
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  unsigned base = 10;
  // More than two characters are needed, so a bare "0x" is read as decimal and gives 0. "-0x10"
  // has lost its sign by now and gives -16.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  unsigned value = 0;
  for (char c : v) {
    const int d = HexDigitValue(c);
    // The base check ends a decimal number at a hex letter: "12ab" gives 12.
    if (d < 0 || static_cast<unsigned>(d) >= base) break;
    value = value * base + static_cast<unsigned>(d);  // wraps like the 32-bit original
  }
  return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

ProfileSection ProfileSection::Read(const std::string& section, const std::string& fileName) {
  ProfileSection result;
  const std::string path =
      fileName.find('/') == std::string::npos ? WindowsDirectory() + "/" + fileName : fileName;
  // The stat comes before the read. If the file is replaced in between, the new content is cached
  // under the old stamp, which the next call's stat no longer matches, so the file is read again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return result;  // not a FIFO or device

  // The section last read, while its file is the same (a change replaces or
  // rewrites it: another inode, size or time).
  struct Last {
    std::string path, section;
    dev_t dev;
    ino_t ino;
    off_t size;
    long long mtimeNs;
    ProfileSection value;
  };
  static std::mutex mutex;
  static std::optional<Last> last;
  const long long mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (last && last->path == path && last->section == section && last->dev == st.st_dev && last->ino == st.st_ino &&
        last->size == st.st_size && last->mtimeNs == mtimeNs)
      return last->value;
  }

  // The mutex is not held while parsing. Two threads may parse the same file at once, and the
  // later one to finish fills the cache.
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == ';') continue;
    if (l.front() == '[') {
      const auto close = l.find(']');
      // A heading without "]" ends the current section. A section that appears twice adds its
      // lines from both places.
      inSection = close != std::string_view::npos && EqualIgnoringAsciiCase(Trim(l.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // Splitting at the first "=" leaves later ones in the value.
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    result.entries_.emplace_back(std::string(Trim(l.substr(0, eq))), std::string(Trim(l.substr(eq + 1))));
  }
  std::lock_guard<std::mutex> lock(mutex);
  last = Last{path, section, st.st_dev, st.st_ino, st.st_size, mtimeNs, result};
  return result;
}

int ProfileSection::GetInt(std::string_view key, int defaultValue) const {
  // The first line of a key counts, as in a search of the file.
  for (const auto& [name, value] : entries_)
    if (EqualIgnoringAsciiCase(name, key)) return ParseInt(value);
  // Reached only when no line has the key; a key with an empty value gives 0 from ParseInt.
  return defaultValue;
}

int GetPrivateProfileIntA(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName) {
  return ProfileSection::Read(section, fileName).GetInt(key, defaultValue);
}

}  // namespace platform
