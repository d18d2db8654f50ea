#pragma once
// Fixed-width, zero-terminated text fields of the packed records.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// Length of the longest prefix of src that fits in max bytes without splitting
// a UTF-8 sequence.
inline std::size_t Utf8CutLength(std::string_view src, std::size_t max) {
  if (src.size() <= max) return src.size();
  std::size_t n = max;
  // Step back over continuation bytes (10xxxxxx) to the start of the sequence
  // that would be split.
  while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Copies src into a field of width bytes: cut at a character boundary to
// width - 1 bytes, always zero-terminated. The bytes after the terminator are
// zeroed so that a record stays byte-for-byte reproducible.
inline void SetText(char* field, std::size_t width, std::string_view src) {
  if (width == 0) return;
  const std::size_t n = Utf8CutLength(src, width - 1);
  std::memcpy(field, src.data(), n);
  std::memset(field + n, 0, width - n);
}

template <std::size_t N>
inline void SetText(char (&field)[N], std::string_view src) {
  SetText(field, N, src);
}

// Reads a field that may lack its terminator (bytes from a file).
template <std::size_t N>
inline std::string_view GetText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

}  // namespace platform
