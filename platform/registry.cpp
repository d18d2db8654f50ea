#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regularfile.h"
#include "platform/userfiles.h"
#include "platform/utf8.h"

namespace platform {

// ---------------------------------------------------------------------------
// Keys, values, hives

struct RegKeyObject {
  int hive = 0;                   // index into kHives
  std::vector<std::string> path;  // names below the hive root
  REGSAM access = KEY_ALL_ACCESS;
  bool predefined = false;
  // Where the last RegEnumKeyEx stopped: its index and the sub-key's folded
  // name, valid while the tree keeps the version it had then.
  std::uint64_t enumVersion = 0;
  const void* enumNode = nullptr;
  DWORD enumIndex = 0;
  std::string enumName;
};

namespace {

constexpr const char* kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                      "HKEY_LOCAL_MACHINE"};
constexpr int kHiveCount = 3;

RegKeyObject g_predefined[kHiveCount] = {{0, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}},
                                         {1, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}},
                                         {2, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}}};

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// A hive file larger than this is refused rather than read into memory.
constexpr std::size_t kMaxHiveFile = 256u << 20;
// Keys nest at most this deep below a hive's root, as on Windows. The file
// names every key by its full path and the tree is written and freed
// recursively, so a deeper tree would cost memory by the square of its depth
// and could overflow the stack.
constexpr std::size_t kMaxKeyDepth = 512;

// ---------------------------------------------------------------------------
// Text values as UTF-16LE, the form regedit writes for hex(1), hex(2) and
// hex(7). Bytes that are not UTF-8 become U+DC80..U+DCFF and come back, so
// that any data survives the round trip.

std::vector<BYTE> BytesToUtf16(const std::vector<BYTE>& data) {
  const std::u16string units = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  std::vector<BYTE> out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  }
  return out;
}

std::vector<BYTE> Utf16ToBytes(const std::vector<BYTE>& le) {
  const std::string text = Utf16LeToUtf8(le.data(), le.size(), {.escapeBytes = true});
  return std::vector<BYTE>(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// Names

// Upper-case form of a name for comparison: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic letters are folded; other characters and bytes that are
// not UTF-8 stay as they are.
char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return c & ~char32_t(1);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3C9)) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = DecodeUtf8(s, i, &cp);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    AppendUtf8(out, UpperCodePoint(cp));
    i += n;
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool ascii = true;
    for (std::size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 0x80 || y >= 0x80) {
        ascii = false;
        break;
      }
      if (x >= 'a' && x <= 'z') x -= 32;
      if (y >= 'a' && y <= 'z') y -= 32;
      if (x != y) return false;
    }
    if (ascii) return true;
  }
  return FoldName(a) == FoldName(b);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Pieces of a '\'-separated key path; empty pieces are skipped.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The tree of one hive

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Node {
  std::string name;
  std::vector<Value> values;                            // in the order first stored
  std::map<std::string, std::unique_ptr<Node>> subkeys;  // by folded name

  Value* FindValue(std::string_view n) {
    for (Value& v : values)
      if (SameName(v.name, n)) return &v;
    return nullptr;
  }
  Node* Child(std::string_view n) {
    auto it = subkeys.find(FoldName(n));
    return it == subkeys.end() ? nullptr : it->second.get();
  }
  Node* AddChild(const std::string& n) {
    auto& slot = subkeys[FoldName(n)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = n;
    }
    return slot.get();
  }
  void SetValue(const std::string& n, DWORD type, std::vector<BYTE> data) {
    if (Value* v = FindValue(n)) {
      v->type = type;
      v->data = std::move(data);
    } else {
      values.push_back(Value{n, type, std::move(data)});
    }
  }
  bool DeleteValue(std::string_view n) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (SameName(it->name, n)) {
        values.erase(it);
        return true;
      }
    }
    return false;
  }
};

Node* Resolve(Node* root, const std::vector<std::string>& path) {
  Node* n = root;
  for (const std::string& piece : path) {
    n = n->Child(piece);
    if (!n) return nullptr;
  }
  return n;
}

