#include "analysis/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "analysis/bytes.h"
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
  headCount_ = 0;
}

void InputFile::KeepHead() {
  headCount_ = 0;
  if (fd_ < 0) return;
  if (!head_) head_.reset(new (std::nothrow) uint8_t[kHeadBytes]);
  if (head_) headCount_ = ReadAt(0, head_.get(), kHeadBytes);
}

std::size_t InputFile::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  if (fd_ < 0 || offset < 0) return 0;
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  if (static_cast<uint64_t>(offset) < headCount_) {
    done = std::min(n, headCount_ - static_cast<std::size_t>(offset));
    CopyBytes(p, head_.get() + offset, done);
    // A head shorter than asked for ended at the end of the file.
    if (headCount_ < kHeadBytes) return done;
  }
  while (done < n) {
    const std::size_t asked = n - done;
    const ssize_t r = ::pread(fd_, p + done, asked, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
    // A short read that reaches the size the file had when opened is its
    // end: asking again would only be told so.
    if (static_cast<std::size_t>(r) < asked && offset + static_cast<int64_t>(done) >= size_) break;
  }
  return done;
}

std::string SystemErrorText(int err) { return std::strerror(err); }

}  // namespace analysis
