/*
 * Provides the Windows registry calls on top of three hive files, with RegKey and RegChangeGroup
 * as wrappers around them. A typical call enters Guarded, which takes the one mutex, checks the
 * handle with Lookup, and then either reads through OpenNode, which first brings the hive up to
 * date with its file, or alters the tree in a callback given to Change. Handles hold a path and
 * not a node, so they outlive a reload of the tree and notice when their key has gone. Fail and
 * Succeed set the calling thread's error text along with the result code.
 */
#include "platform/store/registry.h"

#include <algorithm>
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

#include "platform/store/hivefile.h"
#include "platform/store/hivetree.h"
#include "platform/system/paths.h"

namespace platform {

using hive::HasLineBreak;
using hive::Node;
using hive::Resolve;
using hive::SplitPath;
using hive::Value;

// ---------------------------------------------------------------------------
// Keys and hives

struct RegKeyObject {
  int hive = 0;                   // index into kHiveNames
  std::vector<std::string> path;  // names below the hive root
  // The rights asked for when the handle was opened; calls such as RegQueryValueEx test the bit
  // they need.
  REGSAM access = KEY_ALL_ACCESS;
  // Marks the fixed handles in g_predefined, which are not heap objects and must not be deleted by
  // RegCloseKey.
  bool predefined = false;
  // Where the last RegEnumKeyEx stopped: its index and the sub-key's folded
  // name, valid while the tree keeps the version it had then.
  std::uint64_t enumVersion = 0;
  // Only compared with the node found by the current call, never followed, since the node may have
  // been freed since.
  const void* enumNode = nullptr;
  DWORD enumIndex = 0;
  std::string enumName;
};

namespace {

constexpr const char* kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                      "HKEY_LOCAL_MACHINE"};
constexpr int kHiveCount = 3;

// The order must match kHiveNames, as the first field indexes it. The lists are positional, here
// and in NewHandle, so a field inserted into RegKeyObject has to be added in both places.
RegKeyObject g_predefined[kHiveCount] = {{0, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}},
                                         {1, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}},
                                         {2, {}, KEY_ALL_ACCESS, true, 0, nullptr, 0, {}}};

std::mutex g_mutex;  // guards everything below and the handles
hive::HiveFile g_hives[kHiveCount] = {hive::HiveFile(kHiveNames[0]), hive::HiveFile(kHiveNames[1]),
                                      hive::HiveFile(kHiveNames[2])};
// The open handles made by NewHandle. Lookup searches for the pointer's value here before anything
// reads through it, so a handle that was closed is reported as invalid and not followed.
std::set<const RegKeyObject*> g_handles;
// One text per thread, so a failure in one thread does not replace the message another is about to
// read. This is also why RegLastErrorText needs no lock.
thread_local std::string t_errorText;

LONG Fail(LONG code, std::string text = std::string()) {
  t_errorText = text.empty() ? ErrorText(static_cast<DWORD>(code)) : std::move(text);
  return code;
}

LONG Succeed() {
  t_errorText.clear();
  return ERROR_SUCCESS;
}

// The outcome of a step on a hive file, as the call's result and text.
LONG Report(const hive::Result& r) { return r.code != ERROR_SUCCESS ? Fail(r.code, r.text) : Succeed(); }

std::string HivePath(int hive) { return RegistryFolder() + "/" + kHiveNames[hive] + ".reg"; }

// Brings a hive up to date with its file. Returns the hive's fault (with its
// text set) or ERROR_SUCCESS.
LONG Refresh(int hive) { return Report(g_hives[hive].Refresh(HivePath(hive))); }

// Runs a change on a hive (see HiveFile::Change).
LONG Change(int hive, const std::function<LONG(Node& root, bool* changed)>& change) {
  // The callback returns plain codes and does not call Fail, because Report sets the error text
  // from the result afterwards. It sets *changed when it alters the tree, and does its checks
  // before the first alteration.
  return Report(g_hives[hive].Change(HivePath(hive), change));
}

RegKeyObject* Lookup(HKEY key) {
  if (!key) return nullptr;
  // The predefined handles are not in g_handles, so they are matched by address first.
  for (RegKeyObject& p : g_predefined)
    if (key == &p) return key;
  return g_handles.count(key) ? key : nullptr;
}

