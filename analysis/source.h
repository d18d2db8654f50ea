#pragma once
// The bytes of one media file as the readers see them: a bounded, read-only
// source asked for bytes at absolute offsets. The pipeline opens the file once
// and hands the source to the reader; readers never open files, and report
// what they have to say through a ReaderReport instead of showing it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace analysis {

class InputFile;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Size in bytes (fixed while the source lives).
  virtual int64_t Size() const = 0;
  // Copies up to n bytes from offset into buf and returns the count copied:
  // fewer at the end, 0 for an offset outside [0, Size()) or on a read error.
  virtual std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const = 0;
};

// A source over bytes held in memory (tests, fuzz targets).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// A source over an opened file; the file stays owned by the caller.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const InputFile& file) : file_(file) {}
  int64_t Size() const override;
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override;

 private:
  const InputFile& file_;
};

// A source that counts the reads made of another and the bytes asked for:
// tests and fuzz targets check a reader's read budget with it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const ByteSource& inner) : inner_(inner) {}
  int64_t Size() const override { return inner_.Size(); }
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override {
    ++reads_;
    requested_ += n;
    if (n > largest_) largest_ = n;
    return inner_.ReadAt(offset, buf, n);
  }
  int reads() const { return reads_; }
  std::size_t largest() const { return largest_; }
  std::size_t requested() const { return requested_; }

 private:
  const ByteSource& inner_;
  mutable int reads_ = 0;
  mutable std::size_t largest_ = 0;
  mutable std::size_t requested_ = 0;
};

// What a reader has to tell: notices shown in order while it runs, and the
// reason of a failure (empty: the pipeline's default text stays).
struct ReaderReport {
  std::vector<std::string> notices;
  std::string errorText;
};

}  // namespace analysis
