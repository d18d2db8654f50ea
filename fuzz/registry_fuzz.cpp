// Fuzz target: a hive file of the registry store. The input becomes
// HKEY_LOCAL_MACHINE.reg in a scratch WINREG_DIR; every key is opened and
// enumerated and every value queried, the program's settings are loaded, and
// one value is set at the hive's root (twice, in a group of changes). Checked
// on the way:
// - a damaged hive refuses the change and its file stays as it was;
// - what enumeration gives, a query by name and the key class's lists give too;
// - a sound hive, written back by the change and read again from its file,
//   holds what it held before plus the new value.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "fuzz/fuzz_common.h"
#include "platform/store/registry.h"

using namespace platform;

namespace {

// Bounds of the walk, so that a hive of many thousand nested keys stays quick;
// a walk that meets them is partial and not compared.
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxKeys = 4000;

constexpr const char* kSetName = "KvFuzzValue";
const std::vector<BYTE> kSetData = {1, 0, 0, 0};

struct ValueCopy {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const ValueCopy&) const = default;
};

struct KeyCopy {
  std::vector<std::string> subkeys;
  std::vector<ValueCopy> values;
  bool operator==(const KeyCopy&) const = default;
};

struct Tree {
  std::map<std::string, KeyCopy> keys;  // by path below the hive, names joined with '\'
  bool partial = false;
};

std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Check(bool ok, const std::string& what, LONG rc = 0) {
  if (!ok) fuzz::Fault(what + " (result " + std::to_string(rc) + ": " + RegLastErrorText() + ")");
}

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Reads one key's sub-key names and values through the calls the programs use.
KeyCopy ReadKey(HKEY key) {
  KeyCopy copy;
  DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
  LONG rc = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values, &maxName,
                            &maxData, nullptr, nullptr);
  Check(rc == ERROR_SUCCESS, "RegQueryInfoKey", rc);

  std::vector<char> name(std::max(maxSubkey, maxName) + 1);
  for (DWORD i = 0;; ++i) {
    DWORD len = maxSubkey + 1;
    rc = RegEnumKeyEx(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (i == subkeys) {
      Check(rc == ERROR_NO_MORE_ITEMS, "RegEnumKeyEx past the last sub-key", rc);
      break;
    }
    Check(rc == ERROR_SUCCESS && len <= maxSubkey, "RegEnumKeyEx", rc);
    copy.subkeys.emplace_back(name.data(), len);
  }

  std::vector<BYTE> data(maxData + 1);
  for (DWORD i = 0;; ++i) {
    DWORD len = maxName + 1, size = maxData + 1, type = 0;
    rc = RegEnumValue(key, i, name.data(), &len, nullptr, &type, data.data(), &size);
    if (i == values) {
      Check(rc == ERROR_NO_MORE_ITEMS, "RegEnumValue past the last value", rc);
      break;
    }
    Check(rc == ERROR_SUCCESS && len <= maxName && size <= maxData, "RegEnumValue", rc);
    ValueCopy v{std::string(name.data(), len), type, std::vector<BYTE>(data.begin(), data.begin() + size)};
    if (!HasNul(v.name)) {
      // The same value by name: its size first, then a buffer one byte short.
      DWORD qtype = 0, qsize = 0;
      rc = RegQueryValueEx(key, v.name.c_str(), nullptr, &qtype, nullptr, &qsize);
      Check(rc == ERROR_SUCCESS && qtype == v.type && qsize == v.data.size(), "RegQueryValueEx size", rc);
      if (qsize > 0) {
        qsize -= 1;
        rc = RegQueryValueEx(key, v.name.c_str(), nullptr, &qtype, data.data(), &qsize);
        Check(rc == ERROR_MORE_DATA && qsize == v.data.size(), "RegQueryValueEx short buffer", rc);
      }
      qsize = maxData + 1;
      rc = RegQueryValueEx(key, v.name.c_str(), nullptr, &qtype, data.data(), &qsize);
      Check(rc == ERROR_SUCCESS && std::vector<BYTE>(data.begin(), data.begin() + qsize) == v.data,
            "RegQueryValueEx data", rc);
    }
    copy.values.push_back(std::move(v));
  }

  // The key class lists the same names in one walk.
  RegKey same;
  rc = same.Open(key, "", KEY_READ);
  Check(rc == ERROR_SUCCESS && same.SubKeyNames() == copy.subkeys, "RegKey::SubKeyNames", rc);
  std::vector<std::string> valueNames;
  for (const ValueCopy& v : copy.values) valueNames.push_back(v.name);
  Check(same.ValueNames() == valueNames, "RegKey::ValueNames");
  return copy;
}

