#include "shimwarden/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>

#include "platform/desktop/autostart.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/mutex.h"
#include "platform/store/registry.h"
#include "shimwarden/log.h"

namespace shimwarden {

using namespace platform;

namespace {

constexpr char kInstalledPluginsKey[] = "Software\\Brindle Computer, Inc.\\Plumeview\\Installed Plugins";
constexpr char kPlumeviewKey[] = "Software\\Brindle Computer, Inc.\\Plumeview";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "Plumeview Plugin Install";
constexpr char kDefaultMutexName[] = "PlumekitDeferredPluginUpdateMutex";
constexpr char kShimPattern[] = "nppvplugin*.dll";
constexpr char kAutostartId[] = "shimwarden";

constexpr REGSAM kKeyAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr DWORD kMutexWaitMs = 10000;
constexpr DWORD kRetryPauseMs = 40000;
constexpr long kRetrySeconds = 40;
constexpr long kMaxRetries = 100;  // the 101st attempt is the last
constexpr LONG kOutOfMemory = -108;

// The text of value data: up to its first zero byte or the end of the data.
std::string TextOf(const BYTE* data, DWORD size) {
  const char* p = reinterpret_cast<const char*>(data);
  return std::string(p, strnlen(p, size));
}

// Reads a value of any size as a text.
LONG ReadRegistryText(HKEY key, const char* name, std::string* text) {
  DWORD size = 0;
  LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<BYTE> data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  rc = RegQueryValueEx(key, name, nullptr, nullptr, data.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  try {
    *text = TextOf(data.data(), size);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return ERROR_SUCCESS;
}

// Reads a text value into a buffer of capacity bytes. A text that fills the
// buffer without its terminating zero does not fit (ERROR_MORE_DATA).
LONG ReadFixedText(HKEY key, const char* name, DWORD capacity, std::string* text) {
  std::vector<BYTE> buf(capacity);
  DWORD size = capacity;
  const LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, buf.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (size == capacity && std::memchr(buf.data(), 0, size) == nullptr) return ERROR_MORE_DATA;
  *text = TextOf(buf.data(), size);
  return ERROR_SUCCESS;
}

LONG WriteText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

LONG AppendListEntry(std::string& list, const std::string& text) {
  try {
    if (!list.empty()) list += "||";
    list += text;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return ERROR_SUCCESS;
}

// Records in the Deferred list that the install of a folder is over: an
// installed folder leaves the list, a folder that failed stays in it once
// (its first place; added when missing). The list stays in the registry
// until every folder is done, so that a run that is killed leaves the rest
// of the work for the next one. Folders are compared whole: "/a" is not in
// "/ab", and a folder whose path begins another one's keeps its place. An
// empty list is removed.
void SettleDeferredPath(HKEY key, const std::string& path, bool installed) {
  std::string list;
  const bool read = ReadRegistryText(key, "Deferred", &list) == ERROR_SUCCESS;
  if (!read && installed) return;
  std::string rest;
  bool kept = false;
  for (const std::string& piece : SplitDeferredList(list)) {
    if (piece == path) {
      if (installed || kept) continue;
      kept = true;
    }
    if (AppendListEntry(rest, piece) != ERROR_SUCCESS) return;
  }
  if (!installed && !kept && AppendListEntry(rest, path) != ERROR_SUCCESS) return;
  if (rest.empty())
    RegDeleteValue(key, "Deferred");
  else if (rest != list)
    WriteText(key, "Deferred", rest);
}

// folder + "/" + name, when it fits a path buffer of MAX_PATH bytes.
bool JoinPath(const std::string& folder, const std::string& name, std::string* out) {
  if (folder.size() + 1 + name.size() >= MAX_PATH) return false;
  *out = folder + "/" + name;
  return true;
}

// What a shim search does with a name that is neither a folder nor a regular
// file: pass it on (it can be deleted like a file), skip it (a FIFO, a device,
// a link to one), or skip it with a log line (a FIFO, a device or any link:
// what is copied is never read through a link, so a link planted among the
// player's shims cannot copy the file it points to).
enum class Special { kPass, kSkip, kReport };

bool IsSpecialFile(const std::string& path, Special special) {
  struct stat st;
  const int rc = special == Special::kReport ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  return rc == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The pieces of a Deferred list that name folders: absolute paths. A relative
// piece would be taken from the working folder, whatever it is; it is
// logged and left out.
std::vector<std::string> DeferredFolders(const std::string& list, bool log) {
  std::vector<std::string> folders;
  for (const std::string& piece : SplitDeferredList(list)) {
    if (piece[0] == '/')
      folders.push_back(piece);
    else if (log)
      LogLine("  leaving out \"%s\": not an absolute path", piece.c_str());
  }
  return folders;
}

// Calls visit with the file name of each shim of folder (folders that match
// are skipped) until visit returns false. false when the search pattern does
// not fit a path buffer; a folder that does not exist holds no shims.
bool ForEachShim(const std::string& folder, const std::function<bool(const std::string&)>& visit,
                 Special special = Special::kPass) {
  std::string pattern;
  if (!JoinPath(folder, kShimPattern, &pattern)) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (special != Special::kPass) {
      const std::string full = folder + "/" + data.cFileName;
      if (IsSpecialFile(full, special)) {
        if (special == Special::kReport) LogLine("    skipping \"%s\": not a regular file", full.c_str());
        continue;
      }
    }
    if (!visit(data.cFileName)) break;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}

class DeferredInstall {
 public:
  explicit DeferredInstall(bool retryMode) : retry_(retryMode) {}

  void Run() {
    if (StartUp()) AttemptLoop();
    EndOfRun();
  }

 private:
  enum class Next { kNextPass, kEndOfAttempt, kEndOfRun };

  bool StartUp() {
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstalledPluginsKey, 0, kKeyAccess, &installedPlugins_);
    if (rc != ERROR_SUCCESS) {
      installedPlugins_ = nullptr;
      LogLine("ERROR: RegOpenKeyEx(HKEY_LOCAL_MACHINE, \"%s\") returned %ld", kInstalledPluginsKey, long{rc});
      return false;
    }
    std::string mutexName;
    if (ReadFixedText(installedPlugins_, "DeferredMutexName", MAX_PATH, &mutexName) != ERROR_SUCCESS) {
      mutexName = kDefaultMutexName;
      rc = WriteText(installedPlugins_, "DeferredMutexName", mutexName);
      if (rc != ERROR_SUCCESS) {
        LogLine("ERROR: RegSetValueEx(\"DeferredMutexName\", \"%s\") returned %ld", mutexName.c_str(), long{rc});
        return false;
      }
    }
    mutex_ = CreateMutexA(nullptr, false, mutexName.c_str());
    if (!mutex_) {
      LogLine("ERROR: CreateMutex(\"%s\") returned %ld", mutexName.c_str(), 0L);
      return false;
    }
    // Register for the next log-on; failures here are not logged.
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr,
                         &run_, nullptr) == ERROR_SUCCESS) {
        if (WriteText(run_, kRunValue, self) == ERROR_SUCCESS) WriteAutostartEntry(kAutostartId, kRunValue, self);
      } else {
        run_ = nullptr;
      }
    }
    counter_ = 0;
    return true;
  }

  void AttemptLoop() {
    for (;;) {
      success_ = true;
      const Next next = Attempt();
      if (next == Next::kEndOfRun) return;
      if (next == Next::kNextPass) continue;
      // End of the attempt.
      if (success_ || !retry_) {
        Finish();
        return;
      }
      LogLine("Plug-in install failed, will try again in %ld seconds", kRetrySeconds);
    }
  }

  bool WaitForMutex() {
    const DWORD rc = WaitForSingleObject(mutex_, kMutexWaitMs);
    return rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  }

  Next Attempt() {
    if (!retry_ && counter_ > 0) return Next::kEndOfAttempt;
    if (retry_ && counter_ > 0) {
      CloseLog();
      Sleep(kRetryPauseMs);
      OpenLog();
    }
    lockHeld_ = WaitForMutex();
    if (!lockHeld_) LogLine("ERROR: unable to aquire mutex for deleting, continuing");

    BYTE pending[4];
    DWORD size = sizeof pending;
    LONG rc = RegQueryValueEx(installedPlugins_, "PendingInstall", nullptr, nullptr, pending, &size);
    if (rc != ERROR_SUCCESS) {
      LogLine("Nothing to install: RegQueryValueEx(hInstalledPluginsKey, \"PendingInstall\"...) returned %ld",
              long{rc});
      return Next::kEndOfAttempt;
    }

    ++counter_;
    pendingSeen_ = true;
    LogLine("\nBeginning install attempt %ld", counter_);
    if (counter_ > kMaxRetries) {
      retry_ = false;
      LogLine("ERROR: too many retries, won't bother trying again.");
    }

    list_.reset();
    std::string text;
    rc = ReadRegistryText(installedPlugins_, "Deferred", &text);
    if (rc != ERROR_SUCCESS) {
      LogLine("Nothing to install: RegQueryValueEx(hInstalledPluginsKey, \"Deferred\", NULL, NULL, \"%s\") "
              "returned %ld",
              "(null)", long{rc});
      return Next::kEndOfAttempt;
    }
    list_ = text;
    LogLine("Deferred path(s): \"%s\"...", list_->c_str());

    if (lockHeld_) {
      ReleaseMutex(mutex_);
      lockHeld_ = false;
    }

    // Check phase: a shim that another process has open, mapped or locked
    // is in use, and the attempt waits for it. One that cannot be opened for
    // another cause (a read-only shim, a dangling link) is not in use: that
    // cause is logged and its folder stays deferred.
    blocked_.clear();
    for (const std::string& folder : DeferredFolders(*list_, true)) {
      std::string busy;
      ForEachShim(folder, [&](const std::string& name) {
        std::string full;
        if (!JoinPath(folder, name, &full)) return true;  // refused in the install phase
        HANDLE file = CreateFileA(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
          const long error = static_cast<long>(GetLastError());
          if (error == ERROR_SHARING_VIOLATION) {
            busy = full;
          } else {
            LogLine("  unable to open existing shim \"%s\" (GetLastError() returned %ld), deferring \"%s\"",
                    full.c_str(), error, folder.c_str());
            blocked_.insert(folder);
          }
          return false;
        }
        CloseHandle(file);
        return true;
      }, Special::kSkip);
      if (!busy.empty()) {
        LogLine("  unable to delete existing shim \"%s\", deferring for %ld seconds...", busy.c_str(),
                kRetrySeconds);
        return Next::kNextPass;
      }
    }

    lockHeld_ = WaitForMutex();
    if (!lockHeld_) LogLine("ERROR: unable to aquire mutex for installing, continuing");
    return Install();
  }

  Next Install() {
    if (plumeview_) RegCloseKey(plumeview_);  // opened again by each attempt
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPlumeviewKey, 0, kKeyAccess, &plumeview_);
    if (rc != ERROR_SUCCESS) {
      plumeview_ = nullptr;
      LogLine("ERROR: RegOpenKeyEx(HKEY_LOCAL_MACHINE, \"%s\") returned %ld", kPlumeviewKey, long{rc});
      return Next::kEndOfRun;
    }
    std::string installDir;
    rc = ReadFixedText(plumeview_, "InstallDir", MAX_PATH, &installDir);
    std::string master;
    std::string pattern;
    // The Plugins folder and its search pattern must fit their buffers, or
    // the old shims would be deleted with nothing to copy.
    if (rc == ERROR_SUCCESS &&
        (!JoinPath(installDir, "Plugins", &master) || !JoinPath(master, kShimPattern, &pattern)))
      rc = ERROR_FILENAME_EXCED_RANGE;
    if (rc != ERROR_SUCCESS) {
      LogLine("ERROR: RegQueryValueEx(hPlumeviewKey, \"InstallDir\") returned %ld", long{rc});
      return Next::kEndOfRun;
    }
    LogLine("Master shim path is \"%s\"", master.c_str());

    list_.reset();
    std::string text;
    rc = ReadRegistryText(installedPlugins_, "Deferred", &text);
    if (rc != ERROR_SUCCESS) {
      LogLine("ERROR: RegQueryValueEx(hInstalledPluginsKey, \"Deferred\") returned %ld", long{rc});
      return Next::kEndOfRun;
    }
    list_ = text;

    // Each folder leaves the list once it is installed; the folders that
    // fail stay, and so do those the check phase could not open.
    LogLine("entering delete/install loop...");

    for (const std::string& piece : SplitDeferredList(*list_))
      if (piece[0] != '/') SettleDeferredPath(installedPlugins_, piece, true);  // left out for good
    for (const std::string& folder : DeferredFolders(*list_, false)) {
      if (blocked_.count(folder)) {
        success_ = false;
        SettleDeferredPath(installedPlugins_, folder, false);
        continue;
      }
      LogLine("   beginning install for \"%s\"", folder.c_str());
      // What copies of a killed run left behind.
      RemoveStaleCopies(folder);
      const bool installed = ReplaceShims(master, folder);
      if (!installed) success_ = false;
      SettleDeferredPath(installedPlugins_, folder, installed);
    }
    return Next::kEndOfAttempt;
  }

