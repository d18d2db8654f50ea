/*
 * Shared tools for readers of framed streams: bit reading, trimming of end tags, frame scanning,
 * MPEG audio headers and caps text. A reader typically cuts the tags off with TrailingTagBytes,
 * then gives ScanFrames a parser for its own header format. The resulting FrameScan feeds
 * FramedAudioStream, which takes the duration from FramesDuration and, where no bit rate is given,
 * the rate from BitRateOf. OneStreamFile then wraps the stream as the whole file.
 */
#include "analysis/elementary.h"

#include <algorithm>
#include <vector>

#include "analysis/mpeg.h"

namespace analysis {

uint32_t BitReader::Bits(unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const uint64_t byte = pos_ >> 3;
    uint32_t bit = 0;
    // Bit 10 is in byte 1 at shift 5. Past the end the bit stays 0 but the position still
    // advances, which is how Overrun() comes to be true.
    if (byte < view_.size()) bit = (view_.U8(static_cast<std::size_t>(byte)) >> (7 - (pos_ & 7))) & 1;
    v = v << 1 | bit;
    ++pos_;
  }
  return v;
}

// Counts the zeros before the first 1 bit, then reads as many bits again: 00101 has two zeros and
// the bits 01, so it gives 3 + 1 = 4.
uint32_t BitReader::Ue() {
  unsigned zeros = 0;
  while (!Bit()) {
    // Bits past the end read as zero, so without this test an exhausted view would keep the loop
    // counting zeros.
    if (++zeros > 31 || Overrun()) {
      // One bit past the end makes Overrun() true even if the code itself began well inside the
      // view, so callers can tell this 0 from a decoded one.
      pos_ = static_cast<uint64_t>(view_.size()) * 8 + 1;
      return 0;
    }
  }
  if (zeros == 0) return 0;
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
}

// Maps the unsigned code to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2, and 0 stays 0.
int32_t BitReader::Se() {
  const uint32_t k = Ue();
  const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
  return static_cast<int32_t>(k & 1 ? magnitude : -magnitude);
}

// Works backwards from end, moving cut down past each tag found. The tail is read again after each
// cut because every test expects its tag to finish exactly at the last byte held. The views share
// one buffer, so a new read replaces what the previous one showed.
int64_t TrailingTagBytes(const ByteSource& source, int64_t begin, int64_t end) {
  if (end - begin < 32) return 0;
  int64_t cut = end;
  uint8_t tail[160];
  auto readTail = [&](int64_t at) {
    const int64_t from = std::max(begin, at - static_cast<int64_t>(sizeof tail));
    const std::size_t n = source.ReadAt(from, tail, static_cast<std::size_t>(at - from));
    return ByteView(tail, n);
  };
  ByteView t = readTail(cut);
  if (t.size() >= 128 && t.Match(t.size() - 128, "TAG")) {
    cut -= 128;
    t = readTail(cut);
    // Lyrics3 v2: "LYRICSBEGIN" ... six digits of size, "LYRICS200".
    if (t.size() >= 15 && t.Match(t.size() - 9, "LYRICS200")) {
      int64_t size = 0;
      bool digits = true;
      for (std::size_t i = t.size() - 15; i < t.size() - 9; ++i) {
        const uint8_t c = t.U8(i);
        digits = digits && c >= '0' && c <= '9';
        size = size * 10 + (c - '0');
      }
      // The six digits do not count themselves or the closing "LYRICS200", hence the 15: "000100"
      // removes 115 bytes. A size that would reach before begin is ignored.
      if (digits && size + 15 <= cut - begin) {
        cut -= size + 15;
        t = readTail(cut);
      }
    }
  }
  // APEv2 footer: "APETAGEX", version, size (items and footer), items, flags.
  if (t.size() >= 32 && t.Match(t.size() - 32, "APETAGEX")) {
    const std::size_t f = t.size() - 32;
    int64_t size = t.U32LE(f + 12);
    // The size field leaves the 32-byte header out: 1000 with the header flag set removes 1032
    // bytes.
    if (t.U32LE(f + 20) & 0x80000000u) size += 32;  // with a header
    // A size below 32 could not even hold the footer, and one beyond the remaining data is not
    // believed; in both cases nothing is cut.
    if (size >= 32 && size <= cut - begin) cut -= size;
  }
  return end - cut;
}

