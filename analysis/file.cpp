#include "analysis/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/regularfile.h"

namespace analysis {

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  Close();
  struct stat st {};
  fd_ = platform::OpenRegularFile(path, &st);  // a folder, FIFO or device is refused
  if (fd_ < 0) return false;
  size_ = st.st_size;
  modified_ = st.st_mtim.tv_sec;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t InputFile::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  if (fd_ < 0 || offset < 0) return 0;
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace analysis
