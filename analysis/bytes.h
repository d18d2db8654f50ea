#pragma once
// Bounded view over bytes read from a file. Every accessor checks the offset
// against the bytes held: a value that lies (partly) outside reads as 0, a
// sub-view is clamped. Nothing here can read past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace analysis {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
  explicit ByteView(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}

  std::size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

  // True when n bytes starting at off lie inside the view (overflow-safe).
  bool Has(std::size_t off, std::size_t n) const { return off <= size_ && n <= size_ - off; }

  uint8_t U8(std::size_t off) const { return Has(off, 1) ? data_[off] : 0; }
  uint16_t U16LE(std::size_t off) const {
    return Has(off, 2) ? static_cast<uint16_t>(data_[off] | data_[off + 1] << 8) : 0;
  }
  uint32_t U32LE(std::size_t off) const {
    if (!Has(off, 4)) return 0;
    return static_cast<uint32_t>(data_[off]) | static_cast<uint32_t>(data_[off + 1]) << 8 |
           static_cast<uint32_t>(data_[off + 2]) << 16 | static_cast<uint32_t>(data_[off + 3]) << 24;
  }
  uint64_t U64LE(std::size_t off) const {
    return Has(off, 8) ? static_cast<uint64_t>(U32LE(off)) | static_cast<uint64_t>(U32LE(off + 4)) << 32 : 0;
  }
  uint16_t U16BE(std::size_t off) const {
    return Has(off, 2) ? static_cast<uint16_t>(data_[off] << 8 | data_[off + 1]) : 0;
  }
  uint32_t U32BE(std::size_t off) const {
    if (!Has(off, 4)) return 0;
    return static_cast<uint32_t>(data_[off]) << 24 | static_cast<uint32_t>(data_[off + 1]) << 16 |
           static_cast<uint32_t>(data_[off + 2]) << 8 | static_cast<uint32_t>(data_[off + 3]);
  }

  // True when the bytes at off equal tag (compared byte for byte).
  bool Match(std::size_t off, std::string_view tag) const {
    return Has(off, tag.size()) && std::memcmp(data_ + off, tag.data(), tag.size()) == 0;
  }

  // Copies up to n bytes from off into dst, zero-filling what lies outside.
  void Copy(std::size_t off, void* dst, std::size_t n) const {
    std::memset(dst, 0, n);
    if (off >= size_) return;
    const std::size_t avail = size_ - off;
    std::memcpy(dst, data_ + off, n < avail ? n : avail);
  }

  // The bytes from off, at most n of them (clamped to the view).
  ByteView Sub(std::size_t off, std::size_t n = SIZE_MAX) const {
    if (off >= size_) return {};
    const std::size_t avail = size_ - off;
    return ByteView(data_ + off, n < avail ? n : avail);
  }

  std::string_view Text(std::size_t off, std::size_t n) const {
    ByteView s = Sub(off, n);
    return std::string_view(reinterpret_cast<const char*>(s.data_), s.size_);
  }

 private:
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Copies n bytes from src to dst, sixty-four at a time through registers;
// dst may overlap src when it lies before it. The C library copies blocks of
// a few kilobytes and more with the processor's string move, which some
// processors run many times slower when the two buffers lie at nearly the
// same offset within their pages: over a million small files that was a
// fifth of the run. The barrier keeps the compiler from making the loop a
// call of memcpy again (it cannot follow the offset through it).
inline void CopyBytes(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    unsigned char chunk[64];
    std::memcpy(chunk, s + i, sizeof chunk);
    std::memcpy(d + i, chunk, sizeof chunk);
    asm volatile("" : "+r"(i));
  }
  std::memmove(d + i, s + i, n - i);
}

}  // namespace analysis
