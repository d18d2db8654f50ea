#include "analysis/source.h"

#include <algorithm>
#include <cstring>

#include "analysis/file.h"

namespace analysis {

std::size_t MemorySource::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  const std::size_t count = std::min(n, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(buf, bytes_.data() + offset, count);
  return count;
}

std::vector<uint8_t> ReadBlock(const ByteSource& source, int64_t offset, std::size_t n) {
  const int64_t size = source.Size();
  if (offset < 0 || offset >= size) return {};
  std::vector<uint8_t> block(static_cast<std::size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(n))));
  block.resize(source.ReadAt(offset, block.data(), block.size()));
  return block;
}

int64_t FileSource::Size() const { return file_.Size(); }

std::size_t FileSource::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  return file_.ReadAt(offset, buf, n);
}

}  // namespace analysis
