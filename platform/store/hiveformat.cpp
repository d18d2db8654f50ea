#include "platform/store/hiveformat.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/regtypes.h"
#include "platform/system/utf8.h"

namespace platform::hive {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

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

// The first UTF-16 surrogate of count units that has no partner, or npos.
// escapeBytes: U+DC80..U+DCFF stand for bytes that are not UTF-8 (see
// Utf8ToUtf16) and are taken as such. A lone surrogate has no UTF-8 form:
// converting it would put U+FFFD in its place, and the next write would
// store that for good, so a file that holds one is refused instead.
template <class UnitAt>
std::size_t LoneSurrogate(std::size_t count, UnitAt unit, bool escapeBytes) {
  for (std::size_t k = 0; k < count; ++k) {
    const char16_t u = unit(k);
    if (u < 0xD800 || u > 0xDFFF) continue;
    if (u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      ++k;
      continue;
    }
    if (escapeBytes && u >= 0xDC80 && u <= 0xDCFF) continue;
    return k;
  }
  return std::string::npos;
}

std::string UnitText(char16_t u) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
  return buf;
}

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
      const std::size_t count = (b.size() - 2) / 2;
      const auto unit = [&](std::size_t k) {
        const BYTE lo = le ? b[2 + 2 * k] : b[3 + 2 * k];
        const BYTE hi = le ? b[3 + 2 * k] : b[2 + 2 * k];
        return static_cast<char16_t>(lo | (hi << 8));
      };
      const std::size_t lone = LoneSurrogate(count, unit, false);
      if (lone != std::string::npos) {
        std::size_t line = 0;
        for (std::size_t k = 0; k < lone; ++k)
          if (unit(k) == u'\n') ++line;
        return Fail(line, "a UTF-16 surrogate without its partner (" + UnitText(unit(lone)) + ")");
      }
      *out = Utf16ToUtf8(count, unit);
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
    const std::size_t valueLine = *i;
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
    if (unicode_ && IsTextType(type) && data.size() % 2 == 0) {
      const std::size_t lone = LoneSurrogate(
          data.size() / 2, [&](std::size_t k) { return static_cast<char16_t>(data[2 * k] | (data[2 * k + 1] << 8)); },
          true);
      if (lone != std::string::npos)
        return Fail(valueLine, "a UTF-16 surrogate without its partner (" +
                                   UnitText(static_cast<char16_t>(data[2 * lone] | (data[2 * lone + 1] << 8))) +
                                   ") in a text value");
      data = Utf16ToBytes(data);
    }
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

}  // namespace

bool ParseHive(const std::vector<BYTE>& bytes, std::string_view hiveName, const std::string& fileName, Node* root,
               std::string* error) {
  HiveParser parser(hiveName, fileName);
  if (parser.Parse(bytes, root)) return true;
  *error = parser.error();
  return false;
}

std::string SerialiseHive(std::string_view hiveName, const Node& root) {
  std::string out(kHeader5);
  out += "\n\n";
  AppendKey(out, std::string(hiveName), root, false);
  return out;
}

}  // namespace platform::hive
