#include "analysis/au.h"

#include <algorithm>
#include <string>

#include "analysis/audiocaps.h"
#include "analysis/bytes.h"
#include "analysis/elementary.h"

namespace analysis {

int DescribeAu(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  using namespace audiocaps;
  (void)report;
  uint8_t head[24];
  const ByteView h(head, source.ReadAt(0, head, sizeof head));
  if (!h.Match(0, ".snd") || h.size() < 24) return -1;
  const uint32_t offset = h.U32BE(4), declared = h.U32BE(8), encoding = h.U32BE(12), rate = h.U32BE(16),
                 channels = h.U32BE(20);
  if (offset < 24 || channels == 0 || channels > 255 || rate == 0) return -1;

  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.channels = static_cast<uint16_t>(channels);
  s.sampleRate = rate;
  // Encodings 2-7 are big-endian integers of 8 to 32 bits and IEEE floats; 1
  // and 27 companded bytes; 23, 25 and 26 the G.721/G.723 ADPCM of 4, 3 and 5
  // bits a sample.
  uint64_t bitsPerSecond = 0;
  if (encoding >= 2 && encoding <= 7) {
    static constexpr uint16_t kBits[] = {8, 16, 24, 32, 32, 64};
    const uint16_t bits = kBits[encoding - 2];
    const std::string format = RawFormat(bits, true, encoding >= 6);
    s.caps = RawCaps(format);
    s.code = encoding >= 6 ? 3 : 1;
    s.bitsPerSample = bits;
    bitsPerSecond = uint64_t{rate} * channels * bits;
  } else if (encoding == 1 || encoding == 27) {
    s.caps = encoding == 1 ? "audio/x-mulaw" : "audio/x-alaw";
    s.code = encoding == 1 ? 7 : 6;
    s.bitsPerSample = 8;
    bitsPerSecond = uint64_t{rate} * channels * 8;
  } else if (encoding == 23 || encoding == 25 || encoding == 26) {
    const uint32_t bits = encoding == 23 ? 4 : encoding == 25 ? 3 : 5;
    bitsPerSecond = uint64_t{rate} * channels * bits;
    s.caps = "audio/x-adpcm, layout=(string)g726";
  }
  const uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(0, source.Size() - offset));
  s.bytes = declared == 0xFFFFFFFF ? rest : std::min<uint64_t>(declared, rest);
  s.bitRate = static_cast<uint32_t>(std::min<uint64_t>(bitsPerSecond, UINT32_MAX));
  if (bitsPerSecond) s.duration = static_cast<double>(s.bytes) * 8 / static_cast<double>(bitsPerSecond);

  return OneStreamFile(file, std::move(s), "audio/x-au", "AU");
}

}  // namespace analysis