// Every key below the hive's root, opened by name from its parent. Names
// with a NUL inside cannot be passed to the calls and are not opened.
Tree ReadTree() {
  Tree tree;
  struct Pending {
    HKEY key;
    std::string path;
    std::size_t depth;
  };
  std::vector<Pending> pending{{HKEY_LOCAL_MACHINE, std::string(), 0}};
  while (!pending.empty()) {
    const Pending p = pending.back();
    pending.pop_back();
    KeyCopy copy = ReadKey(p.key);
    for (const std::string& sub : copy.subkeys) {
      if (HasNul(sub)) {
        tree.partial = true;
        continue;
      }
      if (p.depth + 1 > kMaxDepth || tree.keys.size() + pending.size() >= kMaxKeys) {
        tree.partial = true;
        continue;
      }
      HKEY child = nullptr;
      const LONG rc = RegOpenKeyEx(p.key, sub.c_str(), 0, KEY_READ, &child);
      Check(rc == ERROR_SUCCESS, "RegOpenKeyEx of an enumerated sub-key", rc);
      pending.push_back({child, p.path.empty() ? sub : p.path + '\\' + sub, p.depth + 1});
    }
    tree.keys[p.path] = std::move(copy);
    if (p.key != HKEY_LOCAL_MACHINE) RegCloseKey(p.key);
  }
  return tree;
}

bool IsSetName(const std::string& name) {
  return name.size() == std::strlen(kSetName) && strncasecmp(name.c_str(), kSetName, name.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  static const bool once = [] { return setenv("WINREG_DIR", fuzz::ScratchFolder().c_str(), 1) == 0; }();
  (void)once;
  const std::string hive = fuzz::WriteScratch(data, size, "HKEY_LOCAL_MACHINE.reg");

  HKEY root = nullptr;
  const LONG opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root);
  if (opened != ERROR_SUCCESS) {
    Check(opened == ERROR_INVALID_DATA, "RegOpenKeyEx of the hive's root", opened);
    app::LoadSettings();
    const LONG rc = RegSetValueEx(HKEY_LOCAL_MACHINE, kSetName, 0, REG_DWORD, kSetData.data(), 4);
    Check(rc == ERROR_INVALID_DATA, "RegSetValueEx on a damaged hive", rc);
    HKEY created = nullptr;
    const LONG crc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &created, nullptr);
    Check(crc == ERROR_INVALID_DATA && !created, "RegCreateKeyEx on a damaged hive", crc);
    if (ReadBytes(hive) != std::vector<BYTE>(data, data + size)) fuzz::Fault("a damaged hive file was changed");
    return 0;
  }
  RegCloseKey(root);

  Tree before = ReadTree();
  app::LoadSettings();
  LONG rc;
  {
    // Two changes in a group: the file is written once, with the last.
    RegChangeGroup group(HKEY_LOCAL_MACHINE);
    const std::vector<BYTE> first = {2, 0, 0, 0};
    rc = RegSetValueEx(HKEY_LOCAL_MACHINE, kSetName, 0, REG_DWORD, first.data(), 4);
    Check(rc == ERROR_SUCCESS, "RegSetValueEx in a group on a sound hive", rc);
    rc = RegSetValueEx(HKEY_LOCAL_MACHINE, kSetName, 0, REG_DWORD, kSetData.data(), 4);
    Check(rc == ERROR_SUCCESS, "RegSetValueEx on a sound hive", rc);
    rc = group.Commit();
    Check(rc == ERROR_SUCCESS, "RegChangeGroup::Commit on a sound hive", rc);
  }

  // The same file on a new inode: the store reads it again.
  const std::vector<BYTE> written = ReadBytes(hive);
  fuzz::WriteInput(hive, written.data(), written.size());
  Tree after = ReadTree();
  if (before.partial || after.partial) return 0;

  std::vector<ValueCopy>& rootValues = before.keys[std::string()].values;
  bool replaced = false;
  for (ValueCopy& v : rootValues) {
    if (IsSetName(v.name)) {
      v.type = REG_DWORD;
      v.data = kSetData;
      replaced = true;
    }
  }
  if (!replaced) rootValues.push_back(ValueCopy{kSetName, REG_DWORD, kSetData});
  if (before.keys != after.keys) {
    for (const auto& [path, key] : before.keys) {
      auto it = after.keys.find(path);
      if (it == after.keys.end()) fuzz::Fault("key lost on the way through the file: " + path);
      if (!(it->second == key)) fuzz::Fault("key changed on the way through the file: " + path);
    }
    fuzz::Fault("keys added on the way through the file");
  }
  return 0;
}
