/*
 * Holds each thread's last error, turns errno values into Windows codes and codes into text, and
 * knows which kernel objects are alive. An object enters the live set while it is constructed and
 * leaves it in CloseHandle or, failing that, in its destructor. HandleObject asks HandleIsOpen
 * before it casts, so the set decides whether a handle may be used. One mutex guards the set.
 */
#include "platform/win32/wintypes.h"

#include <cerrno>
#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

// Per thread, so that a failure in one thread cannot replace the code another is about to read.
thread_local DWORD t_lastError = 0;

// Every live kernel object, so that a stale or foreign handle is refused
// instead of being used.
std::mutex& HandlesMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const KernelObject*>& LiveHandles() {
  // Not deleted, so objects destroyed while the process exits can still erase themselves.
  static auto* set = new std::unordered_set<const KernelObject*>;
  return *set;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

// Several errno values share one code, and one without a case, such as EIO, becomes
// ERROR_WRITE_FAULT.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // open with O_NOFOLLOW fails with ELOOP on a link, so CreateMutexA reports a link in place of
    // its lock file this way.
    case ELOOP: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_WRITE_FAULT;
  }
}

std::string ErrorText(DWORD code) {
  // Cast to the signed type of the ERROR_ constants; the default prints the unsigned code, so
  // 0xFFFFFFFF gives "Error 4294967295.".
  switch (static_cast<LONG>(code)) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_NOT_OWNER: return "Attempt to release mutex not owned by caller.";
    case ERROR_REGISTRY_IO_FAILED:
      return "An I/O operation initiated by the registry failed unrecoverably.";
    case ERROR_KEY_DELETED:
      return "Illegal operation attempted on a registry key that has been marked for deletion.";
    default: return "Error " + std::to_string(code) + ".";
  }
}

// Runs before the derived part exists: hand the pointer out only once construction is complete.
KernelObject::KernelObject() {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  LiveHandles().insert(this);
}

// After CloseHandle the erase finds nothing, which does no harm; it matters for objects destroyed
// by another path.
KernelObject::~KernelObject() {
  std::lock_guard<std::mutex> lock(HandlesMutex());
  LiveHandles().erase(this);
}

namespace detail {
// Compares the pointer without following it, so a stale handle can be asked about.
bool HandleIsOpen(HANDLE handle) {
  if (handle == nullptr) return false;
  std::lock_guard<std::mutex> lock(HandlesMutex());
  return LiveHandles().count(handle) != 0;
}
}  // namespace detail

bool CloseHandle(HANDLE handle) {
  {
    // Taken out of the live set first, so that two threads closing the same
    // handle cannot both delete it.
    std::lock_guard<std::mutex> lock(HandlesMutex());
    if (handle == nullptr || LiveHandles().erase(handle) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  // Deleted after the lock is released: the destructor takes the same mutex, which is not
  // recursive, and would deadlock.
  delete handle;
  return true;
}

}  // namespace platform