// Needs g_mutex held, as it adds to g_handles. The new object belongs to the caller until
// RegCloseKey deletes it.
HKEY NewHandle(int hive, std::vector<std::string> path, REGSAM access) {
  auto* h = new RegKeyObject{hive, std::move(path), access, false, 0, nullptr, 0, {}};
  g_handles.insert(h);
  return h;
}

// Loads the hive of key and finds its node; nullptr with *rc set otherwise.
Node* OpenNode(RegKeyObject* key, LONG* rc) {
  *rc = Refresh(key->hive);
  if (*rc != ERROR_SUCCESS) return nullptr;
  Node* n = Resolve(&g_hives[key->hive].root(), key->path);
  // The hive was read but the path no longer leads anywhere: the key was deleted after the handle
  // was opened. If a key is created at the same path again, the handle works again. The node
  // returned is for use under the lock only.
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
  // The size passed in counts the terminator, the size given back does not. "Fonts" needs *size to
  // be 6; with 5 the call fails and sets *size to 5, so the caller has to add one before trying
  // again. A null buffer takes the same way and so asks for the length.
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
  // The type has been stored by now, even when this check fails. Data without a size is refused
  // because the buffer's room is unknown, while a size without data just asks how many bytes are
  // needed.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(v.data.size());
  if (data) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (need) std::memcpy(data, v.data.data(), need);
  }
  *size = need;
  return ERROR_SUCCESS;
}

// Runs a call's body under the lock and turns failed allocations into ERROR_NOT_ENOUGH_MEMORY;
// other exceptions pass through to the caller. The mutex is not recursive, so a body must not call
// a function that enters Guarded itself, such as RegCloseKey, or the thread would wait for itself.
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

// Trailing slashes are dropped, since HivePath adds its own, but a lone "/" stays: "/srv/reg//"
// becomes "/srv/reg". An unset and an empty WINREG_DIR both lead to the folder below ConfigHome.
std::string RegistryFolder() {
  std::string dir = EnvOrEmpty("WINREG_DIR");
  if (!dir.empty()) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return ConfigHome() + "/winreg";
}