  // A new shim written beside its name, not yet in place.
  struct Staged {
    std::string temp, target, name;
    int lock;
  };

  static void Discard(std::vector<Staged>& staged) {
    for (const Staged& s : staged) {
      ::unlink(s.temp.c_str());
      ::close(s.lock);
    }
    staged.clear();
  }

  // Replaces the folder's shims with the current ones, keeping the folder
  // whole: every current shim is first copied into a temporary file in the
  // folder; only when all are there do they take their names (a rename each,
  // over an old shim of the same name), and then the old shims that no
  // current one replaced are deleted. A copy that fails (a full disk) leaves
  // the old shims as they were. false when the folder stays deferred.
  bool ReplaceShims(const std::string& master, const std::string& folder) {
    std::vector<Staged> staged;
    bool ok = true;
    const auto refuseCopy = [&](long error) {
      LogLine("      unable to copy shim (GetLastError() returned %ld), deferring \"%s\"", error, folder.c_str());
      ok = false;
    };
    ForEachShim(master, [&](const std::string& name) {
      std::string source, target;
      const bool fits = JoinPath(master, name, &source) && JoinPath(folder, name, &target);
      if (!fits) {
        refuseCopy(ERROR_FILENAME_EXCED_RANGE);
        return false;
      }
      LogLine("    copying shim \"%s\"", target.c_str());
      struct stat st;
      Staged s{{}, target, name, -1};
      if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        refuseCopy(ERROR_ACCESS_DENIED);  // a folder holds the name
        return false;
      }
      if (!CopyFileToTemporary(source.c_str(), folder, &s.temp, &s.lock)) {
        refuseCopy(static_cast<long>(GetLastError()));
        return false;
      }
      staged.push_back(std::move(s));
      return true;
    }, Special::kReport);
    if (!ok) {
      Discard(staged);
      return false;
    }
    std::set<std::string> current;
    for (std::size_t i = 0; i < staged.size(); ++i) {
      if (std::rename(staged[i].temp.c_str(), staged[i].target.c_str()) != 0) {
        refuseCopy(static_cast<long>(ErrorFromErrno(errno)));
        std::vector<Staged> rest(staged.begin() + static_cast<std::ptrdiff_t>(i), staged.end());
        Discard(rest);
        for (std::size_t k = 0; k < i; ++k) ::close(staged[k].lock);
        return false;
      }
      current.insert(staged[i].name);
    }
    for (const Staged& s : staged) ::close(s.lock);
    return DeleteOldShims(folder, current);
  }

