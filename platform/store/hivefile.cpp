#include "platform/store/hivefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32/files.h"
#include "platform/store/hiveformat.h"
#include "platform/system/newfile.h"
#include "platform/system/paths.h"
#include "platform/system/regularfile.h"
#include "platform/system/userfiles.h"

namespace platform::hive {
namespace {

Result Succeeded() { return Result{}; }

Result IoFailure(int err, const std::string& what) {
  LONG code = static_cast<LONG>(ErrorFromErrno(err));
  if (code != ERROR_ACCESS_DENIED && code != ERROR_DISK_FULL) code = ERROR_REGISTRY_IO_FAILED;
  return Result{code, what + ": " + std::strerror(err)};
}

bool ReadAll(int fd, std::size_t size, std::vector<BYTE>* out) {
  out->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out->resize(got);
  return true;
}

}  // namespace

bool HiveFile::Identity::operator==(const Identity& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

HiveFile::Identity HiveFile::Identity::Of(const struct stat& st) {
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

HiveFile::HiveFile(std::string_view hiveName) : hiveName_(hiveName) {}

HiveFile::~HiveFile() {
  if (fd_ >= 0) ::close(fd_);
  if (groupLockFd_ >= 0) ::close(groupLockFd_);
}

void HiveFile::Reset(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_ = path;
  id_ = Identity();
  fault_ = Result();
  root_ = Node();
  ++version_;
}

Result HiveFile::Refresh(const std::string& path) {
  // Changes of a group not yet written: the tree is newer than the file,
  // which no other writer can change while the group holds the lock.
  if (groupChanged_) return fault_;
  if (file_ != path) Reset(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      if (fd_ >= 0 || fault_.code) Reset(path);  // the file went away: an empty hive
      return Succeeded();
    }
    return IoFailure(err, "cannot read " + path);
  }
  if (fd_ >= 0 && Identity::Of(st) == id_) return fault_;
  // Only a regular file is read: a FIFO would block the open, a device may
  // never end.
  struct stat fst;
  const int fd = OpenRegularFile(path, &fst);
  if (fd < 0) {
    const int err = errno;
    if (err == EINVAL || err == EISDIR) return Result{ERROR_ACCESS_DENIED, "cannot read " + path + ": not a regular file"};
    return IoFailure(err, "cannot read " + path);
  }
  std::vector<BYTE> bytes;
  Reset(path);
  fd_ = fd;
  id_ = Identity::Of(fst);
  if (static_cast<std::size_t>(fst.st_size) > kMaxHiveFile) {
    fault_ = Result{ERROR_INVALID_DATA, path + ": larger than " + std::to_string(kMaxHiveFile >> 20) + " MiB"};
    return fault_;
  }
  if (!ReadAll(fd, static_cast<std::size_t>(fst.st_size), &bytes)) {
    const int err = errno;
    Reset(path);
    return IoFailure(err, "cannot read " + path);
  }
  std::string error;
  if (!ParseHive(bytes, hiveName_, path, &root_, &error)) {
    root_ = Node();
    fault_ = Result{ERROR_INVALID_DATA, std::move(error)};
    return fault_;
  }
  return Succeeded();
}

// Replaces the file with the tree. Called with the hive locked. A tree that
// did not reach the file does not stay.
Result HiveFile::Write() {
  int fd = -1;
  // A hive file that is a link (a dotfiles folder) stays one: its target is replaced.
  const int err = WriteFileAtomically(EditTarget(file_), SerialiseHive(hiveName_, root_), 0600, &fd);
  if (err != 0) {
    Reset(file_);
    return IoFailure(err, "cannot write " + file_);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    Reset(file_);
    return Succeeded();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  id_ = Identity::Of(st);
  return Succeeded();
}

// Takes the lock of the hive: an exclusive flock on "<path>.lock". Returns
// the lock's descriptor, or -1 with the failure set. Temporary files that a
// killed writer left are removed under the lock: no other writer can be
// writing one then.
int HiveFile::Lock(const std::string& path, Result* result) {
  const std::string folder = FolderOf(path);
  if (!MakeFolders(folder)) {
    *result = IoFailure(errno, "cannot create " + folder);
    return -1;
  }
  const std::string lockName = path + ".lock";
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int lockFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  int err = errno;
  // A lock file that may not be written still takes a flock. When there is
  // none, the folder may not be written: that is the cause to report, not
  // that the file is missing.
  if (lockFd < 0 && err == EACCES) {
    lockFd = ::open(lockName.c_str(), O_RDONLY | kFlags);
    if (lockFd < 0 && errno != ENOENT) err = errno;
  }
  struct stat st;
  if (lockFd >= 0 && (::fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(lockFd);
    lockFd = -1;
    err = EACCES;
  }
  if (lockFd < 0 && err == ELOOP) err = EACCES;  // a link in the lock's place
  if (lockFd < 0) {
    *result = IoFailure(err, "cannot lock " + path);
    return -1;
  }
  int locked;
  while ((locked = ::flock(lockFd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    err = errno;
    ::close(lockFd);
    *result = IoFailure(err, "cannot lock " + path);
    return -1;
  }
  RemoveStaleTemporaries(path);
  if (const std::string target = EditTarget(path); target != path) RemoveStaleTemporaries(target);
  *result = Succeeded();
  return lockFd;
}

Result HiveFile::EndGroup() {
  if (groupDepth_ > 0 && --groupDepth_ > 0) return Succeeded();
  Result result;
  if (groupChanged_) {
    groupChanged_ = false;
    result = Write();
  }
  if (groupLockFd_ >= 0) ::close(groupLockFd_);
  groupLockFd_ = -1;
  return result;
}

Result HiveFile::Change(const std::string& path, const std::function<LONG(Node& root, bool* changed)>& change) {
  const bool grouped = groupDepth_ > 0;
  int lockFd = -1;
  if (!grouped || groupLockFd_ < 0) {
    Result locked;
    lockFd = Lock(path, &locked);
    if (lockFd < 0) return locked;
    // A group keeps the lock from its first change to its end.
    if (grouped) {
      groupLockFd_ = lockFd;
      lockFd = -1;
    }
  }
  Result result = Refresh(path);
  if (result.code == ERROR_SUCCESS) {
    bool changed = false;
    const LONG rc = change(root_, &changed);
    if (changed) ++version_;
    if (rc != ERROR_SUCCESS)
      result = Result{rc, {}};
    else if (changed && grouped)
      groupChanged_ = true;
    else if (changed)
      result = Write();
  }
  if (lockFd >= 0) ::close(lockFd);  // releases the lock
  return result;
}

}  // namespace platform::hive
