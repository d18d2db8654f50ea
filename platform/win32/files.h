#pragma once
// File calls shaped like the Win32 ANSI ones, over native paths. Paths of
// MAX_PATH bytes or more are refused with ERROR_FILENAME_EXCED_RANGE, as the
// fixed buffers of the ANSI calls would be. Failures set the last error.
// Also the one atomic replacement of a file that the layer writes.
#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

namespace platform {

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Opens an existing file (only OPEN_EXISTING is supported). A share mode
// without both FILE_SHARE_READ and FILE_SHARE_WRITE asks for the file to
// oneself: the call fails with ERROR_SHARING_VIOLATION while another process
// has the file open or mapped or holds a lock on it, and the handle holds an
// exclusive flock while it is open. Folders are refused (ERROR_ACCESS_DENIED).
// Returns INVALID_HANDLE_VALUE on failure; CloseHandle closes the file.
HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   const void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Deletes a file: ERROR_FILE_NOT_FOUND when it does not exist,
// ERROR_PATH_NOT_FOUND when its folder does not, ERROR_ACCESS_DENIED for a
// folder or when the folder may not be changed.
bool DeleteFileA(const char* lpFileName);

// Copies a file's bytes, permissions and modification time. Only a regular
// file is copied (a folder, FIFO or device fails with ERROR_ACCESS_DENIED; a
// link is followed). The copy is written beside the target, in a file
// ".copy-XXXXXX.tmp" locked while it is written, and renamed over the
// target, so a process that has the old target mapped keeps its old bytes.
// With bFailIfExists an existing target fails with ERROR_FILE_EXISTS.
bool CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, bool bFailIfExists);

// The first half of a copy that replaces several files at once: the bytes,
// permissions and modification time of the regular file at source (opened
// without following a link: a link, folder, FIFO or device fails with
// ERROR_ACCESS_DENIED) written and synced into a new temporary file of
// folder (".copy-XXXXXX.tmp"), which stays locked while *lock is open. The
// caller renames *temp into place (or removes it), then closes *lock. false
// with the last error set and nothing left behind.
bool CopyFileToTemporary(const char* source, const std::string& folder, std::string* temp, int* lock);

// Removes the temporary files of copies into folder that were left by a
// process killed while copying (those no process holds locked). Returns how
// many were removed.
int RemoveStaleCopies(const std::string& folder);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  char cFileName[MAX_PATH] = {};
  char cAlternateFileName[14] = {};
};

// Searches a folder for the names that match the last part of lpFileName
// ('*' any run of characters, '?' one character, letters without regard to
// case, as on Windows). Names come in the order of their upper-cased bytes.
// No match: ERROR_FILE_NOT_FOUND; no such folder: ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData);
// false with ERROR_NO_MORE_FILES after the last name.
bool FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData);
bool FindClose(HANDLE hFindFile);

// Full path of the running program (hModule must be null). Returns its
// length; nSize with ERROR_INSUFFICIENT_BUFFER when it does not fit (the text
// is cut and terminated); 0 on failure.
DWORD GetModuleFileNameA(void* hModule, char* lpFilename, DWORD nSize);

// The system directory: $WINSYSDIR, else the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), created when missing. Returns the
// length copied, or the size needed (with its terminator) when uSize is too
// small, or 0 when there is no such folder.
DWORD GetSystemDirectoryA(char* lpBuffer, DWORD uSize);

// True when a process other than this one has the file open or mapped, or
// holds a lock on it. Processes of other users are seen as far as /proc
// shows them (their locks always, their open files only to root).
bool FileInUseByOtherProcess(const std::string& path);

// Only the locks of /proc/locks.
bool FileLockedByOtherProcess(const std::string& path);

}  // namespace platform
