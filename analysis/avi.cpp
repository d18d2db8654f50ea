#include "analysis/avi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/bytes.h"
#include "analysis/format.h"
#include "analysis/window.h"
#include "platform/system/textfield.h"

namespace analysis {

namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kOverlap = 100;  // bytes kept from the previous buffer at a refill
constexpr std::size_t kMinFileBytes = 512;
constexpr int kMaxStreams = 4;
constexpr std::size_t kAudioFormats = 3;

constexpr int64_t kFirstTag = 12;  // after "RIFF", its size and "AVI "
constexpr int64_t kTagStep = 4;
constexpr std::size_t kChunkHeader = 8;  // tag and 32-bit size

// Bytes kept of a "strh" body (an AVISTREAMHEADER and what may follow it).
constexpr std::size_t kStreamHeaderBytes = 140;
// Bytes 4-19 of a BITMAPINFOHEADER: biWidth, biHeight, biPlanes and
// biBitCount, biCompression.
constexpr std::size_t kBitmapFrom = 4;
constexpr std::size_t kBitmapBytes = 16;
// A stream header longer than 60 bytes holds, at 60-75, what a video
// stream's bitmap fields would give; an "iavs" stream gets no bitmap copy, so
// its figures come from there.
constexpr std::size_t kBitmapInHeader = 60;
constexpr std::size_t kWaveFormatBytes = 18;  // WAVEFORMATEX

// biCompression values from here up are four-character codes; below they are
// BI_RGB, BI_RLE8, ... and the handler code is taken instead.
constexpr uint32_t kMinCompressionCode = 0x19FFFFFF;

// One "strh" chunk with the bitmap fields of its format chunk.
struct StreamHeader {
  std::array<char, 4> type{};     // fccType
  std::array<char, 4> handler{};  // fccHandler
  uint32_t scale = 0;             // dwScale
  uint32_t rate = 0;              // dwRate
  uint32_t length = 0;            // dwLength
  int32_t width = 0;              // biWidth
  int32_t height = 0;             // biHeight, signed as stored
  uint32_t compression = 0;       // biCompression

  bool Is(std::string_view t) const { return std::string_view(type.data(), type.size()) == t; }
};

// The first 18 bytes of an audio stream's format chunk.
struct AudioFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
};

// Stream headers found by the tag scan.
struct ScanResult {
  std::array<StreamHeader, kMaxStreams> streams{};
  std::array<AudioFormat, kAudioFormats> audioFormats{};
  int streamCount = 0;
  unsigned audioStreams = 0;  // audio stream headers met
};

// The bitmap fields from 16 bytes laid out as BITMAPINFOHEADER bytes 4-19.
void SetBitmapFields(const uint8_t* bytes, StreamHeader& h) {
  const ByteView b(bytes, kBitmapBytes);
  h.width = static_cast<int32_t>(b.U32LE(0));
  h.height = static_cast<int32_t>(b.U32LE(4));
  h.compression = b.U32LE(12);
}

// Where the format chunk after a stream header keeps its body.
struct FormatBody {
  int64_t at = 0;
  int64_t size = 0;
};

// Reads the "strh" chunk at p and the format chunk after it into the next
// stream slot. Fields that lie outside the buffer read as 0.
FormatBody ReadStreamHeader(const ByteView& v, int64_t p, MediaInfo& mi, ScanResult& r) {
  const auto at = [](int64_t off) { return static_cast<std::size_t>(off); };
  const int64_t size = v.U32LE(at(p + 4));
  std::array<uint8_t, kStreamHeaderBytes> raw{};  // what the chunk does not hold reads as 0
  v.Copy(at(p + 8), raw.data(), static_cast<std::size_t>(std::min<int64_t>(size, kStreamHeaderBytes)));
  const ByteView body(raw.data(), raw.size());
  StreamHeader& h = r.streams[static_cast<std::size_t>(r.streamCount++)];
  h = StreamHeader{};
  body.Copy(0, h.type.data(), 4);
  body.Copy(4, h.handler.data(), 4);
  h.scale = body.U32LE(20);
  h.rate = body.U32LE(24);
  h.length = body.U32LE(32);
  SetBitmapFields(raw.data() + kBitmapInHeader, h);

  // Past the body and the format chunk's tag (not checked) to its size.
  const int64_t formatSizeAt = p + static_cast<int64_t>(kChunkHeader) + size + 4;
  const int64_t formatSize = v.U32LE(at(formatSizeAt));
  const int64_t format = formatSizeAt + 4;
  if (h.Is("vids")) {
    std::array<uint8_t, kBitmapBytes> bitmap;
    v.Copy(at(format + static_cast<int64_t>(kBitmapFrom)), bitmap.data(), bitmap.size());
    SetBitmapFields(bitmap.data(), h);
  } else if (h.Is("auds")) {
    const unsigned k = r.audioStreams++;
    ++mi.audioStreamCount;
    if (k < kAudioFormats) {
      std::array<uint8_t, kWaveFormatBytes> wave;
      v.Copy(at(format), wave.data(), wave.size());
      const ByteView w(wave.data(), wave.size());
      r.audioFormats[k] = {w.U16LE(0), w.U16LE(2), w.U32LE(4), w.U32LE(8)};
    }
  }
  return {format, formatSize};
}

bool AtMovi(const ByteView& v, int64_t p) {
  const auto at = static_cast<std::size_t>(p);
  return v.Match(at, "movi") || v.Match(at + 2, "movi");  // also two bytes off the grid
}

