#pragma once
// The registry: a typed hierarchical store of keys and values, shaped like the
// Win32 registry calls (UTF-8 texts, the narrow form of every name and value).
//
// Each hive (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER) is one
// text file in the regedit export format, named after the hive
// ("HKEY_LOCAL_MACHINE.reg"), in the folder $WINREG_DIR, by default
// <config home>/winreg. Key and value names compare without regard to case;
// the empty value name is the key's default value; value data is kept as the
// bytes the caller stored.
//
// Every call sees the file as it is now: a hive is re-read when its file
// changed. Every change locks the hive (flock on "<hive>.reg.lock"), re-reads
// it, and replaces the file atomically (WriteFileAtomically: a new file
// "<hive>.reg.tmp.XXXXXX" renamed into place; the ones a killed writer left
// are removed under the lock), so that processes sharing a hive never lose
// each other's changes. Hive and lock files are created with mode 0600. Only
// a regular file is read (ERROR_ACCESS_DENIED for a FIFO, device or folder).
// A hive file that cannot be parsed, or that ends inside a line (it was cut
// short), makes every call on that hive fail with ERROR_INVALID_DATA and is
// never written; RegLastErrorText() names the file, the line and the fault.
//
// The store in layers: platform/store/hivetree.h (a hive's keys and values in
// memory), platform/store/hiveformat.h (the file's text), platform/store/hivefile.h (the
// cache of each hive file, its lock and its atomic replacement), and this
// header, the calls over them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/regtypes.h"
#include "platform/win32/wintypes.h"

namespace platform {

struct RegKeyObject;
using HKEY = RegKeyObject*;
using REGSAM = DWORD;

extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

// Access rights of an opened key. Querying and enumerating values needs
// KEY_QUERY_VALUE, enumerating sub-keys KEY_ENUMERATE_SUB_KEYS, setting and
// deleting values KEY_SET_VALUE, creating sub-keys KEY_CREATE_SUB_KEY;
// otherwise the call fails with ERROR_ACCESS_DENIED.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths are separated by '\'; empty pieces are ignored. Key names may
// not contain line breaks (ERROR_INVALID_NAME). Keys nest at most 512 levels
// below the hive's root: RegCreateKeyEx of a deeper key fails with
// ERROR_INVALID_PARAMETER, and a hive file with a deeper key is damaged. Results are Windows error
// codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or value),
// ERROR_ACCESS_DENIED (missing access right; a hive file or folder that cannot
// be read or written; deleting a key that has sub-keys), ERROR_INVALID_HANDLE,
// ERROR_INVALID_DATA (damaged hive file), ERROR_MORE_DATA (buffer too small;
// the size needed is stored), ERROR_NO_MORE_ITEMS (enumeration index past the
// end), ERROR_KEY_DELETED (the opened key was deleted), ERROR_DISK_FULL,
// ERROR_REGISTRY_IO_FAILED.

// A value that RegKey's readers find but cannot take as the type they read
// (a text reader given a number, a number of other than four bytes).
constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired,
                  HKEY* phkResult);

// Opens the key, creating it and the keys above it when missing.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass,
                    DWORD dwOptions, REGSAM samDesired, const void* lpSecurityAttributes,
                    HKEY* phkResult, DWORD* lpdwDisposition);

LONG RegCloseKey(HKEY hKey);

// lpData null: stores the value's size in *lpcbData. Otherwise copies the
// data when *lpcbData is large enough, else fails with ERROR_MORE_DATA; in
// both cases *lpcbData becomes the value's size. A null or empty name is the
// default value.
LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType,
                     BYTE* lpData, DWORD* lpcbData);

// Stores cbData bytes as they are (a text value's size includes its
// terminating zero, as on Windows).
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType,
                   const BYTE* lpData, DWORD cbData);

LONG RegDeleteValue(HKEY hKey, const char* lpValueName);

// One value of a batch: the sub-key path below the batch's key, the value
// name (empty for the default value), its type and its bytes.
struct RegBatchValue {
  std::string subKey;
  std::string name;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

// Stores a batch of values below hKey in one change of its hive, creating the
// keys that are missing: the hive file is written once, and not at all when
// nothing changes. With keepExisting a value that exists keeps its data,
// whatever it is. *written (when given) is the number of values stored.
// hKey needs KEY_SET_VALUE and KEY_CREATE_SUB_KEY; ERROR_INVALID_NAME for a
// name with a line break (nothing is stored then).
LONG RegSetValueBatch(HKEY hKey, const std::vector<RegBatchValue>& values, bool keepExisting, DWORD* written);

// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);

// Deletes a key with everything below it; a null sub-key deletes what lies
// below hKey and its values but keeps hKey itself.
LONG RegDeleteTree(HKEY hKey, const char* lpSubKey);

// Sub-keys are enumerated in the order of their upper-cased names. Asking for
// the indexes one after the other goes on from the last one (a lookup, not a
// walk from the first) while the hive does not change.
// *lpcchName is the buffer's size in bytes on entry and the name's length
// (without the terminator) on success; ERROR_MORE_DATA when the name and its
// terminator do not fit.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved,
                  char* lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);

