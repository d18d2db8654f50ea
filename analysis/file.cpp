#include "analysis/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regularfile.h"

namespace analysis {

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  Close();
  fd_ = platform::OpenRegularFile(path);  // a folder, FIFO or device is refused
  if (fd_ < 0) return false;
  pos_ = 0;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pos_ = 0;
}

int64_t InputFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int64_t InputFile::ModifiedTime() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return st.st_mtim.tv_sec;
}

std::size_t InputFile::Read(void* buf, std::size_t n) {
  if (fd_ < 0) return 0;
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, pos_);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
    pos_ += r;
  }
  return done;
}

bool InputFile::Seek(int64_t pos) {
  const int64_t size = Size();
  if (pos < 0 || size < 0 || pos > size) return false;
  pos_ = pos;
  return true;
}

bool InputFile::SeekFromEnd(int64_t back) {
  const int64_t size = Size();
  if (size < 0 || back < 0 || back > size) return false;
  pos_ = size - back;
  return true;
}

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace analysis
