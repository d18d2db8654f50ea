#include "analysis/window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace analysis {

ReadWindow::ReadWindow(const ByteSource& source, std::size_t capacity)
    : source_(source), capacity_(capacity), data_(new (std::nothrow) uint8_t[capacity]) {}

std::size_t ReadWindow::Load(int64_t offset) {
  if (!data_) return 0;
  const std::size_t got = source_.ReadAt(offset, data_.get(), capacity_);
  if (got == 0) return 0;
  start_ = offset;
  count_ = got;
  return got;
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