namespace {

// The bytes of a block read once, with a fallback read for the few headers
// that lie past it.
class Block {
 public:
  Block(const ByteSource& source, int64_t start, int64_t end, std::size_t n)
      : source_(source), start_(start), end_(end) {
    // Capped at end, so bytes of trailing tags are not taken for frames.
    bytes_ = ReadBlock(source, start, static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - start)));
  }
  int64_t BlockEnd() const { return start_ + static_cast<int64_t>(bytes_.size()); }
  // n bytes at offset: a view into the block where they lie in it, else a
  // copy in buf (zero-padded past the data).
  ByteView At(int64_t offset, std::size_t n, std::vector<uint8_t>& buf) const {
    // BlockEnd() follows the bytes really read, so after a short read the rest goes through the
    // fallback below.
    if (offset >= start_ && offset + static_cast<int64_t>(n) <= BlockEnd())
      return ByteView(bytes_.data() + (offset - start_), n);
    // The view returned from here lasts only until buf is next changed; callers parse it at once
    // and keep the resulting header.
    buf.assign(n, 0);
    if (offset >= start_ && offset < end_) {
      const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), end_ - offset));
      source_.ReadAt(offset, buf.data(), want);
    }
    return ByteView(buf.data(), n);
  }

 private:
  // Held by reference: the source must outlive the block.
  const ByteSource& source_;
  int64_t start_, end_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

// Works in two passes: the first finds a believable start, the second gathers totals from there.
// One header could be chance, so a start needs a run of frames whose lengths lead to one another
// and whose keys agree.
FrameScan ScanFrames(const ByteSource& source, int64_t start, int64_t end, std::size_t headerBytes,
                     const FrameParser& parser, int minFrames, std::size_t searchBytes, std::size_t budget,
                     std::string_view syncBytes) {
  FrameScan scan;
  if (start < 0 || end <= start || headerBytes == 0) return scan;
  std::vector<uint8_t> buf;
  {
    // The search reads the window and a little more; the few headers that a
    // run of large frames puts past it are read one by one.
    const Block search(source, start, end, searchBytes + 2048);
    const auto headerAt = [&](int64_t offset) { return parser(search.At(offset, headerBytes, buf)); };
    const int64_t searchEnd = std::min(end, start + static_cast<int64_t>(searchBytes));
    for (int64_t candidate = start; candidate < searchEnd && scan.first < 0; ++candidate) {
      if (!syncBytes.empty()) {
        const char byte = static_cast<char>(search.At(candidate, 1, buf).U8(0));
        if (syncBytes.find(byte) == std::string_view::npos) continue;
      }
      const FrameHeader first = headerAt(candidate);
      if (first.length == 0) continue;
      int64_t at = candidate + first.length;
      int run = 1;
      while (run < minFrames && at < end) {
        const FrameHeader next = headerAt(at);
        if (next.length == 0 || next.key != first.key) break;
        at += next.length;
        ++run;
      }
      // The second case admits short files: with minFrames 3, two frames ending exactly at end are
      // accepted, but not if stray bytes follow them.
      if (run >= minFrames || at == end) {
        scan.first = candidate;
        scan.header = first;
      }
    }
  }
  if (scan.first < 0) return scan;
  const Block block(source, scan.first, end, budget);
  const auto headerAt = [&](int64_t offset) { return parser(block.At(offset, headerBytes, buf)); };
  const int64_t walkEnd = std::min(end, scan.first + static_cast<int64_t>(budget));
  int64_t at = scan.first;
  while (at < walkEnd) {
    // Stops where the next header would need a read outside the block while data remains. At the
    // true end the header is still parsed, zero-padded.
    if (at + static_cast<int64_t>(headerBytes) > block.BlockEnd() && block.BlockEnd() < end) break;
    const FrameHeader h = headerAt(at);
    if (h.length == 0 || h.key != scan.header.key) break;
    // A last frame cut off by the end counts only the bytes present, though its samples count in
    // full.
    const uint64_t length = static_cast<uint64_t>(std::min<int64_t>(h.length, end - at));
    ++scan.frames;
    scan.bytes += length;
    scan.samples += h.samples;
    // The first frame sets the minimum, since the initial 0 would otherwise win every comparison.
    scan.minLength = scan.frames == 1 ? length : std::min(scan.minLength, length);
    scan.maxLength = std::max(scan.maxLength, length);
    at += h.length;
  }
  scan.reachedEnd = at >= end;
  return scan;
}

