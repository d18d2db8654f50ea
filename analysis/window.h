#pragma once
// A block of a byte source held in memory. The AVI tag scan slides it through
// the header region 16 KiB at a time, each block overlapping the last; the
// MPEG scan loads the first block of the file and then the last one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/bytes.h"
#include "analysis/source.h"

namespace analysis {

class ReadWindow {
 public:
  // The buffer is allocated here; Allocated() tells whether that worked.
  ReadWindow(const ByteSource& source, std::size_t capacity);

  bool Allocated() const { return data_ != nullptr; }
  std::size_t Capacity() const { return capacity_; }
  const ByteSource& Source() const { return source_; }

  // Fills the window with up to Capacity() bytes from offset and returns the
  // count; with none there (0) the window keeps what it held. Bytes from
  // offset on that the window already holds are kept, and only the rest is
  // read.
  std::size_t Load(int64_t offset);

  ByteView View() const { return ByteView(data_.get(), count_); }
  const uint8_t* Data() const { return data_.get(); }
  std::size_t Count() const { return count_; }
  // A window filled to its capacity: the source may go on after it.
  bool Full() const { return count_ == capacity_; }
  // Source offset of the window's first byte, and one past its last.
  int64_t Start() const { return start_; }
  int64_t End() const { return start_ + static_cast<int64_t>(count_); }

  // Moves the window on so that it begins `keep` bytes before its end, and p
  // (an offset in the window) with it, to no less than 0. False, with nothing
  // moved, when no byte arrives.
  bool Slide(int64_t& p, std::size_t keep);

  // Copies up to n bytes that follow the window straight from the source,
  // without moving it; zeros where the source ends.
  void PeekAfter(uint8_t* buf, std::size_t n) const;

 private:
  const ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<uint8_t[]> data_;
  std::size_t count_ = 0;
  int64_t start_ = 0;
};

}  // namespace analysis