// Tags are met at positions reached in four-byte steps from offset 12 or
// from the end of a skipped chunk; each refill overlaps the previous buffer by
// kOverlap bytes. All positions are 64-bit, and every size from the file is
// checked against the bytes held before the scan moves past it. Returns the
// file offset at which the scan stopped.
int64_t ScanTags(ReadWindow& w, MediaInfo& mi, ScanResult& r) {
  int64_t p = kFirstTag;
  for (;;) {
    ByteView v = w.View();
    auto n = static_cast<int64_t>(v.size());
    if (AtMovi(v, p) || p >= n - 2) break;

    if (v.Match(static_cast<std::size_t>(p), "strh")) {
      const FormatBody format = ReadStreamHeader(v, p, mi, r);
      p = format.at;
      if (r.streamCount == kMaxStreams) break;
      p += format.size;  // no pad byte
      if (p > n) break;
      // A chunk header cut by the end of a full buffer is looked at in the
      // next one.
      if (w.Full() && !v.Has(static_cast<std::size_t>(p), kChunkHeader)) {
        if (!w.Slide(p, kOverlap)) break;
        v = w.View();
        n = static_cast<int64_t>(v.size());
      }
    }

    const auto at = static_cast<std::size_t>(p);
    if (v.Match(at, "JUNK") || v.Match(at, "strn")) {
      if (!v.Has(at + 4, 4)) break;  // the file ends inside the chunk header
      int64_t size = v.U32LE(at + 4);
      if (size & 1) ++size;  // pad byte
      p += static_cast<int64_t>(kChunkHeader) + size - kTagStep;  // end of the body less one step
      if (p > n) break;
    }
    p += kTagStep;

    // Within kOverlap bytes of the end of a full buffer: the next one.
    if (w.Full() && p >= n - static_cast<int64_t>(kOverlap) && !w.Slide(p, kOverlap)) break;
  }
  return w.Start() + p;
}

// dwRate * 1000 / dwScale in floating point, truncated toward zero; the low
// 32 bits are kept (the result of a sane header always fits).
uint32_t FrameRate(uint32_t rate, uint32_t scale) {
  if (scale == 0) return 0;
  const double fps = static_cast<double>(rate) * 1000.0 / static_cast<double>(scale);
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(fps)));
}

std::string_view CodeText(const std::array<char, 4>& code) { return std::string_view(code.data(), code.size()); }

void SetVideo(const StreamHeader& h, MediaInfo& mi) {
  std::array<char, 4> code = h.handler;
  if (h.compression >= kMinCompressionCode)
    for (std::size_t i = 0; i < 4; ++i) code[i] = static_cast<char>(h.compression >> (8 * i));  // file order
  platform::SetText(mi.videoFourcc, CodeText(code));
  mi.width = h.width;
  mi.height = h.height;
  mi.frameCount = h.length;
  mi.frameRate = FrameRate(h.rate, h.scale);
}

void SetAudio(const StreamHeader& h, const AudioFormat& f, AudioTrackInfo& a) {
  a.formatTag = f.formatTag;
  a.channels = static_cast<uint8_t>(f.channels);
  a.sampleRate = f.sampleRate;
  a.byteRate = f.byteRate;
  a.lengthUnits = h.length;
  a.duration = h.rate != 0 ? (h.length * h.scale) / h.rate : 0;  // the product wraps at 2^32
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

int DescribeAvi(const ByteSource& source, MediaInfo& mi, ReaderReport& report) {
  ReadWindow window(source, kBufferSize);
  if (!window.Allocated()) {
    report.outOfMemory = true;
    return 1;
  }
  const std::size_t got = window.Load(0);
  if (got < kMinFileBytes) {
    report.Fail(ReaderText::AviTooShort);
    return -2;
  }
  const ByteView head = window.View();

  const uint32_t riffSize = head.U32LE(4);
  mi.containerSize = riffSize + 8u;
  // Compared with the whole 64-bit size: a file of 4 GiB or more is not
  // truncated only because the low 32 bits of its size are small. Header
  // captures are short by nature.
  const std::string_view name = source.Name();
  if (static_cast<uint64_t>(riffSize) + 8u > static_cast<uint64_t>(source.Size()) && !Contains(name, ".hdr") &&
      !Contains(name, ".head"))
    report.Notice(ReaderText::AviTruncated, {std::string(name)});

  if (!head.Match(8, "AVI ")) {
    report.Fail(ReaderText::NotAvi);
    return -4;
  }

  ScanResult scan;
  mi.headerSize = static_cast<uint32_t>(ScanTags(window, mi, scan));

  if (scan.streamCount == 0) {
    report.Fail(ReaderText::AviNoStreamHeader);
    return -5;
  }
  const StreamHeader& first = scan.streams[0];
  if (!first.Is("vids") && !first.Is("auds") && !first.Is("iavs")) return -3;

  unsigned k = 0;  // audio streams met so far
  for (int i = 0; i < scan.streamCount; ++i) {
    const StreamHeader& h = scan.streams[static_cast<std::size_t>(i)];
    if (h.Is("vids") || h.Is("iavs")) {
      SetVideo(h, mi);
    } else if (h.Is("auds")) {
      if (k < kAudioFormats) SetAudio(h, scan.audioFormats[k], mi.audio[k]);
      ++k;
    }
  }
  return 0;
}

}  // namespace analysis
