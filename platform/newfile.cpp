#include "platform/newfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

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

}  // namespace platform
