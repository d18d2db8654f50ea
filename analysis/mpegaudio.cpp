#include "analysis/mpegaudio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/id3.h"
#include "analysis/mpeg.h"

namespace analysis {

namespace {

// One frame header (four bytes: sync, version, layer, bit rate, sample rate,
// padding, channel mode).
struct Frame {
  uint32_t raw = 0;
  int version = 0;  // 1 for MPEG-1, 2 for MPEG-2, 3 for MPEG-2.5 (as the parser's caps count)
  int layer = 0;    // 1..3
  uint32_t kbps = 0;  // 0: free format
  uint32_t sampleRate = 0;
  bool padded = false;
  bool mono = false;
  uint32_t samples = 0;  // per frame
  uint32_t length = 0;   // bytes; 0 for free format until known
};

constexpr uint32_t kRates[3] = {44100, 48000, 32000};

// The bits that stay the same from frame to frame of one stream: sync,
// version, layer and sample rate.
constexpr uint32_t kStreamBits = 0xFFFE0C00;

// The free-format frame length (without padding) is looked for this far.
constexpr uint32_t kMaxFreeFrame = 4096;
// Frames in a row that make a stream: three at the start of the audio, four
// after bytes that are not a frame or in free format.
constexpr int kChainAtStart = 3, kChainAfterJunk = 4;
// After such bytes, the frames that must follow in a row unless the block or
// the audio ends first.
constexpr uint64_t kRunAfterJunk = 32;

bool ParseFrame(uint32_t h, Frame& f) {
  if ((h & 0xFFE00000) != 0xFFE00000) return false;
  const uint32_t versionBits = h >> 19 & 3, layerBits = h >> 17 & 3, rateIndex = h >> 10 & 3, brIndex = h >> 12 & 15;
  if (versionBits == 1 || layerBits == 0 || rateIndex == 3 || brIndex == 15) return false;
  if ((h & 3) == 2) return false;  // reserved emphasis: no encoder writes it
  f.raw = h;
  f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
  f.layer = 4 - static_cast<int>(layerBits);
  f.kbps = MpegAudioBitRate(f.version == 1 ? 1 : 0, static_cast<uint32_t>(f.layer), brIndex);
  f.sampleRate = kRates[rateIndex] >> (f.version - 1);
  f.padded = (h >> 9 & 1) != 0;
  f.mono = (h >> 6 & 3) == 3;
  f.samples = f.layer == 1 ? 384 : f.layer == 2 || f.version == 1 ? 1152 : 576;
  f.length = 0;
  if (f.kbps) {
    const uint32_t bps = f.kbps * 1000;
    if (f.layer == 1) f.length = (12 * bps / f.sampleRate + (f.padded ? 1 : 0)) * 4;
    else f.length = (f.samples / 8) * bps / f.sampleRate + (f.padded ? 1 : 0);
  }
  return true;
}

bool SameStream(const Frame& a, const Frame& b) {
  return (a.raw & kStreamBits) == (b.raw & kStreamBits) && (a.kbps == 0) == (b.kbps == 0) && a.mono == b.mono;
}

// The frame's length, with a free-format stream's unpadded length given.
uint32_t LengthOf(const Frame& f, uint32_t freeLength) {
  if (f.length) return f.length;
  return freeLength + (f.padded ? (f.layer == 1 ? 4 : 1) : 0);
}

// The bytes of the audio: the first block after the ID3v2 tags.
struct Head {
  ByteView bytes;
  bool wholeAudio = false;  // the block reaches the end of the audio
};

// A free-format stream's unpadded frame length: the distance to the next
// header of the same stream, less the first frame's padding.
uint32_t FreeLength(ByteView b, std::size_t at, const Frame& first) {
  const std::size_t limit = std::min<std::size_t>(b.size() < 4 ? 0 : b.size() - 4, at + kMaxFreeFrame);
  for (std::size_t q = at + 16; q <= limit; ++q) {
    Frame next;
    if (b.U8(q) != 0xFF || !ParseFrame(b.U32BE(q), next) || !SameStream(first, next)) continue;
    const uint32_t distance = static_cast<uint32_t>(q - at);
    const uint32_t pad = first.padded ? (first.layer == 1 ? 4 : 1) : 0;
    return distance > pad ? distance - pad : 0;
  }
  return 0;
}

// True when a chain of `need` frames of one stream begins at `at`, or frames
// of it run exactly to the end of the audio.
bool ChainAt(const Head& head, std::size_t at, int need, Frame& first, uint32_t& freeLength) {
  const ByteView b = head.bytes;
  if (!ParseFrame(b.U32BE(at), first) || !b.Has(at, 4)) return false;
  // A free-format stream (no bit rate in its headers) is taken only where the
  // audio begins: repeated structures of other data pass for it too easily.
  if (!first.kbps && at > 0) return false;
  freeLength = first.kbps ? 0 : FreeLength(b, at, first);
  if (!first.kbps && freeLength == 0) return false;
  std::size_t pos = at;
  for (int n = 0; n < need; ++n) {
    Frame f;
    if (n > 0 && head.wholeAudio && pos == b.size()) return true;
    if (!b.Has(pos, 4) || !ParseFrame(b.U32BE(pos), f) || !SameStream(first, f)) return false;
    pos += LengthOf(f, freeLength);
  }
  return true;
}

// Where the audio ends: before ID3v1, APEv2, Lyrics3 and appended ID3v2 tags,
// in whatever order they were stacked there.
int64_t AudioEnd(const ByteSource& source, int64_t begin, int64_t end) {
  for (int round = 0; round < 6 && end > begin; ++round) {
    uint8_t t[32];
    if (end - begin >= 128) {
      uint8_t tag[3];
      if (source.ReadAt(end - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) {
        end -= 128;
        continue;
      }
    }
    const ByteView f(t, end - begin >= 32 ? source.ReadAt(end - 32, t, 32) : 0);
    if (f.Match(0, "APETAGEX")) {
      // The footer's size counts the items and the footer; a header of 32
      // bytes more stands in front when the flags say so.
      const int64_t size = f.U32LE(12) + ((f.U32LE(20) & 0x80000000u) ? 32 : 0);
      if (size < 32 || size > end - begin) break;
      end -= size;
      continue;
    }
    if (f.Match(22, "3DI")) {  // the footer of an appended ID3v2.4 tag
      const ByteView s = f.Sub(22);
      if (((s.U8(6) | s.U8(7) | s.U8(8) | s.U8(9)) & 0x80) != 0) break;
      const int64_t size = 20 + (int64_t{s.U8(6)} << 21 | int64_t{s.U8(7)} << 14 | int64_t{s.U8(8)} << 7 | s.U8(9));
      if (size > end - begin) break;
      end -= size;
      continue;
    }
    if (f.Match(23, "LYRICS200")) {
      // Six decimal digits give the size of the tag less these fifteen bytes.
      int64_t size = 0;
      for (int i = 17; i < 23; ++i) {
        const uint8_t d = f.U8(i);
        if (d < '0' || d > '9') return end;
        size = size * 10 + (d - '0');
      }
      if (size + 15 > end - begin) break;
      end -= size + 15;
      continue;
    }
    if (f.Match(23, "LYRICSEND")) {
      // Version 1 has no size: the tag begins at "LYRICSBEGIN", at most 5100
      // bytes of lyrics before the end mark.
      const int64_t from = std::max(begin, end - 9 - 5100 - 11);
      const std::vector<uint8_t> block = ReadBlock(source, from, static_cast<std::size_t>(end - from));
      const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
      const std::size_t at = text.rfind("LYRICSBEGIN");
      if (at == std::string_view::npos) break;
      end = from + static_cast<int64_t>(at);
      continue;
    }
    break;
  }
  return end;
}

// Bits a second, from bytes over seconds, held in 32 bits.
uint32_t RateOf(double bytes, double seconds) {
  const double rate = bytes * 8 / seconds;
  return rate >= 0 && rate < 4294967295.0 ? static_cast<uint32_t>(rate) : 0;
}

// The parser's caps without the rate and channels (the parse's own fields).
std::string ParserCaps(const Frame& f) {
  return "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)" + std::to_string(f.version) +
         ", layer=(int)" + std::to_string(f.layer) + ", parsed=(boolean)true";
}

// What a look at one block of the audio gave: the file, no MPEG audio, or
// nothing sure yet (a short block that does not settle it).
enum class Look { Described, NotMpegAudio, NeedsMore };

Look DescribeFromBlock(const std::vector<uint8_t>& block, bool shortBlock, int64_t begin, int64_t size,
                       int64_t end, ParsedFile& file) {
  if (block.size() < 4) return Look::NotMpegAudio;
  Head head{ByteView(block), begin + static_cast<int64_t>(block.size()) >= size};
  // A short block that holds all of the audio is the long one.
  if (head.wholeAudio) shortBlock = false;
  if (head.wholeAudio) head.bytes = head.bytes.Sub(0, static_cast<std::size_t>(std::max<int64_t>(0, end - begin)));

  Frame first;
  uint32_t freeLength = 0;
  std::size_t at = 0;
  bool found = false;
  for (; at + 4 <= head.bytes.size(); ++at) {
    if (head.bytes.U8(at) != 0xFF || (head.bytes.U8(at + 1) & 0xE0) != 0xE0) continue;
    const bool freeFormat = (head.bytes.U8(at + 2) & 0xF0) == 0;
    if (ChainAt(head, at, at == 0 && !freeFormat ? kChainAtStart : kChainAfterJunk, first, freeLength)) {
      found = true;
      break;
    }
  }
  // Where a short block finds no chain at the audio's start, the long one
  // may find one further on, or at a place the short one passed over.
  if (shortBlock && (!found || at != 0)) return Look::NeedsMore;
  if (!found) return Look::NotMpegAudio;
  const int64_t audioStart = begin + static_cast<int64_t>(at);
  const uint64_t audioBytes = static_cast<uint64_t>(std::max<int64_t>(0, end - audioStart));

  // A Xing ("Xing" for variable, "Info" for constant rate) or VBRI header in
  // the first Layer III frame counts the frames and bytes of the stream. The
  // LAME extension after it gives the encoder delay and padding; like the
  // other tools we let them shift the start, not shorten the length.
  const ByteView frame0 = head.bytes.Sub(at, LengthOf(first, freeLength));
  uint64_t headerFrames = 0, headerBytes = 0;
  bool infoFrame = false, constantInfo = false;
  if (first.layer == 3) {
    const std::size_t side = first.version == 1 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17);
    const std::size_t x = 4 + side;
    if (frame0.Match(x, "Xing") || frame0.Match(x, "Info")) {
      infoFrame = true;
      constantInfo = frame0.Match(x, "Info");
      const uint32_t flags = frame0.U32BE(x + 4);
      std::size_t pos = x + 8;
      if (flags & 1) headerFrames = frame0.U32BE(pos), pos += 4;
      if (flags & 2) headerBytes = frame0.U32BE(pos);
    } else if (frame0.Match(36, "VBRI")) {
      infoFrame = true;
      headerBytes = frame0.U32BE(46);
      headerFrames = frame0.U32BE(50);
    }
  }

  // The frames of the first block: their bit rates, and their bytes over
  // their time for a stream without a header that counts it.
  uint64_t frames = 0, frameBytes = 0;
  uint32_t firstKbps = 0;
  bool constant = true;
  std::size_t pos = at;
  bool broken = false;  // a frame of the block is followed by one of no frame
  for (bool skip = infoFrame; head.bytes.Has(pos, 4); skip = false) {
    Frame f;
    if (!ParseFrame(head.bytes.U32BE(pos), f) || !SameStream(first, f)) {
      broken = true;
      break;
    }
    const uint32_t length = LengthOf(f, freeLength);
    if (!head.bytes.Has(pos, length) && !head.wholeAudio) break;
    if (!skip) {
      if (frames == 0) firstKbps = f.kbps;
      constant = constant && f.kbps == firstKbps;
      ++frames;
      frameBytes += length;
    }
    pos += length;
  }
  // After bytes that are not a frame, the frames must run on for a while:
  // frames of MPEG audio inside another format's packets (a program stream,
  // a movie's media data) break off where a packet ends, a few frames on.
  if (at > 0 && broken && frames < kRunAfterJunk) return Look::NotMpegAudio;
  // Without a header that counts the stream, its rate is the block's frames'.
  if (shortBlock && headerFrames == 0) return Look::NeedsMore;

  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.caps = ParserCaps(first);
  s.channels = first.mono ? 1 : 2;
  s.sampleRate = first.sampleRate;
  s.bytes = audioBytes;
  const double frameTime = static_cast<double>(first.samples) / first.sampleRate;
  if (headerFrames) {
    s.duration = static_cast<double>(headerFrames) * frameTime;
    if (constantInfo && firstKbps) s.bitRate = firstKbps * 1000;
    else s.bitRate = RateOf(static_cast<double>(headerBytes ? headerBytes : audioBytes), s.duration);
  } else {
    if (constant && firstKbps) s.bitRate = firstKbps * 1000;
    else if (frames) s.bitRate = RateOf(static_cast<double>(frameBytes), static_cast<double>(frames) * frameTime);
    if (s.bitRate) s.duration = static_cast<double>(audioBytes) * 8 / s.bitRate;
  }

  // Typefinding names a tagged file by its tag; the tag demuxer then strips
  // the tags and the frames are typefound again. The splitter the graph
  // names is the one for the frames, so their type is given here.
  OneStreamFile(file, std::move(s),
                "audio/mpeg, mpegversion=(int)1, layer=(int)" + std::to_string(first.layer) + ", parsed=(boolean)false",
                "MPEG Audio");
  return Look::Described;
}

}  // namespace

int DescribeMpegAudio(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  (void)report;
  const int64_t size = source.Size();
  const int64_t begin = Id3v2End(source, 0);
  if (begin >= size) return -1;
  const int64_t end = AudioEnd(source, begin, size);
  // Most files begin their audio with a frame that counts the stream (Xing,
  // Info or VBRI): its first frames then say all there is, and the first
  // block that every reader of the table shares holds them. The long block
  // is read where they do not.
  const std::size_t shortRead =
      begin < static_cast<int64_t>(kMpegAudioShortRead / 2) ? kMpegAudioShortRead - static_cast<std::size_t>(begin)
                                                            : kMpegAudioShortRead;
  Look look = DescribeFromBlock(ReadBlock(source, begin, shortRead), true, begin, size, end, file);
  if (look == Look::NeedsMore)
    look = DescribeFromBlock(ReadBlock(source, begin, kMpegAudioHeadRead), false, begin, size, end, file);
  return look == Look::Described ? 0 : -1;
}

}  // namespace analysis
