/*
 * Keeps a hive's keys and values as a tree and decides which names are equal. Sub-keys sit in a
 * map under their folded name, while values sit in a vector that is searched with SameName, so
 * both kinds of name go through the same case folding. A path is split into pieces once, and
 * Resolve walks them with one Child lookup per level.
 */
#include "platform/store/hivetree.h"

#include "platform/system/utf8.h"

namespace platform::hive {
namespace {

// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters are folded;
// other characters stay as they are.
char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  // Capital and small letter alternate here with the capital on the even code point, so clearing
  // the lowest bit gives it: 0x101 becomes 0x100. 0x130 and 0x131 are no such pair and are left
  // out.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return c & ~char32_t(1);
  // Here the capital is the odd one of the pair: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3C9)) return c - 32;
  // The final sigma shares its capital with the ordinary one, 0x3C3.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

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
  // Plain ASCII names of equal length are settled without building strings; a byte from 0x80 up
  // leaves the decision to FoldName.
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

Value* Node::FindValue(std::string_view n) {
  for (Value& v : values)
    if (SameName(v.name, n)) return &v;
  return nullptr;
}

Node* Node::Child(std::string_view n) {
  auto it = subkeys.find(FoldName(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Node* Node::AddChild(const std::string& n) {
  // A key that is already there keeps its first spelling, as only a new slot takes n as its name.
  auto& slot = subkeys[FoldName(n)];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->name = n;
  }
  return slot.get();
}

void Node::SetValue(const std::string& n, DWORD type, std::vector<BYTE> data) {
  if (Value* v = FindValue(n)) {
    v->type = type;
    v->data = std::move(data);
  } else {
    // Appending can move the vector's storage, so pointers from earlier FindValue calls end here.
    values.push_back(Value{n, type, std::move(data)});
  }
}

bool Node::DeleteValue(std::string_view n) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (SameName(it->name, n)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

Node* Resolve(Node* root, const std::vector<std::string>& path) {
  Node* n = root;
  for (const std::string& piece : path) {
    n = n->Child(piece);
    if (!n) return nullptr;
  }
  return n;
}

}  // namespace platform::hive
