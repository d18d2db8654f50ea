#include "analysis/wavpack.h"

#include <array>

#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/id3.h"

namespace analysis {
namespace {

constexpr std::array<uint32_t, 15> kRates = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                             32000, 44100, 48000, 64000, 88200, 96000, 192000};

struct Block {
  uint32_t size = 0;  // the whole block, header included; 0 none
  uint64_t total = 0;  // samples of the file; UINT64_MAX unknown
  uint32_t samples = 0, flags = 0;
};

Block ReadBlockHeader(ByteView h) {
  Block b;
  if (!h.Match(0, "wvpk") || !h.Has(0, 32)) return b;
  const uint16_t version = h.U16LE(8);
  const uint32_t size = h.U32LE(4);
  if (version < 0x402 || version > 0x410 || size < 24 || size > (1u << 24)) return b;
  b.size = size + 8;
  const uint32_t low = h.U32LE(12);
  b.total = low == 0xFFFFFFFFu ? UINT64_MAX : (uint64_t{h.U8(11)} << 32 | low);
  b.samples = h.U32LE(20);
  b.flags = h.U32LE(24);
  return b;
}

// The sample rate of the metadata sub-block ID_SAMPLE_RATE (0x27) of a block
// whose header says "custom".
uint32_t CustomRate(ByteView block) {
  for (std::size_t p = 32; p + 2 <= block.size();) {
    const uint8_t id = block.U8(p);
    std::size_t words = block.U8(p + 1);
    std::size_t at = p + 2;
    if (id & 0x80) {  // a large sub-block: 24-bit length
      words |= static_cast<std::size_t>(block.U16LE(p + 2)) << 8;
      at = p + 4;
    }
    if ((id & 0x3F) == 0x27 && block.Has(at, 3)) return block.U16LE(at) | static_cast<uint32_t>(block.U8(at + 2)) << 16;
    p = at + words * 2;
  }
  return 0;
}

}  // namespace

int DescribeWavPack(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  const int64_t size = source.Size();
  const int64_t start = Id3v2End(source, 0);
  uint8_t magic[4] = {};
  if (source.ReadAt(start, magic, 4) < 4 || !ByteView(magic, 4).Match(0, "wvpk")) return -1;
  const std::vector<uint8_t> head = ReadBlock(source, start, kWavPackHeadBytes);
  const ByteView h(head.data(), head.size());
  const Block first = ReadBlockHeader(h);
  if (first.size == 0) return -1;
  // The blocks of the first frame (initial block flag 0x800 to final 0x1000):
  // each carries one or two channels.
  uint16_t channels = 0;
  std::size_t p = 0;
  for (int n = 0; n < 64 && h.Has(p, 32); ++n) {
    const Block b = ReadBlockHeader(h.Sub(p));
    if (b.size == 0) break;
    if (b.samples > 0) channels = static_cast<uint16_t>(channels + ((b.flags & 4) ? 1 : 2));
    if (b.flags & 0x1000) break;
    p += b.size;
  }
  if (channels == 0) channels = (first.flags & 4) ? 1 : 2;
  const uint32_t rateIndex = (first.flags >> 23) & 0x0F;
  uint32_t rate = rateIndex < kRates.size() ? kRates[rateIndex] : CustomRate(h.Sub(0, first.size));
  const int64_t tags = TrailingTagBytes(source, start, size);
  const int64_t audio = size - start - tags;
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.sampleRate = rate;
  s.channels = channels;
  s.bytes = static_cast<uint64_t>(audio);
  const uint16_t depth = static_cast<uint16_t>(((first.flags & 3) + 1) * 8);
  if (rate && first.total != UINT64_MAX) {
    s.duration = static_cast<double>(first.total) / rate;
  } else if (rate && first.samples) {
    // No total (a stream written without seeking back): the first block's
    // samples per byte.
    s.duration = static_cast<double>(first.samples) / first.size * static_cast<double>(audio) / rate;
  }
  s.bitRate = BitRateOf(static_cast<double>(audio), s.duration);
  s.caps = "audio/x-wavpack, " + CapsInt("channels", channels) + ", " + CapsInt("rate", rate) + ", " +
           CapsInt("depth", depth) + ", framed=(boolean)true";
  s.code = 0x5756;
  ParsedFile out;
  // The stream's own caps: typefinding names an APE tag at the end (or an
  // ID3v2 tag in front) first, but their demuxers are no splitters; the
  // parser after them is.
  out.containerCaps = "audio/x-wavpack, framed=(boolean)false";
  out.formatName = "WavPack";
  out.duration = s.duration;
  out.streams.push_back(std::move(s));
  file = std::move(out);
  return 0;
}

}  // namespace analysis