// ---------------------------------------------------------------------------
// The regedit text format

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Parses 1..8 hex digits.
bool ParseHex32(std::string_view s, DWORD* out) {
  if (s.empty() || s.size() > 8) return false;
  DWORD v = 0;
  for (char c : s) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *out = v;
  return true;
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

class HiveParser {
 public:
  HiveParser(std::string_view hiveName, const std::string& fileName)
      : hive_(hiveName), file_(fileName) {}

  // Parses the file's bytes into root; false with error() set otherwise.
  bool Parse(const std::vector<BYTE>& bytes, Node* root) {
    std::string text;
    if (!Decode(bytes, &text)) return false;
    SplitLines(text);
    std::size_t i = 0;
    while (i < lines_.size() && Trim(lines_[i]).empty()) ++i;
    if (i == lines_.size()) return true;  // an empty file is an empty hive
    // Every line of a complete file ends with a line break; a file that ends
    // inside a line was cut short, and the line may read as another value
    // ("dword:0" of "dword:00000001").
    if (text.back() != '\n') return Fail(lines_.size() - 1, "the line has no line end: the file was cut short");
    const std::string_view header = Trim(lines_[i]);
    if (header == kHeader5) {
      unicode_ = true;
    } else if (header == kHeader4) {
      unicode_ = false;
    } else {
      return Fail(i, "not a registry file (the first line is not \"" + std::string(kHeader5) +
                         "\")");
    }
    Node* current = nullptr;
    for (++i; i < lines_.size(); ++i) {
      const std::string_view line = TrimLeft(lines_[i]);
      if (TrimRight(line).empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        if (!ParseKeyLine(i, line, root, &current)) return false;
      } else if (line.front() == '"' || line.front() == '@') {
        if (!current) return Fail(i, "a value outside a key");
        if (!ParseValueLine(&i, line, current)) return false;
      } else {
        return Fail(i, "unexpected text");
      }
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(std::size_t lineIndex, const std::string& what) {
    error_ = file_ + ", line " + std::to_string(lineIndex + 1) + ": " + what;
    return false;
  }

  bool Decode(const std::vector<BYTE>& b, std::string* out) {
    if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
      const bool le = b[0] == 0xFF;
      if ((b.size() - 2) % 2 != 0) {
        error_ = file_ + ": the UTF-16 text ends in the middle of a character";
        return false;
      }
      *out = Utf16ToUtf8((b.size() - 2) / 2, [&](std::size_t k) {
        const BYTE lo = le ? b[2 + 2 * k] : b[3 + 2 * k];
        const BYTE hi = le ? b[3 + 2 * k] : b[2 + 2 * k];
        return static_cast<char16_t>(lo | (hi << 8));
      });
      return true;
    }
    std::size_t start = 0;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) start = 3;
    out->assign(reinterpret_cast<const char*>(b.data()) + start, b.size() - start);
    return true;
  }

  void SplitLines(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      start = end + 1;
    }
    // text is owned by the caller's string, which outlives the parse
  }

  // [HKEY_...\Key] opens (creating) a key; [-HKEY_...\Key] deletes one. The
  // name ends at the last ']' of the line, so names may hold ']'.
  bool ParseKeyLine(std::size_t i, std::string_view line, Node* root, Node** current) {
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return Fail(i, "a key name without its closing ']'");
    const std::string_view rest = Trim(line.substr(close + 1));
    if (!rest.empty() && rest.front() != ';') return Fail(i, "text after the key name");
    std::string_view inner = line.substr(1, close - 1);
    const bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    const std::size_t sep = inner.find('\\');
    const std::string_view top = inner.substr(0, sep);
    if (!SameName(top, hive_)) return Fail(i, "a key outside " + std::string(hive_));
    const std::vector<std::string> path =
        SplitPath(sep == std::string_view::npos ? std::string_view() : inner.substr(sep + 1));
    if (path.size() > kMaxKeyDepth)
      return Fail(i, "a key more than " + std::to_string(kMaxKeyDepth) + " levels deep");
    if (remove) {
      if (path.empty()) return Fail(i, "the hive itself cannot be deleted");
      Node* parent = Resolve(root, std::vector<std::string>(path.begin(), path.end() - 1));
      if (parent) parent->subkeys.erase(FoldName(path.back()));
      *current = nullptr;
      return true;
    }
    Node* n = root;
    for (const std::string& piece : path) n = n->AddChild(piece);
    *current = n;
    return true;
  }

  // A quoted text with the escapes \\ and \"; any other backslash stands for
  // itself. s starts after the opening quote; *used is set past the closing one.
  static bool ParseQuoted(std::string_view s, std::string* out, std::size_t* used) {
    out->clear();
    for (std::size_t k = 0; k < s.size(); ++k) {
      const char c = s[k];
      if (c == '"') {
        *used = k + 1;
        return true;
      }
      if (c == '\\' && k + 1 < s.size() && (s[k + 1] == '\\' || s[k + 1] == '"')) {
        *out += s[++k];
      } else {
        *out += c;
      }
    }
    return false;
  }

  bool ParseValueLine(std::size_t* i, std::string_view line, Node* key) {
    std::string name;
    std::size_t pos;
    if (line.front() == '@') {
      pos = 1;
    } else {
      std::size_t used = 0;
      if (!ParseQuoted(line.substr(1), &name, &used)) return Fail(*i, "a value name without its closing '\"'");
      pos = 1 + used;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != '=') return Fail(*i, "'=' missing after the value name");
    rest = TrimLeft(rest.substr(1));

    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      std::size_t used = 0;
      if (!ParseQuoted(rest.substr(1), &text, &used)) return Fail(*i, "a text without its closing '\"'");
      if (!Trim(rest.substr(1 + used)).empty()) return Fail(*i, "text after the value");
      std::vector<BYTE> data(text.begin(), text.end());
      data.push_back(0);
      key->SetValue(name, REG_SZ, std::move(data));
      return true;
    }
    if (Trim(rest) == "-") {
      key->DeleteValue(name);
      return true;
    }
    if (StartsWithNoCase(rest, "dword:")) {
      DWORD v;
      if (!ParseHex32(Trim(rest.substr(6)), &v)) return Fail(*i, "a dword that is not 1 to 8 hex digits");
      key->SetValue(name, REG_DWORD,
                    {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)});
      return true;
    }
    DWORD type = REG_BINARY;
    if (StartsWithNoCase(rest, "hex:")) {
      rest.remove_prefix(4);
    } else if (StartsWithNoCase(rest, "hex(")) {
      const std::size_t close = rest.find(')');
      if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':' ||
          !ParseHex32(rest.substr(4, close - 4), &type))
        return Fail(*i, "a value type that is not hex(N):");
      rest.remove_prefix(close + 2);
    } else {
      return Fail(*i, "value data that is not \"text\", dword:, hex: or hex(N):");
    }
    std::vector<BYTE> data;
    if (!ParseHexList(i, rest, &data)) return false;
    if (unicode_ && IsTextType(type) && data.size() % 2 == 0) data = Utf16ToBytes(data);
    key->SetValue(name, type, std::move(data));
    return true;
  }

  // Comma-separated bytes; a line ending in '\' continues on the next one.
  bool ParseHexList(std::size_t* i, std::string_view rest, std::vector<BYTE>* data) {
    for (;;) {
      rest = TrimRight(rest);
      const bool more = !rest.empty() && rest.back() == '\\';
      if (more) rest.remove_suffix(1);
      std::size_t start = 0;
      while (start <= rest.size()) {
        std::size_t end = rest.find(',', start);
        const bool last = end == std::string_view::npos;
        if (last) end = rest.size();
        const std::string_view tok = Trim(rest.substr(start, end - start));
        if (tok.empty()) {
          // Only the end of a line may be empty ("01,02," before a '\', or "hex:").
          if (!last) return Fail(*i, "an empty byte in a hex list");
        } else {
          if (tok.size() > 2 || HexDigitValue(tok[0]) < 0 || (tok.size() == 2 && HexDigitValue(tok[1]) < 0))
            return Fail(*i, "a byte that is not two hex digits");
          data->push_back(static_cast<BYTE>(tok.size() == 1 ? HexDigitValue(tok[0])
                                                            : HexDigitValue(tok[0]) * 16 + HexDigitValue(tok[1])));
        }
        if (last) break;
        start = end + 1;
      }
      if (!more) return true;
      // The list goes on in the next line; a file cut after the '\' ends
      // there or with an empty line.
      if (*i + 1 >= lines_.size() || Trim(lines_[*i + 1]).empty())
        return Fail(*i, "a continued hex list at the end of the file");
      ++*i;
      rest = TrimLeft(lines_[*i]);
    }
  }

  std::string_view hive_;
  const std::string& file_;
  std::vector<std::string_view> lines_;
  bool unicode_ = true;
  std::string error_;
};

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// hex lists wrap as regedit writes them: lines of at most 80 characters,
// continued with ",\" and two blanks.
void AppendHexList(std::string& out, std::size_t lineStart, const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t k = 0; k < data.size(); ++k) {
    const std::size_t piece = k + 1 < data.size() ? 3 : 2;
    if (k > 0 && out.size() - lineStart + piece > 79) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
    out += kDigits[data[k] >> 4];
    out += kDigits[data[k] & 15];
    if (k + 1 < data.size()) out += ',';
  }
}

