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

const BlockCachedSource::Block* BlockCachedSource::BlockFor(int64_t offset, std::size_t n) const {
  if (offset < 0 || offset >= size_) return nullptr;
  const int64_t block = static_cast<int64_t>(blockSize_);
  const int64_t end = offset + static_cast<int64_t>(std::min<std::size_t>(n, static_cast<std::size_t>(size_ - offset)));
  const auto load = [&](Block& b, int64_t start) -> const Block* {
    if (!b.loaded) {
      b.loaded = true;
      b.start = start;
      b.bytes = ReadBlock(inner_, start, blockSize_);
    }
    return end <= b.start + static_cast<int64_t>(b.bytes.size()) && offset >= b.start ? &b : nullptr;
  };
  if (end <= block) return load(head_, 0);
  if (size_ > block && offset >= size_ - block) return load(tail_, size_ - block);
  return nullptr;
}

std::size_t BlockCachedSource::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  if (const Block* b = BlockFor(offset, n)) {
    const std::size_t from = static_cast<std::size_t>(offset - b->start);
    const std::size_t count = std::min(n, b->bytes.size() - from);
    if (count) std::memcpy(buf, b->bytes.data() + from, count);
    return count;
  }
  return inner_.ReadAt(offset, buf, n);
}

int64_t FileSource::Size() const { return file_.Size(); }

std::size_t FileSource::ReadAt(int64_t offset, void* buf, std::size_t n) const {
  return file_.ReadAt(offset, buf, n);
}

}  // namespace analysis