// Values are enumerated in the order they were first stored.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                  DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// Counts and the longest sizes (names without terminators, in bytes).
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                     DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                     DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                     DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// A group of changes of one hive, written to its file once: from the first
// change to the end of the group this process holds the hive's lock (other
// processes wait to change it) and the changes of every call on the hive stay
// in memory; Commit (or the end of the group) writes the file, once, and only
// when something changed. A process that ends before the commit leaves the
// file as it was before the group. Groups of one hive nest; the outermost one
// writes.
class RegChangeGroup {
 public:
  explicit RegChangeGroup(HKEY hiveKey);
  ~RegChangeGroup();
  RegChangeGroup(const RegChangeGroup&) = delete;
  RegChangeGroup& operator=(const RegChangeGroup&) = delete;

  // Writes the changes (outermost group only) and gives up the lock; later
  // calls on the hive change the file one by one again. Returns the result
  // of the write.
  LONG Commit();

 private:
  int hive_ = -1;
  LONG rc_ = ERROR_SUCCESS;
};

// One value to store with RegKey::SetValues.
struct RegValue {
  std::string name;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;

  static RegValue Text(std::string name, std::string_view text);  // REG_SZ with its terminator
  static RegValue Dword(std::string name, DWORD value);
};

// Which stored types RegKey::Text takes.
enum class RegTextTypes {
  Any,      // a value of any type, its bytes as they are (the settings are read so)
  Strings,  // REG_SZ and REG_EXPAND_SZ (unexpanded) only
};

// A key of the store as the program uses it: opened or created once, closed
// when the object goes. Readers return nothing for a value that is missing,
// cannot be read or does not fit; writers return the Windows error code.
class RegKey {
 public:
  // The capacity of a read that takes a value of any size.
  static constexpr DWORD kAnySize = 0xFFFFFFFF;

  RegKey() = default;
  ~RegKey();
  RegKey(RegKey&& other) noexcept;
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key; creates it (and the keys above it) when missing.
  LONG Open(HKEY parent, std::string_view path, REGSAM access = KEY_READ);
  LONG Create(HKEY parent, std::string_view path, REGSAM access = KEY_ALL_ACCESS);
  void Close();
  bool IsOpen() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }

  // A text value read into capacity bytes: the text up to its first zero
  // byte; nothing when the value and a terminator do not fit, or when it is
  // of a type that types does not take. A null or empty name is the default
  // value.
  std::optional<std::string> Text(const char* name, DWORD capacity, RegTextTypes types = RegTextTypes::Any) const;
  // The first limit bytes of a value of any type (all of them when it is
  // shorter).
  std::optional<std::vector<BYTE>> Bytes(const char* name, DWORD limit) const;
  // Four bytes of a value, whatever type it was stored with; nothing when
  // there are fewer or more.
  std::optional<DWORD> Dword(const char* name) const;
  bool HasValue(const char* name) const;

  LONG SetText(const char* name, std::string_view text);
  LONG SetDword(const char* name, DWORD value);
  // Stores the values in one change of the hive (one write of its file).
  LONG SetValues(const std::vector<RegValue>& values);
  // Stores values in the sub-keys below this key, creating the keys that are
  // missing, in one change of the hive (see RegSetValueBatch).
  LONG SetValuesBelow(const std::vector<RegBatchValue>& values, bool keepExisting, DWORD* written = nullptr);
  LONG DeleteValue(const char* name);
  // Deletes a sub-key that has no sub-keys of its own.
  LONG DeleteSubKey(const char* path);
  // Deletes a sub-key with everything below it.
  LONG DeleteTree(const char* path);

  // Names of the sub-keys (in enumeration order) and of the values (in the
  // order they were stored); empty when the key cannot be read.
  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;

 private:
  HKEY key_ = nullptr;
};

// Text for the last failed registry call of this thread, for showing to the
// user: for a damaged, unreadable or unwritable hive file its path, the line
// and the fault; otherwise the meaning of the error code. Empty after a call
// that succeeded.
std::string RegLastErrorText();

// Folder of the hive files: $WINREG_DIR, else <config home>/winreg.
std::string RegistryFolder();

// Path of the file that holds the hive of a key, empty for an invalid handle.
std::string RegHiveFile(HKEY hKey);

}  // namespace platform
