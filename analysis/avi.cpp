// AVI reader. It does not walk the RIFF tree: it scans the header region in
// four-byte steps for the tags that matter ("strh" with the format chunk after
// it, "strn", "JUNK") until it meets the "movi" list, keeps up to four stream
// headers and fills the video and audio fields from them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/bytes.h"
#include "analysis/file.h"
#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "analysis/texts.h"
#include "platform/textfield.h"

namespace analysis {
namespace {

constexpr int64_t kBufferSize = 16384;
constexpr int64_t kOverlap = 100;  // bytes kept from the previous buffer at a refill
constexpr std::size_t kMinFileBytes = 512;
constexpr int kMaxStreams = 4;
constexpr std::size_t kSlotSize = 140;  // first bytes of a "strh" chunk
constexpr std::size_t kAudioFormats = 3;
constexpr std::size_t kWaveFormatSize = 18;  // WAVEFORMATEX

// AVISTREAMHEADER offsets within a slot.
constexpr std::size_t kFccType = 0;
constexpr std::size_t kFccHandler = 4;
constexpr std::size_t kScale = 20;
constexpr std::size_t kRate = 24;
constexpr std::size_t kLength = 32;
// BITMAPINFOHEADER bytes 4-19 (biWidth .. biCompression) go to slot bytes 60-75.
constexpr std::size_t kBitmapAt = 60;
constexpr std::size_t kBitmapFrom = 4;
constexpr std::size_t kBitmapBytes = 16;
constexpr std::size_t kWidth = 60;
constexpr std::size_t kHeight = 64;
constexpr std::size_t kCompression = 72;

// biCompression values from here up are four-character codes; below they are
// BI_RGB, BI_RLE8, ... and the handler code is taken instead.
constexpr uint32_t kMinCompressionCode = 0x19FFFFFF;

using Slot = std::array<uint8_t, kSlotSize>;
using WaveFormat = std::array<uint8_t, kWaveFormatSize>;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

ByteView View(const Slot& s) { return ByteView(s.data(), s.size()); }

// dwRate * 1000 / dwScale in floating point, truncated toward zero; the low
// 32 bits are kept (the result of a sane header always fits).
uint32_t FrameRate(uint32_t rate, uint32_t scale) {
  if (scale == 0) return 0;
  const double fps = static_cast<double>(rate) * 1000.0 / static_cast<double>(scale);
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(fps)));
}

// Stream headers found by the tag scan.
struct ScanResult {
  std::array<Slot, kMaxStreams> slots{};
  std::array<WaveFormat, kAudioFormats> audioFormats{};
  int streams = 0;
  int audioStreams = 0;  // audio stream headers met
  int64_t stopOffset = 0;  // file offset at which the scan stopped
};

// Scans from offset 12 of the first buffer; further buffers overlap the
// previous one by kOverlap bytes. All positions are 64-bit, and every size from
// the file is checked against the bytes held before the scan moves past it.
void ScanTags(InputFile& file, std::vector<uint8_t>& buffer, int64_t n, MediaInfo& mi, ScanResult& r) {
  const auto at = [](int64_t off) { return static_cast<std::size_t>(off); };
  int64_t base = 0;
  int64_t p = 12;
  // Set when the chunk after a format chunk has its header cut by the end of
  // a buffer: the next pass, in the refilled buffer, only looks at that chunk
  // for JUNK or strn, as the same pass would have done.
  bool chunkAfterFormat = false;
  for (;;) {
    // Only a buffer that was filled completely has file data after it.
    const bool full = n == kBufferSize;
    const ByteView view(buffer.data(), static_cast<std::size_t>(n));

    if (!chunkAfterFormat) {
      if (view.Match(at(p), "movi") || view.Match(at(p + 2), "movi") || !(p < n - 2)) break;

      if (view.Match(at(p), "strh")) {
        const int64_t size = view.U32LE(at(p + 4));
        Slot& slot = r.slots[static_cast<std::size_t>(r.streams)];
        slot.fill(0);
        view.Copy(at(p + 8), slot.data(), static_cast<std::size_t>(std::min<int64_t>(size, kSlotSize)));
        // Past the body and the format chunk's tag (not checked) to its size.
        const int64_t formatSizeAt = p + 8 + size + 4;
        const int64_t formatSize = view.U32LE(at(formatSizeAt));  // 0 when outside the buffer
        p = formatSizeAt + 4;
        const ByteView type = View(slot).Sub(kFccType, 4);
        if (type.Match(0, "vids")) {
          view.Copy(at(p + static_cast<int64_t>(kBitmapFrom)), slot.data() + kBitmapAt, kBitmapBytes);
        } else if (type.Match(0, "auds")) {
          const int k = r.audioStreams++;
          ++mi.audioStreamCount;
          if (k < static_cast<int>(kAudioFormats))
            view.Copy(at(p), r.audioFormats[static_cast<std::size_t>(k)].data(), kWaveFormatSize);
        }
        if (++r.streams == kMaxStreams) break;
        p += formatSize;  // no pad byte
        if (p > n) break;
        // Only here can a chunk header lie across the end of a full buffer.
        chunkAfterFormat = full && !view.Has(at(p), 8);
      }
    } else {
      chunkAfterFormat = false;
    }

    if (!chunkAfterFormat) {
      if (view.Match(at(p), "JUNK") || view.Match(at(p), "strn")) {
        if (!view.Has(at(p + 4), 4)) break;  // the file ends inside the chunk header
        int64_t size = view.U32LE(at(p + 4));
        if (size & 1) ++size;  // pad byte
        p += 8 + size - 4;     // end of the body less four
        if (p > n) break;
      }
      p += 4;
    }

    if (full && p >= n - kOverlap) {
      const int64_t moved = n - kOverlap;
      if (!file.Seek(base + moved)) break;
      const std::size_t got = file.Read(buffer.data(), static_cast<std::size_t>(kBufferSize));
      if (got == 0) break;
      base += moved;
      p = std::max<int64_t>(p - moved, 0);
      n = static_cast<int64_t>(got);
    }
  }
  r.stopOffset = base + p;
}

}  // namespace