// A REG_SZ is written as "text" when that gives back exactly its bytes: one
// terminating zero, no other zero, no line break, UTF-8. Otherwise hex(1).
bool QuotableText(const Value& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  const std::string_view s(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
  return s.find('\0') == std::string_view::npos && !HasLineBreak(s) && ValidUtf8(s);
}

void AppendValue(std::string& out, const Value& v) {
  const std::size_t lineStart = out.size();
  if (v.name.empty())
    out += '@';
  else
    AppendQuoted(out, v.name);
  out += '=';
  if (QuotableText(v)) {
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    const DWORD d = v.data[0] | (DWORD(v.data[1]) << 8) | (DWORD(v.data[2]) << 16) | (DWORD(v.data[3]) << 24);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out += buf;
  } else if (v.type == REG_BINARY) {
    out += "hex:";
    AppendHexList(out, lineStart, v.data);
  } else {
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
    out += buf;
    AppendHexList(out, lineStart, IsTextType(v.type) ? BytesToUtf16(v.data) : v.data);
  }
  out += '\n';
}

void AppendKey(std::string& out, const std::string& path, const Node& n, bool always) {
  if (always || !n.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : n.values) AppendValue(out, v);
    out += '\n';
  }
  for (const auto& [folded, child] : n.subkeys) AppendKey(out, path + '\\' + child->name, *child, true);
}

