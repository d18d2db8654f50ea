#pragma once
// Integer types, handles and error codes shared by the stand-ins for the
// Windows services (registry, files, mutex). The sizes are those of 32-bit
// Windows: DWORD and LONG are 32 bits wide.
#include <cstdint>
#include <string>

namespace platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
// Calls that return BOOL on Windows return bool here (no TRUE/FALSE
// constants: GLib defines those as macros).

// Buffers of the ANSI calls hold paths of at most MAX_PATH - 1 bytes.
constexpr DWORD MAX_PATH = 260;

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

// Windows error codes ("System Error Codes") used by the stand-ins.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_FILE_EXISTS = 80;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;

// The calling thread's last error, as set by the file and mutex calls.
DWORD GetLastError();
void SetLastError(DWORD code);

// Windows error code for an errno value of a failed file operation.
DWORD ErrorFromErrno(int err);

// The system's text for an error code ("The system cannot find the file
// specified."), as FormatMessage gives it, without the line break.
std::string ErrorText(DWORD code);

// Kernel objects (files, find searches, mutexes) are reached through handles
// that CloseHandle (FindClose for searches) releases.
struct KernelObject {
  KernelObject();
  virtual ~KernelObject();
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
};
using HANDLE = KernelObject*;

// The "invalid handle" of the calls that return one on failure (CreateFileA,
// FindFirstFileA); CreateMutexA returns nullptr instead, as on Windows.
inline HANDLE const INVALID_HANDLE_VALUE = nullptr;

// Releases a handle. false with ERROR_INVALID_HANDLE for a handle that is not
// open (already closed, or never returned by a call).
bool CloseHandle(HANDLE handle);

// The object behind an open handle, or nullptr when the handle is not open.
// T is the kind of object the caller expects.
template <class T>
T* HandleObject(HANDLE handle);

namespace detail {
bool HandleIsOpen(HANDLE handle);
}  // namespace detail

template <class T>
T* HandleObject(HANDLE handle) {
  if (!detail::HandleIsOpen(handle)) return nullptr;
  return dynamic_cast<T*>(handle);
}

}  // namespace platform