double FramesDuration(const FrameScan& scan, int64_t end, uint32_t sampleRate) {
  if (scan.first < 0 || scan.bytes == 0 || sampleRate == 0) return 0;
  double samples = static_cast<double>(scan.samples);
  // If 100000 of 1000000 bytes were walked and held 48000 samples, the whole is taken to hold
  // 480000, or 10 seconds at 48000 Hz.
  if (!scan.reachedEnd)
    samples = samples / static_cast<double>(scan.bytes) * static_cast<double>(end - scan.first);
  return samples / sampleRate;
}

MpegAudioHeader ParseMpegAudioHeader(ByteView h) {
  MpegAudioHeader m;
  if (h.U8(0) != 0xFF || (h.U8(1) & 0xE0) != 0xE0) return m;
  const uint32_t id = (h.U8(1) >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  // The field runs backwards: 3 is Layer I, 1 is Layer III, and 0 becomes the reserved value 4,
  // rejected below.
  const uint32_t layer = 4 - ((h.U8(1) >> 1) & 3);
  const uint32_t index = h.U8(2) >> 4, rateIndex = (h.U8(2) >> 2) & 3;
  // Index 0 is free format, whose length the header does not tell; 15 and the other values tested
  // are reserved.
  if (id == 1 || layer == 4 || index == 0 || index == 15 || rateIndex == 3) return m;
  static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
  m.version = id == 3 ? 1 : id == 2 ? 2 : 25;
  m.layer = layer;
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
  m.sampleRate = kRates[rateIndex] >> (id == 3 ? 0 : id == 2 ? 1 : 2);
  m.bitRate = MpegAudioBitRate(id == 3 ? 1 : 0, layer, index) * 1000;
  const uint32_t padding = (h.U8(2) >> 1) & 1;
  if (layer == 1) {
    m.samples = 384;
    m.length = (12 * m.bitRate / m.sampleRate + padding) * 4;
  } else {
    m.samples = layer == 3 && id != 3 ? 576 : 1152;
    // At 128000 bit/s and 44100 Hz, 1152 / 8 * 128000 / 44100 gives 417 bytes, or 418 with
    // padding.
    m.length = m.samples / 8 * m.bitRate / m.sampleRate + padding;
  }
  m.channels = (h.U8(3) >> 6) == 3 ? 1 : 2;
  return m;
}

std::string MpegAudioCaps(const MpegAudioHeader& h) {
  return "audio/mpeg, mpegversion=(int)1, " + CapsInt("mpegaudioversion", h.version == 25 ? 3 : h.version) + ", " +
         CapsInt("layer", h.layer) + ", " + CapsInt("rate", h.sampleRate) + ", " + CapsInt("channels", h.channels) +
         ", parsed=(boolean)true";
}

ParsedStream FramedAudioStream(const FrameScan& scan, int64_t from, int64_t end, uint32_t sampleRate,
                               uint16_t channels, uint32_t bitRate) {
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.sampleRate = sampleRate;
  s.channels = channels;
  // Covers the whole range, not only the frames walked, to match a duration that is extended to
  // end as well.
  s.bytes = static_cast<uint64_t>(end - from);
  s.duration = FramesDuration(scan, end, sampleRate);
  s.bitRate = bitRate ? bitRate : BitRateOf(static_cast<double>(s.bytes), s.duration);
  return s;
}

int OneStreamFile(ParsedFile& file, ParsedStream stream, std::string containerCaps, std::string formatName) {
  ParsedFile out;
  out.containerCaps = std::move(containerCaps);
  out.formatName = std::move(formatName);
  out.duration = stream.duration;
  out.streams.push_back(std::move(stream));
  file = std::move(out);
  return 0;
}

uint32_t BitRateOf(double bytes, double seconds) {
  // Written as negated comparisons so that NaN also gives 0.
  if (!(seconds > 0) || !(bytes > 0)) return 0;
  const double rate = bytes * 8 / seconds + 0.5;
  // Converting a double too large for uint32_t is undefined, so the limit is tested first.
  return rate >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rate);
}

std::string CapsInt(const char* name, int64_t value) { return std::string(name) + "=(int)" + std::to_string(value); }
// The value is appended as it is, without quoting or escaping.
std::string CapsString(const char* name, const std::string& value) {
  return std::string(name) + "=(string)" + value;
}
std::string CapsBool(const char* name, bool value) {
  return std::string(name) + "=(boolean)" + (value ? "true" : "false");
}
std::string CapsFraction(const char* name, uint32_t num, uint32_t den) {
  return std::string(name) + "=(fraction)" + std::to_string(num) + "/" + std::to_string(den);
}

}  // namespace analysis
