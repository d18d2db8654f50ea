#pragma once
// The keys and values of one hive in memory, as the store's file format and
// its calls share them. Key and value names compare without regard to case
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters) and keep the
// case they were first stored with; the empty value name is the key's default
// value; value data is the bytes the caller stored.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wintypes.h"

namespace platform::hive {

// Keys nest at most this deep below a hive's root, as on Windows. The file
// names every key by its full path and the tree is written and freed
// recursively, so a deeper tree would cost memory by the square of its depth
// and could overflow the stack.
constexpr std::size_t kMaxKeyDepth = 512;

// The upper-case form of a name, by which names compare; bytes that are not
// UTF-8 stay as they are.
std::string FoldName(std::string_view s);
bool SameName(std::string_view a, std::string_view b);

inline bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Pieces of a '\'-separated key path; empty pieces are skipped.
std::vector<std::string> SplitPath(std::string_view path);

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Node {
  std::string name;
  std::vector<Value> values;                             // in the order first stored
  std::map<std::string, std::unique_ptr<Node>> subkeys;  // by folded name

  Value* FindValue(std::string_view n);
  Node* Child(std::string_view n);
  // The sub-key of that name, made when missing.
  Node* AddChild(const std::string& n);
  // Replaces the data of a value, or appends the value when it is new.
  void SetValue(const std::string& n, DWORD type, std::vector<BYTE> data);
  bool DeleteValue(std::string_view n);
};

// The key at path below root, or nullptr.
Node* Resolve(Node* root, const std::vector<std::string>& path);

}  // namespace platform::hive