std::string Serialise(int hive, const Node& root) {
  std::string out(kHeader5);
  out += "\n\n";
  AppendKey(out, kHiveNames[hive], root, false);
  return out;
}

// ---------------------------------------------------------------------------
// Hive files

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileIdentity Of(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// What this process last read of one hive file. The descriptor of the version
// read stays open: while it is, no other file can get its inode, so an equal
// identity means the same, unchanged file.
struct HiveCache {
  std::string file;
  int fd = -1;
  FileIdentity id;
  LONG error = ERROR_SUCCESS;  // the file's fault (ERROR_INVALID_DATA), kept until it changes
  std::string errorText;
  Node root;
  // Counts the versions of the tree, so that an enumeration can go on from
  // where it stopped while the tree is the same.
  std::uint64_t version = 0;
  // A group of changes (RegChangeGroup): the hive's lock is held and the
  // changes stay in the tree until the group ends.
  int groupDepth = 0;
  int groupLockFd = -1;
  bool groupChanged = false;

  void Reset(const std::string& f) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    file = f;
    id = FileIdentity();
    error = ERROR_SUCCESS;
    errorText.clear();
    root = Node();
    ++version;
  }
};

std::mutex g_mutex;  // guards everything below and the handles
HiveCache g_cache[kHiveCount];
std::set<const RegKeyObject*> g_handles;
thread_local std::string t_errorText;

LONG Fail(LONG code, std::string text = std::string()) {
  t_errorText = text.empty() ? ErrorText(static_cast<DWORD>(code)) : std::move(text);
  return code;
}

LONG Succeed() {
  t_errorText.clear();
  return ERROR_SUCCESS;
}

LONG IoFail(int err, const std::string& what) {
  LONG code = static_cast<LONG>(ErrorFromErrno(err));
  if (code != ERROR_ACCESS_DENIED && code != ERROR_DISK_FULL) code = ERROR_REGISTRY_IO_FAILED;
  return Fail(code, what + ": " + std::strerror(err));
}

std::string HivePath(int hive) { return RegistryFolder() + "/" + kHiveNames[hive] + ".reg"; }

bool ReadAll(int fd, std::size_t size, std::vector<BYTE>* out) {
  out->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out->resize(got);
  return true;
}

// Brings the cache of a hive up to date with its file. Returns the hive's
// fault (with its text set) or ERROR_SUCCESS.
LONG Refresh(int hive) {
  HiveCache& c = g_cache[hive];
  // Changes of a group not yet written: the tree is newer than the file,
  // which no other writer can change while the group holds the lock.
  if (c.groupChanged) return c.error ? Fail(c.error, c.errorText) : Succeed();
  const std::string file = HivePath(hive);
  if (c.file != file) c.Reset(file);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      if (c.fd >= 0 || c.error) c.Reset(file);  // the file went away: an empty hive
      return Succeed();
    }
    return IoFail(err, "cannot read " + file);
  }
  if (c.fd >= 0 && FileIdentity::Of(st) == c.id) {
    return c.error ? Fail(c.error, c.errorText) : Succeed();
  }
  // Only a regular file is read: a FIFO would block the open, a device may
  // never end.
  struct stat fst;
  const int fd = OpenRegularFile(file, &fst);
  if (fd < 0) {
    const int err = errno;
    if (err == EINVAL || err == EISDIR)
      return Fail(ERROR_ACCESS_DENIED, "cannot read " + file + ": not a regular file");
    return IoFail(err, "cannot read " + file);
  }
  std::vector<BYTE> bytes;
  c.Reset(file);
  c.fd = fd;
  c.id = FileIdentity::Of(fst);
  if (static_cast<std::size_t>(fst.st_size) > kMaxHiveFile) {
    c.error = ERROR_INVALID_DATA;
    c.errorText = file + ": larger than " + std::to_string(kMaxHiveFile >> 20) + " MiB";
    return Fail(c.error, c.errorText);
  }
  if (!ReadAll(fd, static_cast<std::size_t>(fst.st_size), &bytes)) {
    const int err = errno;
    c.Reset(file);
    return IoFail(err, "cannot read " + file);
  }
  HiveParser parser(kHiveNames[hive], file);
  if (!parser.Parse(bytes, &c.root)) {
    c.root = Node();
    c.error = ERROR_INVALID_DATA;
    c.errorText = parser.error();
    return Fail(c.error, c.errorText);
  }
  return Succeed();
}

