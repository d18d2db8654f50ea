#include "analysis/flac.h"

#include <algorithm>
#include <string>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/id3.h"

namespace analysis {

int DescribeFlac(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  const int64_t size = source.Size();
  const int64_t begin = Id3v2End(source, 0);
  // The signature and the STREAMINFO block, which must come first.
  uint8_t head[4 + 4 + 34];
  const ByteView h(head, source.ReadAt(begin, head, sizeof head));
  if (!h.Match(0, "fLaC")) return -1;
  if (h.size() < sizeof head || (h.U8(4) & 0x7F) != 0 || (h.U32BE(4) & 0xFFFFFF) < 34) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }
  const ByteView info = h.Sub(8);
  // 20 bits of rate, 3 of channels less one, 5 of sample size less one, 36 of
  // samples (0 when the encoder did not know them).
  const uint64_t packed = uint64_t{info.U32BE(10)} << 32 | info.U32BE(14);
  const uint32_t rate = static_cast<uint32_t>(packed >> 44);
  const uint16_t channels = static_cast<uint16_t>((packed >> 41 & 7) + 1);
  const uint64_t samples = packed & 0xFFFFFFFFFull;

  // The frames begin after the block marked last.
  int64_t at = begin + 4;
  bool last = false;
  for (int n = 0; n < kFlacMaxBlocks && !last && at + 4 <= size; ++n) {
    uint8_t b[4];
    const ByteView block(b, source.ReadAt(at, b, sizeof b));
    if (block.size() < 4) break;
    last = (b[0] & 0x80) != 0;
    at += 4 + (block.U32BE(0) & 0xFFFFFF);
  }
  const int64_t audioStart = std::min(at, size);

  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.caps = "audio/x-flac, framed=(boolean)true";  // the parser's, without rate and channels
  s.channels = channels;
  s.sampleRate = rate;
  s.bytes = static_cast<uint64_t>(size - audioStart);
  if (rate && samples) {
    s.duration = static_cast<double>(samples) / rate;
    s.bitRate = static_cast<uint32_t>(std::min<double>(static_cast<double>(s.bytes) * 8 / s.duration, UINT32_MAX));
  }
  // Behind an ID3v2 tag as well: the tag demuxer strips it, and the splitter
  // the graph names is the one for what follows.
  return OneStreamFile(file, std::move(s), "audio/x-flac", "FLAC");
}

}  // namespace analysis
