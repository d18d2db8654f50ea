#include "analysis/aiff.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/audiocaps.h"
#include "analysis/bytes.h"

namespace analysis {

double Extended80(const uint8_t b[10]) {
  if ((b[0] & 0x80) != 0) return 0;
  const int exponent = (b[0] & 0x7F) << 8 | b[1];
  if (exponent == 0x7FFF) return 0;
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | b[i];
  return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

namespace {

using namespace audiocaps;

uint32_t Tag(const char* t) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

struct Sound {
  uint16_t channels = 0;
  uint32_t frames = 0;
  uint16_t bits = 0;
  double rate = 0;
  uint32_t compression = 0;  // big-endian four characters; "NONE" for AIFF
};

// The demuxer's caps for this sound. It takes uncompressed big-endian
// ("NONE") and little-endian ("sowt") integers and IEEE floats, nothing else:
// for any other compression ("twos", "raw ", A-law, mu-law, IMA ADPCM, ...)
// it fails, and so do these caps, empty, so that the file is not said to
// play. The wave tag and sample size are given all the same.
std::string AiffCaps(const Sound& s, uint32_t rate, uint16_t& waveTag, uint16_t& bits) {
  std::string format;
  waveTag = 0;
  bits = 0;
  const uint32_t c = s.compression;
  if (c == Tag("NONE") || c == Tag("sowt")) {
    format = RawFormat(s.bits, c != Tag("sowt"), false);
    waveTag = 1, bits = s.bits;
  } else if (c == Tag("fl32") || c == Tag("FL32")) {
    format = "F32BE", waveTag = 3, bits = 32;
  } else if (c == Tag("fl64") || c == Tag("FL64")) {
    format = "F64BE", waveTag = 3, bits = 64;
  } else if (c == Tag("twos") || c == Tag("raw ")) {
    waveTag = 1, bits = s.bits;
  } else if (c == Tag("alaw") || c == Tag("ALAW")) {
    waveTag = 6, bits = 8;
  } else if (c == Tag("ulaw") || c == Tag("ULAW")) {
    waveTag = 7, bits = 8;
  }
  if (s.channels == 0 || rate == 0) return {};
  return RawCaps(format);
}

}  // namespace

int DescribeAiff(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  uint8_t head[12];
  const ByteView h(head, source.ReadAt(0, head, sizeof head));
  if (!h.Match(0, "FORM") || !(h.Match(8, "AIFF") || h.Match(8, "AIFC"))) return -1;
  const bool aifc = h.Match(8, "AIFC");
  const int64_t size = source.Size();

  Sound sound;
  bool haveComm = false, haveData = false, triedComm = false;
  int64_t dataOffset = 0;
  uint64_t dataSize = 0;
  int64_t at = 12;
  for (int n = 0; n < kAiffMaxChunks && at + 8 <= size && !(triedComm && haveData); ++n) {
    uint8_t c[8];
    const ByteView ch(c, source.ReadAt(at, c, sizeof c));
    if (ch.size() < 8) break;
    const uint32_t length = ch.U32BE(4);
    if (ch.Match(0, "COMM") && !triedComm) {
      triedComm = true;  // read once, whatever it held
      uint8_t b[22];
      const ByteView comm(b, source.ReadAt(at + 8, b, std::min<uint32_t>(length, sizeof b)));
      if (comm.size() >= 18) {
        haveComm = true;
        sound.channels = comm.U16BE(0);
        sound.frames = comm.U32BE(2);
        sound.bits = comm.U16BE(6);
        sound.rate = Extended80(b + 8);
        sound.compression = aifc && comm.size() >= 22 ? comm.U32BE(18) : Tag("NONE");
      }
    } else if (ch.Match(0, "SSND") && !haveData) {
      // The samples follow an offset (to align blocks) and a block size.
      uint8_t b[8];
      const ByteView ssnd(b, source.ReadAt(at + 8, b, sizeof b));
      haveData = true;
      dataOffset = at + 16 + ssnd.U32BE(0);
      dataSize = length >= 8 + uint64_t{ssnd.U32BE(0)} ? length - 8 - ssnd.U32BE(0) : 0;
    }
    at += 8 + int64_t{length} + (length & 1);
  }
  if (!haveComm) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }

  file.containerCaps = "audio/x-aiff";
  file.formatName = aifc ? "AIFF-C" : "AIFF";
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  const bool rateValid = sound.rate >= 1 && sound.rate < 4e9;
  const uint32_t rate = rateValid ? static_cast<uint32_t>(std::lround(sound.rate)) : 0;
  uint16_t tag = 0, bits = 0;
  s.caps = AiffCaps(sound, rate, tag, bits);
  s.code = tag;
  s.channels = sound.channels;
  s.sampleRate = rate;
  s.bitsPerSample = bits;
  if (haveData) s.bytes = std::min<uint64_t>(dataSize, static_cast<uint64_t>(std::max<int64_t>(0, size - dataOffset)));
  // IMA ADPCM counts packets of 64 sample frames in the sample frame field.
  const double framesPerCount = sound.compression == Tag("ima4") ? 64 : 1;
  if (rateValid) s.duration = sound.frames * framesPerCount / sound.rate;
  if (bits) {
    s.bitRate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{rate} * sound.channels * ((bits + 7) / 8 * 8), UINT32_MAX));
  } else if (s.duration > 0) {
    s.bitRate = static_cast<uint32_t>(std::min<double>(s.bytes * 8 / s.duration, UINT32_MAX));
  }
  file.duration = s.duration;
  file.streams.push_back(std::move(s));
  return 0;
}

}  // namespace analysis
