#pragma once
// A media file opened for reading, with 64-bit sizes and offsets.
#include <cstddef>
#include <cstdint>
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

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t modified_ = 0;
};

// The operating system's message for an errno value.
std::string SystemErrorText(int err);

}  // namespace analysis
