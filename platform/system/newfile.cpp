#include "platform/system/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/system/paths.h"

namespace platform {
namespace {

// A name beside path that no other writer uses: the process, a counter and
// the clock, tried again should a file of that name exist.
int CreateBeside(const std::string& path, std::string* temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    *temp = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
            std::to_string(static_cast<unsigned long long>(now) % 1000000007ull);
    const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WriteNewFile(const std::string& path, const void* data, std::size_t size) {
  std::string temp;
  const int fd = CreateBeside(path, &temp);
  if (fd < 0) return false;
  int cause = 0;  // the first failure
  bool ok = WriteAll(fd, std::string_view(static_cast<const char*>(data), size));
  if (!ok) cause = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  if (ok) {
    if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
    cause = errno;
  }
  unlink(temp.c_str());
  errno = cause;  // for the caller's message
  return false;
}

NewFileWriter::NewFileWriter(const std::string& path) : path_(path), fd_(CreateBeside(path, &temp_)) {}

NewFileWriter::~NewFileWriter() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(temp_.c_str());
}

bool NewFileWriter::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (!WriteAll(fd_, bytes)) failed_ = true;
  return !failed_;
}

bool NewFileWriter::Commit() {
  if (fd_ < 0) return false;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!failed_ && closed && std::rename(temp_.c_str(), path_.c_str()) == 0) return true;
  unlink(temp_.c_str());
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, int* keepFd) {
  std::string temp = path + ".tmp.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat old;
  const mode_t wanted = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : static_cast<mode_t>(mode);
  if (::fchmod(fd, wanted) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0 ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return err ? err : EIO;
  }
  const int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  if (keepFd)
    *keepFd = fd;
  else
    ::close(fd);
  return 0;
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace platform