// Replaces the hive file with the cached tree. Called with the hive locked.
// A tree that did not reach the file does not stay in the cache.
LONG WriteHive(int hive) {
  HiveCache& c = g_cache[hive];
  int fd = -1;
  // A hive file that is a link (a dotfiles folder) stays one: its target is replaced.
  const int err = WriteFileAtomically(EditTarget(c.file), Serialise(hive, c.root), 0600, &fd);
  if (err != 0) {
    c.Reset(c.file);
    return IoFail(err, "cannot write " + c.file);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    c.Reset(c.file);
    return Succeed();
  }
  if (c.fd >= 0) ::close(c.fd);
  c.fd = fd;
  c.id = FileIdentity::Of(st);
  return Succeed();
}

// Takes the lock of a hive: an exclusive flock on "<hive>.reg.lock", beside
// the file. Returns the lock's descriptor, or -1 with the failure set.
// Temporary files that a killed writer left are removed under the lock: no
// other writer can be writing one then.
int LockHive(int hive, LONG* rc) {
  const std::string file = HivePath(hive);
  const std::string folder = FolderOf(file);
  if (!MakeFolders(folder)) {
    *rc = IoFail(errno, "cannot create " + folder);
    return -1;
  }
  const std::string lockName = file + ".lock";
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  if (lockFd < 0 && errno == EACCES) lockFd = ::open(lockName.c_str(), O_RDONLY | kFlags);
  struct stat st;
  if (lockFd >= 0 && (::fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(lockFd);
    lockFd = -1;
    errno = EACCES;
  }
  if (lockFd < 0 && errno == ELOOP) errno = EACCES;  // a link in the lock's place
  if (lockFd < 0) {
    *rc = IoFail(errno, "cannot lock " + file);
    return -1;
  }
  int locked;
  while ((locked = ::flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int err = errno;
    ::close(lockFd);
    *rc = IoFail(err, "cannot lock " + file);
    return -1;
  }
  RemoveStaleTemporaries(file);
  if (const std::string target = EditTarget(file); target != file) RemoveStaleTemporaries(target);
  *rc = ERROR_SUCCESS;
  return lockFd;
}

// Writes what a group changed and gives up its lock.
LONG EndGroup(int hive) {
  HiveCache& c = g_cache[hive];
  LONG rc = Succeed();
  if (c.groupChanged) {
    c.groupChanged = false;
    rc = WriteHive(hive);
  }
  if (c.groupLockFd >= 0) ::close(c.groupLockFd);
  c.groupLockFd = -1;
  return rc;
}

// Runs a change on a hive: lock its file, bring the cache up to date, apply
// change to the tree, and write the file when change reports that it changed
// something. change returns an error without touching the tree.
LONG Change(int hive, const std::function<LONG(Node& root, bool* changed)>& change) {
  HiveCache& c = g_cache[hive];
  const bool grouped = c.groupDepth > 0;
  int lockFd = -1;
  if (!grouped || c.groupLockFd < 0) {
    LONG rc;
    lockFd = LockHive(hive, &rc);
    if (lockFd < 0) return rc;
    // A group keeps the lock from its first change to its end.
    if (grouped) {
      c.groupLockFd = lockFd;
      lockFd = -1;
    }
  }
  LONG result = Refresh(hive);
  if (result == ERROR_SUCCESS) {
    bool changed = false;
    result = change(c.root, &changed);
    if (changed) ++c.version;
    if (result == ERROR_SUCCESS && changed && grouped) {
      c.groupChanged = true;
      Succeed();
    } else if (result == ERROR_SUCCESS && changed) {
      result = WriteHive(hive);
    } else if (result != ERROR_SUCCESS) {
      Fail(result);
    } else {
      Succeed();
    }
  }
  if (lockFd >= 0) ::close(lockFd);  // releases the lock
  return result;
}

RegKeyObject* Lookup(HKEY key) {
  if (!key) return nullptr;
  for (RegKeyObject& p : g_predefined)
    if (key == &p) return key;
  return g_handles.count(key) ? key : nullptr;
}

HKEY NewHandle(int hive, std::vector<std::string> path, REGSAM access) {
  auto* h = new RegKeyObject{hive, std::move(path), access, false, 0, nullptr, 0, {}};
  g_handles.insert(h);
  return h;
}

// Loads the hive of key and finds its node; nullptr with *rc set otherwise.
Node* OpenNode(RegKeyObject* key, LONG* rc) {
  *rc = Refresh(key->hive);
  if (*rc != ERROR_SUCCESS) return nullptr;
  Node* n = Resolve(&g_cache[key->hive].root, key->path);
  if (!n) *rc = Fail(ERROR_KEY_DELETED);
  return n;
}

std::string NameOrDefault(const char* name) { return name ? std::string(name) : std::string(); }

std::vector<std::string> Join(const std::vector<std::string>& base, const std::vector<std::string>& more) {
  std::vector<std::string> out = base;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// Copies a name into a caller's buffer of *size bytes; on return *size is the
// name's length (ERROR_MORE_DATA when name and terminator do not fit).
LONG CopyName(const std::string& name, char* buf, DWORD* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  if (!buf || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueEx does.
LONG CopyData(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(v.data.size());
  if (data) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(data, v.data.data(), need);
  }
  *size = need;
  return ERROR_SUCCESS;
}

template <class F>
LONG Guarded(F&& f) {
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::length_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_predefined[0];
HKEY const HKEY_CURRENT_USER = &g_predefined[1];
HKEY const HKEY_LOCAL_MACHINE = &g_predefined[2];

std::string RegistryFolder() {
  std::string dir = EnvOrEmpty("WINREG_DIR");
  if (!dir.empty()) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return ConfigHome() + "/winreg";
}

std::string RegHiveFile(HKEY hKey) {
  std::lock_guard<std::mutex> lock(g_mutex);
  RegKeyObject* k = Lookup(hKey);
  return k ? HivePath(k->hive) : std::string();
}

std::string RegLastErrorText() { return t_errorText; }

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
  return Guarded([&]() -> LONG {
    if (!phkResult) return Fail(ERROR_INVALID_PARAMETER);
    *phkResult = nullptr;
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    const std::vector<std::string> sub = SplitPath(NameOrDefault(lpSubKey));
    if (!Resolve(n, sub)) return Fail(ERROR_FILE_NOT_FOUND);
    *phkResult = NewHandle(k->hive, Join(k->path, sub), samDesired);
    return Succeed();
  });
}

LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD, char*, DWORD, REGSAM samDesired,
                    const void*, HKEY* phkResult, DWORD* lpdwDisposition) {
  return Guarded([&]() -> LONG {
    if (!phkResult) return Fail(ERROR_INVALID_PARAMETER);
    *phkResult = nullptr;
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    const std::vector<std::string> sub = SplitPath(NameOrDefault(lpSubKey));
    for (const std::string& piece : sub)
      if (HasLineBreak(piece)) return Fail(ERROR_INVALID_NAME);
    if (k->path.size() + sub.size() > kMaxKeyDepth) return Fail(ERROR_INVALID_PARAMETER);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    bool created = false;
    if (!Resolve(n, sub)) {
      if (!(k->access & KEY_CREATE_SUB_KEY)) return Fail(ERROR_ACCESS_DENIED);
      rc = Change(k->hive, [&](Node& root, bool* changed) -> LONG {
        Node* base = Resolve(&root, k->path);
        if (!base) return ERROR_KEY_DELETED;
        for (const std::string& piece : sub) {
          if (!base->Child(piece)) *changed = true;
          base = base->AddChild(piece);
        }
        return ERROR_SUCCESS;
      });
      if (rc != ERROR_SUCCESS) return rc;
      created = true;
    }
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(k->hive, Join(k->path, sub), samDesired);
    return Succeed();
  });
}

LONG RegCloseKey(HKEY hKey) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!k->predefined) {
      g_handles.erase(k);
      delete k;
    }
    return Succeed();
  });
}

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    const Value* v = n->FindValue(NameOrDefault(lpValueName));
    if (!v) return Fail(ERROR_FILE_NOT_FOUND);
    rc = CopyData(*v, lpType, lpData, lpcbData);
    return rc ? Fail(rc) : Succeed();
  });
}

LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    if (!lpData && cbData) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = NameOrDefault(lpValueName);
    if (HasLineBreak(name)) return Fail(ERROR_INVALID_NAME);
    std::vector<BYTE> data(lpData, lpData + cbData);
    return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* n = Resolve(&root, k->path);
      if (!n) return ERROR_KEY_DELETED;
      const Value* old = n->FindValue(name);
      if (old && old->type == dwType && old->data == data) return ERROR_SUCCESS;
      n->SetValue(name, dwType, std::move(data));
      *changed = true;
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    const std::string name = NameOrDefault(lpValueName);
    return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* n = Resolve(&root, k->path);
      if (!n) return ERROR_KEY_DELETED;
      if (!n->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
      *changed = true;
      return ERROR_SUCCESS;
    });
  });
}

LONG RegSetValueBatch(HKEY hKey, const std::vector<RegBatchValue>& values, bool keepExisting, DWORD* written) {
  if (written) *written = 0;
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if ((k->access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
      return Fail(ERROR_ACCESS_DENIED);
    std::vector<std::vector<std::string>> paths;
    paths.reserve(values.size());
    for (const RegBatchValue& v : values) {
      paths.push_back(SplitPath(v.subKey));
      if (HasLineBreak(v.name)) return Fail(ERROR_INVALID_NAME);
      for (const std::string& piece : paths.back())
        if (HasLineBreak(piece)) return Fail(ERROR_INVALID_NAME);
    }
    DWORD stored = 0;
    const LONG rc = Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* base = Resolve(&root, k->path);
      if (!base) return ERROR_KEY_DELETED;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const RegBatchValue& v = values[i];
        Node* n = base;
        for (const std::string& piece : paths[i]) {
          Node* child = n->Child(piece);
          if (!child) {
            child = n->AddChild(piece);
            *changed = true;
          }
          n = child;
        }
        const Value* old = n->FindValue(v.name);
        if (old && (keepExisting || (old->type == v.type && old->data == v.data))) continue;
        n->SetValue(v.name, v.type, v.data);
        *changed = true;
        ++stored;
      }
      return ERROR_SUCCESS;
    });
    if (rc == ERROR_SUCCESS && written) *written = stored;
    return rc;
  });
}

