#pragma once
// A media file opened for reading, with 64-bit sizes and offsets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace analysis {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens path for reading; false with errno set on failure.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Size in bytes when it was opened, or -1 when not open.
  int64_t Size() const { return fd_ >= 0 ? size_ : -1; }
  // Last-write time, seconds since 1970 (UTC).
  int64_t ModifiedTime() const { return fd_ >= 0 ? modified_ : 0; }

  // Reads up to n bytes at an absolute offset; the count read (0 outside the
  // file or on error).
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const;

  // Reads the first kHeadBytes of the file (fewer when it is shorter) and
  // keeps them while it is open: ReadAt then takes what lies in them from
  // memory. Detection looks at the first bytes and the reader then reads its
  // first block from the start again; with the head kept both cost one read.
  static constexpr std::size_t kHeadBytes = 16384;
  void KeepHead();

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t modified_ = 0;
  std::unique_ptr<uint8_t[]> head_;
  std::size_t headCount_ = 0;  // bytes in head_, while open
};

// The operating system's message for an errno value.
std::string SystemErrorText(int err);

}  // namespace analysis
