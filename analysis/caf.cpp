#include "analysis/caf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "analysis/audiocaps.h"
#include "analysis/bytes.h"

namespace analysis {

namespace {

using namespace audiocaps;

struct Description {
  double rate = 0;
  char format[5] = {};
  uint32_t flags = 0;  // for "lpcm": 1 float, 2 little-endian
  uint32_t bytesPerPacket = 0, framesPerPacket = 0, channels = 0, bits = 0;
};

// The framework has no CAF demuxer; the caps are those its decoders take for
// the format, as a demuxer would give them.
std::string CafCaps(const Description& d, uint16_t& waveTag, uint16_t& bits) {
  const std::string f(d.format, 4);
  waveTag = 0;
  bits = 0;
  if (f == "lpcm") {
    const bool isFloat = (d.flags & 1) != 0;
    const std::string format = RawFormat(d.bits, (d.flags & 2) == 0, isFloat);
    if (format.empty() || d.channels == 0) return {};
    waveTag = isFloat ? 3 : 1;
    bits = static_cast<uint16_t>(d.bits);
    return RawCaps(format);
  }
  if (f == "alaw" || f == "ulaw") {
    waveTag = f == "alaw" ? 6 : 7;
    bits = 8;
    return f == "alaw" ? "audio/x-alaw" : "audio/x-mulaw";
  }
  if (f == "alac") return "audio/x-alac";
  if (f == "aac ") return "audio/mpeg, mpegversion=(int)4, stream-format=(string)raw";
  if (f == ".mp3") return "audio/mpeg, mpegversion=(int)1, layer=(int)3";
  if (f == ".mp2") return "audio/mpeg, mpegversion=(int)1, layer=(int)2";
  if (f == "flac") return "audio/x-flac";
  if (f == "opus") return "audio/x-opus";
  if (f == "ac-3") return "audio/x-ac3";
  return {};
}

}  // namespace

int DescribeCaf(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  uint8_t head[8];
  const ByteView h(head, source.ReadAt(0, head, sizeof head));
  if (!h.Match(0, "caff") || h.U16BE(4) != 1) return -1;
  const int64_t size = source.Size();

  Description desc;
  bool haveDesc = false, haveData = false, havePakt = false;
  bool triedDesc = false, triedPakt = false;  // each body read once, whatever it held
  int64_t dataOffset = 0;
  uint64_t dataSize = 0, packets = 0, validFrames = 0;
  int64_t at = 8;
  for (int n = 0; n < kCafMaxChunks && at + 12 <= size && !(triedDesc && haveData && triedPakt); ++n) {
    uint8_t c[12];
    const ByteView ch(c, source.ReadAt(at, c, sizeof c));
    if (ch.size() < 12) break;
    const int64_t length = static_cast<int64_t>(uint64_t{ch.U32BE(4)} << 32 | ch.U32BE(8));
    if (ch.Match(0, "desc") && !triedDesc) {
      triedDesc = true;
      uint8_t b[32];
      const ByteView d(b, source.ReadAt(at + 12, b, sizeof b));
      if (d.size() == 32) {
        haveDesc = true;
        desc.rate = std::bit_cast<double>(uint64_t{d.U32BE(0)} << 32 | d.U32BE(4));
        d.Copy(8, desc.format, 4);
        desc.flags = d.U32BE(12);
        desc.bytesPerPacket = d.U32BE(16);
        desc.framesPerPacket = d.U32BE(20);
        desc.channels = d.U32BE(24);
        desc.bits = d.U32BE(28);
      }
    } else if (ch.Match(0, "data") && !haveData) {
      // Four bytes of edit count, then the packets; a size of -1 runs to the end.
      haveData = true;
      dataOffset = at + 16;
      const uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(0, size - dataOffset));
      dataSize = length < 4 ? rest : std::min<uint64_t>(static_cast<uint64_t>(length) - 4, rest);
      if (length < 0) break;
    } else if (ch.Match(0, "pakt") && !triedPakt) {
      triedPakt = true;
      uint8_t b[16];
      const ByteView p(b, source.ReadAt(at + 12, b, sizeof b));
      if (p.size() == 16) {
        havePakt = true;
        packets = uint64_t{p.U32BE(0)} << 32 | p.U32BE(4);
        validFrames = uint64_t{p.U32BE(8)} << 32 | p.U32BE(12);
      }
    }
    if (length < 0 || length > size - at - 12) break;
    at += 12 + length;
  }
  if (!haveDesc) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }

  file.containerCaps = "audio/x-caf";
  file.formatName = "CAF";
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  if (!(desc.rate >= 1 && desc.rate < 4e9)) desc.rate = 0;  // negative, NaN, infinite or absurd
  const uint32_t rate = static_cast<uint32_t>(std::lround(desc.rate));
  uint16_t tag = 0, bits = 0;
  s.caps = CafCaps(desc, tag, bits);
  s.code = tag;
  s.channels = static_cast<uint16_t>(std::min<uint32_t>(desc.channels, UINT16_MAX));
  s.sampleRate = rate;
  s.bitsPerSample = bits;
  s.bytes = dataSize;
  // Constant packets last their count times their frames; variable ones are
  // counted in "pakt".
  double frames = 0;
  if (havePakt && validFrames) frames = static_cast<double>(validFrames);
  else if (havePakt && desc.framesPerPacket) frames = static_cast<double>(packets) * desc.framesPerPacket;
  else if (desc.bytesPerPacket && desc.framesPerPacket)
    frames = static_cast<double>(dataSize / desc.bytesPerPacket) * desc.framesPerPacket;
  if (rate && frames > 0) s.duration = frames / desc.rate;
  if (s.duration > 0) s.bitRate = static_cast<uint32_t>(std::min<double>(s.bytes * 8 / s.duration, UINT32_MAX));
  if (bits && rate && desc.bytesPerPacket && desc.framesPerPacket)
    s.bitRate = static_cast<uint32_t>(
        std::min<double>(desc.rate * desc.bytesPerPacket * 8 / desc.framesPerPacket, UINT32_MAX));
  file.duration = s.duration;
  file.streams.push_back(std::move(s));
  return 0;
}

}  // namespace analysis