  // Deletes the shims of folder that are not among the current ones. false
  // when one could not be deleted (the folder is deferred).
  bool DeleteOldShims(const std::string& folder, const std::set<std::string>& current) {
    bool ok = true;
    const auto refuse = [&](long error) {
      LogLine("      unable to delete shim (GetLastError() returned %ld), deferring \"%s\"", error, folder.c_str());
      ok = false;
    };
    const bool searched = ForEachShim(folder, [&](const std::string& name) {
      if (current.count(name)) return true;
      std::string full;
      if (!JoinPath(folder, name, &full)) {
        refuse(ERROR_FILENAME_EXCED_RANGE);
        return false;
      }
      LogLine("    deleting shim \"%s\"", full.c_str());
      if (!DeleteFileA(full.c_str())) {
        const long error = static_cast<long>(GetLastError());
        if (error != ERROR_FILE_NOT_FOUND) {
          refuse(error);
          return false;
        }
      }
      return true;
    });
    if (!searched) refuse(ERROR_FILENAME_EXCED_RANGE);
    return ok;
  }

  // The end of the work, unless folders are still deferred after an attempt:
  // then PendingInstall and the log-on entry stay, so that the next log-on
  // goes on with them.
  void Finish() {
    std::string left;
    if (pendingSeen_ && ReadRegistryText(installedPlugins_, "Deferred", &left) == ERROR_SUCCESS &&
        !SplitDeferredList(left).empty()) {
      LogLine("Plug-in install not finished, left for the next log-on: \"%s\"", left.c_str());
      return;
    }
    if (run_) {
      RegDeleteValue(run_, kRunValue);
      RemoveAutostartEntry(kAutostartId);
      LogLine("Plug-in deferred install finished");
    }
    RegDeleteValue(installedPlugins_, "PendingInstall");
  }

  void EndOfRun() {
    list_.reset();
    if (run_) RegCloseKey(run_);
    if (installedPlugins_) RegCloseKey(installedPlugins_);
    if (plumeview_) RegCloseKey(plumeview_);
    if (mutex_) {
      if (lockHeld_) ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
    CloseLog();
  }

  bool retry_;
  bool pendingSeen_ = false;  // an attempt found work pending
  std::set<std::string> blocked_;  // folders with a shim that cannot be opened, not in use
  long counter_ = 0;
  bool success_ = true;
  bool lockHeld_ = false;
  std::optional<std::string> list_;  // the list text last read
  HKEY installedPlugins_ = nullptr;
  HKEY plumeview_ = nullptr;
  HKEY run_ = nullptr;
  HANDLE mutex_ = nullptr;
};

}  // namespace

std::vector<std::string> SplitDeferredList(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

int RunDeferredInstall(bool retryMode) {
  OpenLog();
  LogLine("\n\nDeferred plug-in installer starting up");
  DeferredInstall(retryMode).Run();
  return 0;
}

}  // namespace shimwarden