// Gives an empty string for an invalid handle and leaves the thread's error text alone. It takes
// the lock directly because its result is not a LONG.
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
    // A null or empty sub-key gives no pieces, so Resolve returns the key itself and the caller
    // gets a second, independent handle to it.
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
    // The hive file holds one key per line, so a name with a line break could not be read back
    // from it.
    for (const std::string& piece : sub)
      if (HasLineBreak(piece)) return Fail(ERROR_INVALID_NAME);
    // Counts from the hive's root: a handle 510 levels deep can take two more pieces, which makes
    // 512, but not three.
    if (k->path.size() + sub.size() > hive::kMaxKeyDepth) return Fail(ERROR_INVALID_PARAMETER);
    LONG rc;
    Node* n = OpenNode(k, &rc);
    if (!n) return rc;
    bool created = false;
    if (!Resolve(n, sub)) {
      // The right is needed only when something has to be made; a key that exists is opened
      // without it.
      if (!(k->access & KEY_CREATE_SUB_KEY)) return Fail(ERROR_ACCESS_DENIED);
      rc = Change(k->hive, [&](Node& root, bool* changed) -> LONG {
        // The path is looked up again from the root that Change hands over, and n from the first
        // look is not used, because the key may be gone by now.
        Node* base = Resolve(&root, k->path);
        if (!base) return ERROR_KEY_DELETED;
        // Creates each missing level on the way, all within one change. The Child test comes
        // before AddChild, which by itself does not tell whether the key was new.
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
    // Closing a predefined key succeeds and does nothing, so it can be used again afterwards.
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
    // A null name becomes the empty name, which is the key's default value.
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
    // A null pointer with a count of zero is accepted and stores a value without data.
    if (!lpData && cbData) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = NameOrDefault(lpValueName);
    if (HasLineBreak(name)) return Fail(ERROR_INVALID_NAME);
    std::vector<BYTE> data(lpData, lpData + cbData);
    return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* n = Resolve(&root, k->path);
      if (!n) return ERROR_KEY_DELETED;
      const Value* old = n->FindValue(name);
      // Storing what is already there leaves *changed unset, so it does not count as a change.
      if (old && old->type == dwType && old->data == data) return ERROR_SUCCESS;
      // The move empties data, so the callback can do its work only once. The comparison above has
      // to come first for the same reason.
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
      // A value that does not exist fails with ERROR_FILE_NOT_FOUND and leaves the tree as it was.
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
    // Both rights are required from the start, even when every key named in the batch already
    // exists.
    if ((k->access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
      return Fail(ERROR_ACCESS_DENIED);
    std::vector<std::vector<std::string>> paths;
    paths.reserve(values.size());
    // All names are checked before the change begins, so a bad name in the last entry means that
    // none of the entries is stored.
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
      // Entries apply in order and each sees the ones before it. If a new value is listed first as
      // 1 and then as 2, keepExisting leaves 1 and counts one write; without it the value ends as
      // 2 and two writes are counted.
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
    // The count is handed over only after the whole change has succeeded; on failure *written
    // stays at the 0 set at the start.
    if (rc == ERROR_SUCCESS && written) *written = stored;
    return rc;
  });
}

namespace {

// Shared by RegDeleteKey and RegDeleteTree, which call it inside Guarded, so it must not take the
// lock again. With tree set, a null sub-key empties the key but keeps it, while an empty one
// removes the key itself.
LONG DeleteKeyImpl(HKEY hKey, const char* lpSubKey, bool tree) {
  RegKeyObject* k = Lookup(hKey);
  if (!k) return Fail(ERROR_INVALID_HANDLE);
  const std::vector<std::string> full = Join(k->path, SplitPath(NameOrDefault(lpSubKey)));
  const bool keepKey = tree && lpSubKey == nullptr;
  if (full.empty() && !keepKey) return Fail(ERROR_ACCESS_DENIED);  // a hive root stays
  return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
    // Tells a handle whose own key has gone from a sub-key that was not found below it.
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
    // full has at least one piece here, as the empty case was turned away or handled above, so
    // end() - 1 is valid. The parent exists because target was just found below it.
    Node* parent = Resolve(&root, std::vector<std::string>(full.begin(), full.end() - 1));
    // The map is keyed by folded name, so the caller's spelling has to be folded first. Erasing
    // the entry frees the whole subtree; handles still open on it get ERROR_KEY_DELETED from then
    // on.
    parent->subkeys.erase(hive::FoldName(full.back()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegDeleteKey(HKEY hKey, const char* lpSubKey) {
  return Guarded([&]() -> LONG {
    // Without this check a null name would be treated as an empty one, and the key behind the
    // handle would be deleted.
    if (!lpSubKey) return Fail(ERROR_INVALID_PARAMETER);
    return DeleteKeyImpl(hKey, lpSubKey, false);
  });
}

LONG RegDeleteTree(HKEY hKey, const char* lpSubKey) {
  return Guarded([&]() -> LONG { return DeleteKeyImpl(hKey, lpSubKey, true); });
}

// Sub-keys come in the order of their folded names, not in the order they were made. The handle
// remembers where the last call stopped, because a map can only be walked step by step.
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
    const std::uint64_t version = g_hives[k->hive].version();
    // The remembered place counts only for the same node in the same version of the tree, and only
    // for going forward. Walking 1000 sub-keys from the start each time would take 499500 steps in
    // all; going on from the last one takes 999 and a lookup per call.
    if (k->enumNode == n && k->enumVersion == version && dwIndex >= k->enumIndex &&
        (it = n->subkeys.find(k->enumName)) != n->subkeys.end()) {
      std::advance(it, dwIndex - k->enumIndex);
    } else {
      it = n->subkeys.begin();
      std::advance(it, dwIndex);
    }
    // The place is saved before the name is copied, so a caller whose buffer was too small can
    // repeat the same index and land on the same sub-key at once.
    k->enumNode = n;
    k->enumVersion = version;
    k->enumIndex = dwIndex;
    k->enumName = it->first;
    rc = CopyName(it->second->name, lpName, lpcchName);
    if (rc) return Fail(rc);
    // The tree keeps neither class names nor write times, so the class is given as empty and the
    // time as zero.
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
    // Values are numbered in the order they were first stored. Deleting one moves the later ones
    // down by one, so a loop that deletes while it counts up would skip values.
    const Value& v = n->values[dwIndex];
    rc = CopyName(v.name, lpValueName, lpcchValueName);
    // Runs even when the name did not fit, so that one call reports both sizes needed. If both
    // fail, the name's error is the one returned.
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
    // The longest names are counted without a terminator: for "ChFastScan" the result is 10, and a
    // buffer for RegEnumValue needs 11.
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

// ---------------------------------------------------------------------------
// Groups of changes

RegChangeGroup::RegChangeGroup(HKEY hiveKey) {
  // The lock is held only while the group is opened, so other calls can run between here and
  // Commit. hive_ is set after BeginGroup, so a group that failed to open is not ended later.
  rc_ = Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(hiveKey);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    g_hives[k->hive].BeginGroup();
    hive_ = k->hive;
    return Succeed();
  });
}

// Ends a group that is still open but drops the result; call Commit directly where a failure
// matters.
RegChangeGroup::~RegChangeGroup() { Commit(); }

LONG RegChangeGroup::Commit() {
  if (hive_ < 0) return rc_;
  const int hive = hive_;
  // Cleared before the group is ended, so a second Commit or the destructor does not end it twice.
  // Such later calls return rc_, the constructor's result.
  hive_ = -1;
  return Guarded([&]() -> LONG { return Report(g_hives[hive].EndGroup()); });
}

// ---------------------------------------------------------------------------
// Keys as the program uses them

RegValue RegValue::Text(std::string name, std::string_view text) {
  RegValue v{std::move(name), REG_SZ, std::vector<BYTE>(text.begin(), text.end())};
  // The stored data includes the terminator: "English" takes 8 bytes.
  v.data.push_back(0);
  return v;
}

RegValue RegValue::Dword(std::string name, DWORD value) {
  // The lowest byte goes first, whatever the machine's byte order: 0x12345678 is stored as 78 56
  // 34 12. RegKey::Dword puts it together the same way.
  return RegValue{std::move(name), REG_DWORD,
                  {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)}};
}

RegKey::~RegKey() { Close(); }

// The source gives up the handle, so it is closed once and not by both objects.
RegKey::RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without this test, assigning an object to itself would close the handle it is meant to keep.
  if (this != &other) {
    Close();
    key_ = other.key_;
    other.key_ = nullptr;
  }
  return *this;
}

void RegKey::Close() {
  // A successful close goes through Succeed and clears the thread's error text, so read
  // RegLastErrorText before an open RegKey is closed or destroyed.
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

LONG RegKey::Open(HKEY parent, std::string_view path, REGSAM access) {
  // The old key is closed first and stays closed if opening fails. For this reason parent must not
  // be the handle this object owns.
  Close();
  // The view need not end in a terminator, which the call below relies on.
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

namespace {

// Runs read(value) on a value of an opened key, as RegQueryValueEx finds it
// (KEY_QUERY_VALUE needed); false when it cannot be found or read(value)
// fails.
template <class Read>
bool ReadValue(HKEY key, const char* name, Read read) {
  return Guarded([&]() -> LONG {
           RegKeyObject* k = Lookup(key);
           if (!k) return Fail(ERROR_INVALID_HANDLE);
           if (!(k->access & KEY_QUERY_VALUE)) return Fail(ERROR_ACCESS_DENIED);
           LONG rc;
           Node* n = OpenNode(k, &rc);
           if (!n) return rc;
           const Value* v = n->FindValue(NameOrDefault(name));
           if (!v) return Fail(ERROR_FILE_NOT_FOUND);
           // read runs under the lock and gets a reference into the tree, so it must copy what it
           // wants to keep and must not call registry functions.
           rc = read(*v);
           if (rc == ERROR_UNSUPPORTED_TYPE) return Fail(rc, "Data of this type is not supported.");
           return rc ? Fail(rc) : Succeed();
         }) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> RegKey::Text(const char* name, DWORD capacity, RegTextTypes types) const {
  std::optional<std::string> text;
  ReadValue(key_, name, [&](const Value& v) -> LONG {
    if (types == RegTextTypes::Strings && v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    if (v.data.size() > capacity) return ERROR_MORE_DATA;
    const auto* bytes = reinterpret_cast<const char*>(v.data.data());
    // The data may lack a terminator or hold bytes after one; the text ends at the first zero byte
    // or at the end of the data.
    const std::size_t length = strnlen(bytes, v.data.size());
    // With a capacity of 7, seven bytes without a terminator pass the size check above but are
    // refused here; with 8 they are accepted.
    if (length >= capacity) return ERROR_MORE_DATA;  // no room for the terminator
    text.emplace(bytes, length);
    return ERROR_SUCCESS;
  });
  return text;
}

std::optional<std::vector<BYTE>> RegKey::Bytes(const char* name, DWORD limit) const {
  std::optional<std::vector<BYTE>> bytes;
  ReadValue(key_, name, [&](const Value& v) -> LONG {
    // Longer data is cut to limit bytes and not refused, unlike in Text.
    bytes.emplace(v.data.begin(), v.data.begin() + std::min<std::size_t>(v.data.size(), limit));
    return ERROR_SUCCESS;
  });
  return bytes;
}

bool RegKey::HasValue(const char* name) const {
  // False also stands for a failure, such as a missing KEY_QUERY_VALUE right or a hive that could
  // not be read.
  return ReadValue(key_, name, [](const Value&) -> LONG { return ERROR_SUCCESS; });
}

std::optional<DWORD> RegKey::Dword(const char* name) const {
  std::optional<DWORD> number;
  ReadValue(key_, name, [&](const Value& v) -> LONG {
    // Only the size is checked, not the type, so four bytes of REG_BINARY are read as a number
    // too.
    if (v.data.size() > 4) return ERROR_MORE_DATA;
    if (v.data.size() < 4) return ERROR_UNSUPPORTED_TYPE;
    // Each byte is widened to DWORD before the shift; as a plain int, a top byte from 0x80 up
    // would be shifted into the sign bit.
    number = DWORD(v.data[0]) | (DWORD(v.data[1]) << 8) | (DWORD(v.data[2]) << 16) | (DWORD(v.data[3]) << 24);
    return ERROR_SUCCESS;
  });
  return number;
}

LONG RegKey::SetText(const char* name, std::string_view text) { return SetValues({RegValue::Text(name ? name : "", text)}); }

LONG RegKey::SetDword(const char* name, DWORD value) { return SetValues({RegValue::Dword(name ? name : "", value)}); }

LONG RegKey::SetValues(const std::vector<RegValue>& values) {
  return Guarded([&]() -> LONG {
    RegKeyObject* k = Lookup(key_);
    if (!k) return Fail(ERROR_INVALID_HANDLE);
    if (!(k->access & KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    // The names are checked before the change starts, so one bad name keeps the whole list from
    // being stored.
    for (const RegValue& v : values)
      if (HasLineBreak(v.name)) return Fail(ERROR_INVALID_NAME);
    return Change(k->hive, [&](Node& root, bool* changed) -> LONG {
      Node* n = Resolve(&root, k->path);
      if (!n) return ERROR_KEY_DELETED;
      for (const RegValue& v : values) {
        const Value* old = n->FindValue(v.name);
        // Skipping equal values leaves *changed unset when the whole list is already in place.
        if (old && old->type == v.type && old->data == v.data) continue;
        n->SetValue(v.name, v.type, v.data);
        *changed = true;
      }
      return ERROR_SUCCESS;
    });
  });
}

LONG RegKey::SetValuesBelow(const std::vector<RegBatchValue>& values, bool keepExisting, DWORD* written) {
  if (!key_) {
    if (written) *written = 0;
    return ERROR_INVALID_HANDLE;
  }
  return RegSetValueBatch(key_, values, keepExisting, written);
}

LONG RegKey::DeleteValue(const char* name) { return key_ ? RegDeleteValue(key_, name) : ERROR_INVALID_HANDLE; }

LONG RegKey::DeleteSubKey(const char* path) { return key_ ? RegDeleteKey(key_, path) : ERROR_INVALID_HANDLE; }

// A null path empties this key and keeps it. An empty path deletes the key, and the handle then
// reports ERROR_KEY_DELETED.
LONG RegKey::DeleteTree(const char* path) { return key_ ? RegDeleteTree(key_, path) : ERROR_INVALID_HANDLE; }

namespace {

// Names of an opened key's sub-keys or values, listed by list(node, names)
// when the key has the access right.
template <class List>
std::vector<std::string> NamesOf(HKEY key, REGSAM right, List list) {
  // An empty result means either that there are no names or that the call failed; Succeed clears
  // the thread's error text and Fail sets it. The names are copies, so they stay valid after the
  // lock is released.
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
    // The names appear in folded order but with the case they were first stored with.
    for (const auto& [folded, child] : n.subkeys) names.push_back(child->name);
  });
}

std::vector<std::string> RegKey::ValueNames() const {
  return NamesOf(key_, KEY_QUERY_VALUE, [](const Node& n, std::vector<std::string>& names) {
    names.reserve(n.values.size());
    // The names keep the order in which the values were first stored; a default value that is set
    // appears as an empty string.
    for (const Value& v : n.values) names.push_back(v.name);
  });
}

}  // namespace platform