int ReadAvi(const std::string& fileName) {
  MediaInfo& mi = *CurrentMediaInfo;

  InputFile file;
  if (!file.Open(fileName)) {
    SetLastErrorText(LangStrings[7]);
    return -1;
  }
  std::vector<uint8_t> buffer(static_cast<std::size_t>(kBufferSize));
  const std::size_t got = file.Read(buffer.data(), buffer.size());
  if (got < kMinFileBytes) {
    SetLastErrorText(LangStrings[8]);
    return -2;
  }
  const ByteView head(buffer.data(), got);

  const uint32_t riffSize = head.U32LE(4);
  mi.containerSize = riffSize + 8u;
  // Compared with the whole 64-bit size: a file of 4 GiB or more is not
  // truncated only because the low 32 bits of its size are small.
  const int64_t size = file.Size();
  const uint64_t fileSize = size >= 0 ? static_cast<uint64_t>(size) : mi.fileSize;
  if (static_cast<uint64_t>(riffSize) + 8u > fileSize && !Contains(fileName, ".hdr") &&
      !Contains(fileName, ".head"))
    ShowAnalysisNotice(FormatText(LangStrings[9], {fileName}));

  if (!head.Match(8, "AVI ")) {
    SetLastErrorText(LangStrings[10]);
    return -4;
  }

  ScanResult scan;
  ScanTags(file, buffer, static_cast<int64_t>(got), mi, scan);
  mi.headerSize = static_cast<uint32_t>(scan.stopOffset);
  file.Close();

  if (scan.streams == 0) {
    SetLastErrorText(LangStrings[11]);
    return -5;
  }
  const ByteView first = View(scan.slots[0]);
  if (!first.Match(kFccType, "vids") && !first.Match(kFccType, "auds") && !first.Match(kFccType, "iavs"))
    return -3;

  unsigned k = 0;  // audio streams met so far
  for (int i = 0; i < scan.streams; ++i) {
    const ByteView slot = View(scan.slots[static_cast<std::size_t>(i)]);
    const uint32_t scale = slot.U32LE(kScale);
    const uint32_t rate = slot.U32LE(kRate);
    const uint32_t length = slot.U32LE(kLength);
    if (slot.Match(kFccType, "vids") || slot.Match(kFccType, "iavs")) {
      const uint32_t compression = slot.U32LE(kCompression);
      const std::size_t codeAt = compression >= kMinCompressionCode ? kCompression : kFccHandler;
      platform::SetText(mi.videoFourcc, slot.Text(codeAt, 4));
      mi.width = static_cast<int32_t>(slot.U32LE(kWidth));
      mi.height = static_cast<int32_t>(slot.U32LE(kHeight));
      mi.frameCount = length;
      mi.frameRate = FrameRate(rate, scale);
    } else if (slot.Match(kFccType, "auds")) {
      if (k < kAudioFormats) {
        const ByteView format(scan.audioFormats[k].data(), kWaveFormatSize);
        AudioTrackInfo& a = mi.audio[k];
        a.formatTag = format.U16LE(0);
        a.channels = static_cast<uint8_t>(format.U16LE(2));
        a.sampleRate = format.U32LE(4);
        a.byteRate = format.U32LE(8);
        a.lengthUnits = length;
        a.duration = rate != 0 ? (length * scale) / rate : 0;  // the product wraps at 2^32
      }
      ++k;
    }
  }
  return 0;
}

}  // namespace analysis
