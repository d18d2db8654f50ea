#include "analysis/amr.h"

#include <array>

namespace analysis {
namespace {

// Speech bytes by frame type (3GPP TS 26.101 and 26.201): the modes, the
// comfort noise frame (SID), and 0 for NO_DATA (15) and the lost or reserved
// types (-1: not a valid type in a file).
constexpr std::array<int8_t, 16> kNarrow = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, -1, -1, -1, 0};
constexpr std::array<int8_t, 16> kWide = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, -1, -1, -1, -1, 0, 0};

}  // namespace

uint32_t AmrFrameBytes(uint8_t toc, bool wideBand) {
  if (toc & 0x83) return 0;  // the padding bits
  const int8_t n = (wideBand ? kWide : kNarrow)[(toc >> 3) & 0x0F];
  return n < 0 ? 0 : static_cast<uint32_t>(n) + 1;
}

int DescribeAmr(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  uint8_t magic[9] = {};
  const ByteView m(magic, source.ReadAt(0, magic, sizeof magic));
  const bool wide = m.Match(0, "#!AMR-WB\n");
  if (!wide && !m.Match(0, "#!AMR\n")) return -1;
  const int64_t start = wide ? 9 : 6, end = source.Size();
  const FrameParser parser = [wide](ByteView h) {
    FrameHeader f;
    f.length = AmrFrameBytes(h.U8(0), wide);
    f.samples = wide ? 320 : 160;
    return f;
  };
  // The magic says what the file is: one frame is enough; an empty file
  // (the magic alone) is an AMR file without audio.
  FrameScan scan;
  if (end > start) scan = ScanFrames(source, start, end, 1, parser, 1, 1, kAmrScanBytes);
  ParsedStream s = FramedAudioStream(scan, start, end, wide ? 16000 : 8000, 1, 0);
  s.caps = std::string(wide ? "audio/AMR-WB" : "audio/AMR") + ", channels=(int)1, " + CapsInt("rate", s.sampleRate);
  s.code = wide ? 0x0058 : 0x0057;
  return OneStreamFile(file, std::move(s), wide ? "audio/x-amr-wb-sh" : "audio/x-amr-nb-sh", wide ? "AMR-WB" : "AMR");
}

}  // namespace analysis
