#include "platform/win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/system/newfile.h"
#include "platform/system/paths.h"
#include "platform/system/regularfile.h"

namespace platform {
namespace {

struct FileObject final : KernelObject {
  int fd = -1;
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
};

struct FindObject final : KernelObject {
  std::string folder;
  std::vector<std::string> names;
  std::size_t next = 0;
};

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// Refuses what an ANSI call could not take: no name, or MAX_PATH bytes or more.
bool PathUsable(const char* path) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  if (std::strlen(path) >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows tells a missing file (2) from a missing folder (3).
DWORD MissingError(const std::string& path) {
  return IsFolder(FolderOf(path)) ? static_cast<DWORD>(ERROR_FILE_NOT_FOUND) : static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
}

DWORD OpenError(int err, const std::string& path) {
  return err == ENOENT ? MissingError(path) : ErrorFromErrno(err);
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Windows wildcards: '*' any run, '?' one character; letters without case.
bool WildMatch(const char* p, const char* s) {
  const char* starP = nullptr;
  const char* starS = nullptr;
  while (*s) {
    if (*p == '*') {
      starP = ++p;
      starS = s;
    } else if (*p == '?' || (*p && UpperAscii(*p) == UpperAscii(*s))) {
      ++p;
      ++s;
    } else if (starP) {
      p = starP;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

std::string UpperName(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = UpperAscii(c);
  return out;
}

FILETIME ToFileTime(const timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  const std::uint64_t t = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                          static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

void FillFindData(const FindObject& f, const std::string& name, WIN32_FIND_DATAA* data) {
  *data = WIN32_FIND_DATAA();
  const std::string full = f.folder + "/" + name;
  struct stat st;
  if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) st = {};
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  data->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // Linux names have at most NAME_MAX (255) bytes; cut anyway.
  const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::memcpy(data->cFileName, name.data(), n);
  data->cFileName[n] = '\0';
}

bool IsPid(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// "08:01" (hexadecimal major:minor) as in /proc/*/maps and /proc/locks.
bool ParseDevice(const std::string& text, unsigned* major, unsigned* minor) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  *major = static_cast<unsigned>(std::strtoul(text.c_str(), &end, 16));
  if (end != text.c_str() + colon) return false;
  *minor = static_cast<unsigned>(std::strtoul(text.c_str() + colon + 1, &end, 16));
  return *end == '\0';
}

bool MapsHold(const std::string& mapsFile, const struct stat& target, const std::string& realPath) {
  std::ifstream in(mapsFile);
  std::string line;
  while (std::getline(in, line)) {
    // start-end perms offset dev inode [path]
    std::istringstream fields(line);
    std::string range, perms, offset, dev;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> dev >> inode) || inode == 0) continue;
    unsigned major = 0, minor = 0;
    if (ParseDevice(dev, &major, &minor) && inode == target.st_ino && major == ::major(target.st_dev) &&
        minor == ::minor(target.st_dev))
      return true;
    // Stacked file systems show the inode of the file below; the path tells.
    std::string path;
    std::getline(fields >> std::ws, path);
    if (!realPath.empty() && path == realPath) return true;
  }
  return false;
}

bool OpenedBy(const std::string& pidFolder, const struct stat& target) {
  const std::string fdFolder = pidFolder + "/fd";
  DIR* d = ::opendir(fdFolder.c_str());
  if (!d) return false;  // gone, or another user's process
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

constexpr char kCopyPrefix[] = ".copy-";
constexpr char kCopySuffix[] = ".tmp";

bool IsCopyTemporary(const std::string& name) {
  const std::size_t pre = sizeof kCopyPrefix - 1, suf = sizeof kCopySuffix - 1;
  return name.size() > pre + suf && name.compare(0, pre, kCopyPrefix) == 0 &&
         name.compare(name.size() - suf, suf, kCopySuffix) == 0;
}

// A new temporary file for a copy into folder, locked (exclusive flock) so
// that RemoveStaleCopies leaves it alone; -1 with errno set on failure.
int CreateCopyTemporary(const std::string& folder, std::string* path) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = folder + "/" + kCopyPrefix + "XXXXXX" + kCopySuffix;
    const int fd = ::mkostemps(name.data(), static_cast<int>(sizeof kCopySuffix - 1), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat mine, there;
    // Between the creation and the lock a remover may have taken the file
    // for a stale one: then it is no longer there, and a new one is made.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &there) == 0 &&
        mine.st_ino == there.st_ino && mine.st_dev == there.st_dev) {
      *path = name;
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool CopyBytes(int in, int out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
  }
}

// The bytes of in into out, with the source's mode and times, on disk.
bool CopyWhole(int in, int out, const struct stat& src) {
  const timespec times[2] = {src.st_atim, src.st_mtim};
  return CopyBytes(in, out) && ::fchmod(out, src.st_mode & 07777) == 0 && ::futimens(out, times) == 0 &&
         ::fsync(out) == 0;
}

}  // namespace

bool FileLockedByOtherProcess(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  std::ifstream in("/proc/locks");
  std::string line;
  const long self = static_cast<long>(::getpid());
  while (std::getline(in, line)) {
    // id: class mode access pid major:minor:inode start end
    // Waiting requests are marked "->" and hold nothing.
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> id >> kind >> mode >> access >> pid >> where)) continue;
    const std::size_t last = where.rfind(':');
    if (last == std::string::npos) continue;
    unsigned major = 0, minor = 0;
    if (!ParseDevice(where.substr(0, last), &major, &minor)) continue;
    const unsigned long long inode = std::strtoull(where.c_str() + last + 1, nullptr, 10);
    if (inode == target.st_ino && major == ::major(target.st_dev) && minor == ::minor(target.st_dev) && pid != self)
      return true;
  }
  return false;
}

bool FileInUseByOtherProcess(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  char* resolved = ::realpath(path.c_str(), nullptr);
  const std::string realPath = resolved ? resolved : "";
  std::free(resolved);
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (proc) {
    bool found = false;
    while (const dirent* e = ::readdir(proc)) {
      if (!IsPid(e->d_name) || self == e->d_name) continue;
      const std::string folder = std::string("/proc/") + e->d_name;
      if (OpenedBy(folder, target) || MapsHold(folder + "/maps", target, realPath)) {
        found = true;
        break;
      }
    }
    ::closedir(proc);
    if (found) return true;
  }
  return FileLockedByOtherProcess(path);
}

HANDLE CreateFileA(const char* lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, const void*,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
  if (!PathUsable(lpFileName)) return INVALID_HANDLE_VALUE;
  if (dwCreationDisposition != OPEN_EXISTING) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = dwDesiredAccess & GENERIC_READ;
  const bool write = dwDesiredAccess & GENERIC_WRITE;
  const int flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  const int fd = ::open(lpFileName, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Fail(OpenError(errno, lpFileName));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool exclusive = (dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) != (FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (exclusive && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || FileInUseByOtherProcess(lpFileName))) {
    ::close(fd);
    Fail(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new FileObject;
  file->fd = fd;
  SetLastError(ERROR_SUCCESS);
  return file;
}

bool DeleteFileA(const char* lpFileName) {
  if (!PathUsable(lpFileName)) return false;
  struct stat st;
  if (::lstat(lpFileName, &st) != 0) return Fail(OpenError(errno, lpFileName));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(lpFileName) != 0) return Fail(OpenError(errno, lpFileName));
  return true;
}

bool CopyFileA(const char* lpExistingFileName, const char* lpNewFileName, bool bFailIfExists) {
  if (!PathUsable(lpExistingFileName) || !PathUsable(lpNewFileName)) return false;
  const std::string target = lpNewFileName;
  struct stat src;
  const int in = OpenRegularFile(lpExistingFileName, &src);
  if (in < 0) {
    const int err = errno;
    return Fail(err == EISDIR || err == EINVAL ? static_cast<DWORD>(ERROR_ACCESS_DENIED)
                                               : OpenError(err, lpExistingFileName));
  }
  struct stat old;
  if (::stat(lpNewFileName, &old) == 0) {
    if (S_ISDIR(old.st_mode) || bFailIfExists) {
      ::close(in);
      return Fail(S_ISDIR(old.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS);
    }
  } else if (!IsFolder(FolderOf(target))) {
    ::close(in);
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  std::string temp;
  const int out = CreateCopyTemporary(FolderOf(target), &temp);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(ErrorFromErrno(err));
  }
  bool ok = CopyWhole(in, out, src);
  int err = errno;
  ::close(in);
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // link() does not replace an existing name: the fail-if-exists case.
    ok = bFailIfExists ? ::link(temp.c_str(), lpNewFileName) == 0 : ::rename(temp.c_str(), lpNewFileName) == 0;
    if (!ok) err = errno;
  }
  if (!ok || bFailIfExists) ::unlink(temp.c_str());
  if (!ok) return Fail(ErrorFromErrno(err));
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool CopyFileToTemporary(const char* source, const std::string& folder, std::string* temp, int* lock) {
  if (!PathUsable(source) || !PathUsable(folder.c_str())) return false;
  const int in = ::open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  struct stat src {};
  if (in < 0 || ::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    const int err = errno;
    if (in >= 0) ::close(in);
    return Fail(in >= 0 || err == ELOOP ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : OpenError(err, source));
  }
  if (!IsFolder(folder)) {
    ::close(in);
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  const int out = CreateCopyTemporary(folder, temp);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(ErrorFromErrno(err));
  }
  bool ok = CopyWhole(in, out, src);
  const int err = errno;
  ::close(in);
  if (!ok) {
    ::unlink(temp->c_str());
    ::close(out);
    return Fail(ErrorFromErrno(err ? err : EIO));
  }
  *lock = out;
  SetLastError(ERROR_SUCCESS);
  return true;
}

int RemoveStaleCopies(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!IsCopyTemporary(e->d_name)) continue;
    const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st;
    // A copy that is being written holds its file locked.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlinkat(::dirfd(d), e->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

HANDLE FindFirstFileA(const char* lpFileName, WIN32_FIND_DATAA* lpFindFileData) {
  if (!lpFindFileData) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!PathUsable(lpFileName)) return INVALID_HANDLE_VALUE;
  const std::string search = lpFileName;
  const std::size_t slash = search.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : search.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? search : search.substr(slash + 1);
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    const int err = errno;
    Fail(err == ENOENT || err == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindObject;
  find->folder = folder;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (WildMatch(pattern.c_str(), name.c_str())) find->names.push_back(name);
  }
  ::closedir(d);
  if (find->names.empty()) {
    delete find;
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(find->names.begin(), find->names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = UpperName(a), ub = UpperName(b);
    return ua != ub ? ua < ub : a < b;
  });
  FillFindData(*find, find->names[find->next++], lpFindFileData);
  SetLastError(ERROR_SUCCESS);
  return find;
}

bool FindNextFileA(HANDLE hFindFile, WIN32_FIND_DATAA* lpFindFileData) {
  FindObject* find = HandleObject<FindObject>(hFindFile);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER);
  if (find->next >= find->names.size()) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(*find, find->names[find->next++], lpFindFileData);
  return true;
}

bool FindClose(HANDLE hFindFile) {
  if (!HandleObject<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(hFindFile);
}

DWORD GetModuleFileNameA(void* hModule, char* lpFilename, DWORD nSize) {
  if (hModule || !lpFilename || nSize == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
    Fail(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const auto len = static_cast<DWORD>(n);
  if (len + 1 > nSize) {
    std::memcpy(lpFilename, buf, nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, buf, len);
  lpFilename[len] = '\0';
  SetLastError(ERROR_SUCCESS);
  return len;
}

DWORD GetSystemDirectoryA(char* lpBuffer, DWORD uSize) {
  std::string dir = EnvOrEmpty("WINSYSDIR");
  if (dir.empty()) {
    dir = EnvOrEmpty("XDG_STATE_HOME");
    if (dir.empty() || dir.front() != '/') {
      const std::string home = HomeFolder();
      if (home.empty()) {
        Fail(ERROR_PATH_NOT_FOUND);
        return 0;
      }
      dir = home + "/.local/state";
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  (void)MakeFolders(dir);
  const auto len = static_cast<DWORD>(std::min<std::size_t>(dir.size(), 0xFFFFFFF0u));
  if (!lpBuffer || len + 1 > uSize) return len + 1;
  std::memcpy(lpBuffer, dir.data(), len);
  lpBuffer[len] = '\0';
  return len;
}

}  // namespace platform
