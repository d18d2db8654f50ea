#pragma once
// The bytes of one media file as the readers see them: a bounded, read-only
// source asked for bytes at absolute offsets. The pipeline opens the file once
// and hands the source to the reader; readers never open files, and report
// what they have to say through a ReaderReport instead of showing it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  // The name of the file the bytes come from, as notices mention it; empty
  // unless the source was given one.
  virtual std::string_view Name() const { return {}; }
};

// A source over bytes held in memory (tests, fuzz targets).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes, std::string name = {})
      : bytes_(bytes), name_(std::move(name)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override;
  std::string_view Name() const override { return name_; }

 private:
  std::span<const uint8_t> bytes_;
  std::string name_;
};

// A source over an opened file; the file stays owned by the caller.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const InputFile& file, std::string name = {}) : file_(file), name_(std::move(name)) {}
  int64_t Size() const override;
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override;
  std::string_view Name() const override { return name_; }

 private:
  const InputFile& file_;
  std::string name_;
};

// A source that keeps the first and the last block of another, read once
// each when a read first falls inside them: readers that look at a file's
// head and tail piece by piece (one table of readers after another, each
// trying its signature) then cost two reads of the file rather than dozens.
// Reads elsewhere go to the other source as they are.
class BlockCachedSource final : public ByteSource {
 public:
  explicit BlockCachedSource(const ByteSource& inner, std::size_t blockSize = 8192)
      : inner_(inner), size_(inner.Size()), blockSize_(blockSize) {}
  int64_t Size() const override { return size_; }
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override;
  std::string_view Name() const override { return inner_.Name(); }

 private:
  struct Block {
    int64_t start = 0;
    std::vector<uint8_t> bytes;
    bool loaded = false;
  };
  // The block that holds all of [offset, offset + n), loaded on first use;
  // nullptr when neither does.
  const Block* BlockFor(int64_t offset, std::size_t n) const;

  const ByteSource& inner_;
  int64_t size_;
  std::size_t blockSize_;
  mutable Block head_, tail_;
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

// Up to n bytes from offset (fewer at the end, none outside the source), in a
// buffer of exactly the bytes read.
std::vector<uint8_t> ReadBlock(const ByteSource& source, int64_t offset, std::size_t n);

// What a reader has to say, named by meaning: the program shows each with
// the interface text of the language file that stands for it (analysis/report.h),
// so a reader knows no texts. Plain carries a finished text of the reader's own.
enum class ReaderText : uint8_t {
  Plain,
  CannotOpen,         // the file cannot be read (its first read yields nothing)
  AviTooShort,        // fewer bytes than an AVI header needs
  AviTruncated,       // the RIFF size lies past the end; argument: the file name
  NotAvi,             // the RIFF form is not "AVI "
  AviNoStreamHeader,  // no stream header before the media data
  OggUnknownStream,   // a stream of an unknown type; arguments: its type, the file name
  OggEndUnreadable,   // the last block cannot be read
  MpegNoData,         // the first block holds nothing
  MpegDts,            // a DTS stream is met (once a file)
  MpegLpcm,           // an LPCM stream is met (once a file)
};

// One notice or failure reason: the text it stands for and the arguments of
// that text's format, in order (all of them texts).
struct ReportText {
  ReaderText text = ReaderText::Plain;
  std::vector<std::string> args;
  std::string plain;  // the text itself, for ReaderText::Plain

  static ReportText Of(std::string plainText) { return {ReaderText::Plain, {}, std::move(plainText)}; }
  friend bool operator==(const ReportText&, const ReportText&) = default;
};

// What a reader has to tell: notices, shown in their order once it has run,
// and the reason of a failure (none: the pipeline's default text stays).
struct ReaderReport {
  std::vector<ReportText> notices;
  std::optional<ReportText> error;
  // No memory for the reader's buffer: the out-of-memory text is shown before
  // the notices, also in silent mode.
  bool outOfMemory = false;

  void Notice(ReaderText text, std::vector<std::string> args = {}) { notices.push_back({text, std::move(args), {}}); }
  void Fail(ReaderText text, std::vector<std::string> args = {}) { error = ReportText{text, std::move(args), {}}; }
  // A failure in the reader's own words (the readers of files without a
  // magic speak as the media framework does).
  void Fail(std::string plainText) { error = ReportText::Of(std::move(plainText)); }
};

}  // namespace analysis
