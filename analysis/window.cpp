#include "analysis/window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace analysis {

ReadWindow::ReadWindow(const ByteSource& source, std::size_t capacity)
    : source_(source), capacity_(capacity), data_(new (std::nothrow) uint8_t[capacity]) {}

std::size_t ReadWindow::Load(int64_t offset) {
  if (!data_) return 0;
  // What the window holds from offset on is moved to its front, not read
  // again: the MPEG scan's last block mostly overlaps its first in files of
  // less than two blocks, and the AVI scan's blocks overlap by design.
  std::size_t kept = 0;
  if (offset > start_ && offset < End()) {
    kept = static_cast<std::size_t>(End() - offset);
    CopyBytes(data_.get(), data_.get() + (offset - start_), kept);
  }
  const std::size_t got = source_.ReadAt(offset + static_cast<int64_t>(kept), data_.get() + kept, capacity_ - kept);
  if (got == 0 && kept == 0) return 0;
  start_ = offset;
  count_ = kept + got;
  return count_;
}

bool ReadWindow::Slide(int64_t& p, std::size_t keep) {
  const int64_t moved = static_cast<int64_t>(count_ > keep ? count_ - keep : 0);
  if (Load(start_ + moved) == 0) return false;
  p = std::max<int64_t>(p - moved, 0);
  return true;
}

void ReadWindow::PeekAfter(uint8_t* buf, std::size_t n) const {
  std::memset(buf, 0, n);
  source_.ReadAt(End(), buf, n);
}

}  // namespace analysis