namespace {

LONG DeleteKeyImpl(HKEY hKey, const char* lpSubKey, bool tree) {
  RegKeyObject* k = Lookup(hKey);
  if (!k) return Fail(ERROR_INVALID_HANDLE);
  const std::vector<std::string> full = Join(k->path, SplitPath(NameOrDefault(lpSubKey)));
  const bool keepKey = tree && lpSubKey == nullptr;
  if (full.empty() && !keepKey) return Fail(ERROR_ACCESS_DENIED);  // a hive root stays
  return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
    if (!Resolve(&root, k->path)) return ERROR_KEY_DELETED;
    Node* target = Resolve(&root, full);
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (keepKey) {
      *changed = !target->subkeys.empty() || !target->values.empty();
      target->subkeys.clear();
      target->values.clear();
      return ERROR_SUCCESS;
    }
    if (!tree && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    Node* parent = Resolve(&root, std::vector<std::string>(full.begin(), full.end() - 1));
    parent->subkeys.erase(FoldName(full.back()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKey(HKEY hKey, const char* lpSubKey) {
  return Guarded([&]() -> LONG {
    if (!lpSubKey) return Fail(ERROR_INVALID_PARAMETER);
    return DeleteKeyImpl(hKey, lpSubKey, false);
  });
}

LONG RegDeleteTree(HKEY hKey, const char* lpSubKey) {
  return Guarded([&]() -> LONG { return DeleteKeyImpl(hKey, lpSubKey, true); });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                  DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_ENUMERATE_SUB_KEYS)) return Fail(ERROR_ACCESS_DENIED);
    if (!lpName || !lpcchName) return Fail(ERROR_INVALID_PARAMETER);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    if (dwIndex >= n->subkeys.size()) return Fail(ERROR_NO_MORE_ITEMS);
    // Index after index, the walk goes on from the sub-key of the last call.
    std::map<std::string, std::unique_ptr<Node>>::const_iterator it;
    const std::uint64_t version = g_cache[k->hive].version;
    if (k->enumNode == n && k->enumVersion == version && dwIndex >= k->enumIndex &&
        (it = n->subkeys.find(k->enumName)) != n->subkeys.end()) {
      std::advance(it, dwIndex - k->enumIndex);
    } else {
      it = n->subkeys.begin();
      std::advance(it, dwIndex);
    }
    k->enumNode = n;
    k->enumVersion = version;
    k->enumIndex = dwIndex;
    k->enumName = it->first;
    rc = CopyName(it->second->name, lpName, lpcchName);
    if (rc) return Fail(rc);
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME();
    return Succeed();
  });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD*,
                  DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    if (!lpValueName || !lpcchValueName) return Fail(ERROR_INVALID_PARAMETER);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    if (dwIndex >= n->values.size()) return Fail(ERROR_NO_MORE_ITEMS);
    const Value& v = n->values[dwIndex];
    rc = CopyName(v.name, lpValueName, lpcchValueName);
    const LONG dataRc = CopyData(v, lpType, lpData, lpcbData);
    if (rc == ERROR_SUCCESS) rc = dataRc;
    return rc ? Fail(rc) : Succeed();
  });
}

LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys,
                     DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                     DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                     DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& [folded, child] : n->subkeys) maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(child->name.size()));
    for (const Value& v : n->values) {
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(n->subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxKey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(n->values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME();
    return Succeed();
  });
}

// ---------------------------------------------------------------------------
// Groups of changes

