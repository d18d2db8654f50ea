#pragma once
// Named mutexes shared between processes, shaped like the Win32 calls.
//
// A named mutex is a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is a folder of the user's own, not a link, mode
// 0700, else /tmp/runtime-<uid>, created with mode 0700; when
// that name is taken by another user or by a link, the oldest private folder
// /tmp/runtime-<uid>-XXXXXX, made with mkdtemp when there is none), locked
// with flock. The file name is the mutex name with every byte other
// than A-Z, a-z, 0-9, '_' and '-' written as %XX, followed by ".lock", so a
// name can never reach another folder. As on Windows the owning thread may
// wait again (ownership is counted) and the lock is given up when the
// process ends. A mutex without a name is known to its process only. Names
// whose file name would be too long are cut and completed by a hash.
#include <string>

#include "platform/win32/wintypes.h"

namespace platform {

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// Creates or opens the mutex; nullptr with the last error set on failure
// (the runtime folder or the lock file cannot be made).
HANDLE CreateMutexA(const void* lpMutexAttributes, bool bInitialOwner, const char* lpName);

// Waits until the calling thread owns the mutex or dwMilliseconds pass on the
// current clock: WAIT_OBJECT_0 or WAIT_TIMEOUT; WAIT_FAILED for a handle that
// is not a mutex.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Gives up one count of ownership; false (ERROR_NOT_OWNER) when the calling
// thread does not own the mutex.
bool ReleaseMutex(HANDLE hMutex);

// The user's runtime folder, created when missing: a folder of the user's
// own (not a link, owned by the user, mode 0700); empty when none can be made.
std::string RuntimeFolder();

// Path of the lock file of a named mutex (in RuntimeFolder()).
std::string MutexLockFile(const std::string& name);

}  // namespace platform