RegChangeGroup::RegChangeGroup(HKEY hiveKey) {
  rc_ = Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hiveKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    ++g_cache[k->hive].groupDepth;
    hive_ = k->hive;
    return Succeed();
  });
}

RegChangeGroup::~RegChangeGroup() { Commit(); }

LONG RegChangeGroup::Commit() {
  if (hive_ < 0) return rc_;
  const int hive = hive_;
  hive_ = -1;
  return Guarded([&]() -> LONG {
    HiveCache& c = g_cache[hive];
    if (--c.groupDepth > 0) return Succeed();
    return EndGroup(hive);
  });
}

// ---------------------------------------------------------------------------
// Keys as the program uses them

RegValue RegValue::Text(std::string name, std::string_view text) {
  RegValue v{std::move(name), REG_SZ, std::vector<BYTE>(text.begin(), text.end())};
  v.data.push_back(0);
  return v;
}

RegValue RegValue::Dword(std::string name, DWORD value) {
  return RegValue{std::move(name), REG_DWORD,
                  {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)}};
}

RegKey::~RegKey() { Close(); }

RegKey::RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    Close();
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

LONG RegKey::Open(HKEY parent, std::string_view path, REGSAM access) {
  Close();
  const std::string sub(path);
  const LONG rc = RegOpenKeyEx(parent, sub.c_str(), 0, access, &key_);
  if (rc != ERROR_SUCCESS) key_ = nullptr;
  return rc;
}

LONG RegKey::Create(HKEY parent, std::string_view path, REGSAM access) {
  Close();
  const std::string sub(path);
  const LONG rc =
      RegCreateKeyEx(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_, nullptr);
  if (rc != ERROR_SUCCESS) key_ = nullptr;
  return rc;
}

std::optional<std::string> RegKey::Text(const char* name, DWORD capacity) const {
  std::vector<BYTE> data(capacity);
  DWORD size = capacity;
  if (!key_ || RegQueryValueEx(key_, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(data.data());
  const std::size_t length = strnlen(text, size);
  if (length >= capacity) return std::nullopt;  // no room for the terminator
  return std::string(text, length);
}

std::optional<DWORD> RegKey::Dword(const char* name) const {
  BYTE data[4];
  DWORD size = sizeof data;
  if (!key_ || RegQueryValueEx(key_, name, nullptr, nullptr, data, &size) != ERROR_SUCCESS || size != 4)
    return std::nullopt;
  return DWORD(data[0]) | (DWORD(data[1]) << 8) | (DWORD(data[2]) << 16) | (DWORD(data[3]) << 24);
}

LONG RegKey::SetText(const char* name, std::string_view text) { return SetValues({RegValue::Text(name ? name : "", text)}); }

LONG RegKey::SetDword(const char* name, DWORD value) { return SetValues({RegValue::Dword(name ? name : "", value)}); }

LONG RegKey::SetValues(const std::vector<RegValue>& values) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(key_);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    for (const RegValue& v : values)
      if (HasLineBreak(v.name)) return Fail(ERROR_INVALID_NAME);
    return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* n = Resolve(&root, k->path);
      if (!n) return ERROR_KEY_DELETED;
      for (const RegValue& v : values) {
        const Value* old = n->FindValue(v.name);
        if (old && old->type == v.type && old->data == v.data) continue;
        n->SetValue(v.name, v.type, v.data);
        *changed = true;
      }
      return ERROR_SUCCESS;
    });
  });
}

LONG RegKey::DeleteValue(const char* name) { return key_ ? RegDeleteValue(key_, name) : ERROR_INVALID_HANDLE; }

LONG RegKey::DeleteSubKey(const char* path) { return key_ ? RegDeleteKey(key_, path) : ERROR_INVALID_HANDLE; }

namespace {

// Names of an opened key's sub-keys or values, listed by list(node, names)
// when the key has the access right.
template <class List>
std::vector<std::string> NamesOf(HKEY key, REGSAM right, List list) {
  std::vector<std::string> names;
  Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(key);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & right)) return Fail(ERROR_ACCESS_DENIED);
    LONG rc;
    const Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    list(*n, names);
    return Succeed();
  });
  return names;
}

}  // namespace

std::vector<std::string> RegKey::SubKeyNames() const {
  return NamesOf(key_, KEY_ENUMERATE_SUB_KEYS, [](const Node& n, std::vector<std::string>& names) {
    names.reserve(n.subkeys.size());
    for (const auto& [folded, child] : n.subkeys) names.push_back(child->name);
  });
}

std::vector<std::string> RegKey::ValueNames() const {
  return NamesOf(key_, KEY_QUERY_VALUE, [](const Node& n, std::vector<std::string>& names) {
    names.reserve(n.values.size());
    for (const Value& v : n.values) names.push_back(v.name);
  });
}

}  // namespace platform
