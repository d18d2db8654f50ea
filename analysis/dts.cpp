/*
 * Recognizes DTS core streams and describes them as a file with one audio stream. ParseDtsFrame
 * brings each packing to the same 16 plain bytes, so one bit reader serves them all. DescribeDts
 * passes it to ScanFrames as the frame parser, over the data between leading and trailing tags.
 * Once a run of agreeing frames is found, the first header is parsed again for the figures the
 * scan does not keep, and DtsCaps writes the caps of both stream and container.
 */
#include "analysis/dts.h"

#include <array>

#include "analysis/id3.h"

namespace analysis {
namespace {

// Sample rates by SFREQ. A 0 marks a code that ParseDtsFrame rejects, which also keeps a rate of 0
// out of later divisions.
constexpr std::array<uint32_t, 16> kRates = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                             44100, 0, 0, 12000, 24000, 48000, 0, 0};
// Nominal bit rates by RATE, in hundreds of bits per second (1411.2 kbit/s is
// the CD rate); 29-31 are open, variable and lossless.
constexpr std::array<uint32_t, 29> kBitRates = {320,   560,   640,   960,   1120,  1280,  1920,  2240,
                                                2560,  3200,  3840,  4480,  5120,  5760,  6400,  7680,
                                                9600,  10240, 11520, 12800, 13440, 14080, 14112, 14720,
                                                15360, 19200, 20480, 30720, 38400};
// Channels by AMODE 0-15 (the higher values are user-defined layouts).
constexpr std::array<uint8_t, 16> kChannels = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

}  // namespace

DtsFrame ParseDtsFrame(ByteView h) {
  DtsFrame f;
  // The core sync word in the four packings.
  uint8_t core[16] = {};
  const uint32_t sync = h.U32BE(0);
  if (sync == 0x7FFE8001 || sync == 0xFE7F0180) {
    f.littleEndian = sync == 0xFE7F0180;
    // For little-endian words i ^ 1 swaps the bytes of each pair: 0, 1, 2, 3 are read as 1, 0, 3,
    // 2.
    for (std::size_t i = 0; i < sizeof core; ++i) core[i] = h.U8(f.littleEndian ? i ^ 1 : i);
  } else if ((sync == 0x1FFFE800 || sync == 0xFF1F00E8) &&
             ((h.U16BE(4) & 0xFFF0) == 0x07F0 || (h.U16BE(4) & 0xF0FF) == 0xF007)) {
    // 14 bits of each 16-bit word: gather them into plain bits.
    f.fourteenBit = true;
    f.littleEndian = sync == 0xFF1F00E8;
    uint64_t acc = 0;
    unsigned held = 0;
    std::size_t out = 0;
    // Nine words give 126 bits, two short of the 16 bytes, so the tenth is needed. That is why
    // this packing takes 20 bytes of h where the others take 16.
    for (std::size_t w = 0; w < 10 && out < sizeof core; ++w) {
      uint16_t word = h.U16BE(2 * w);
      if (f.littleEndian) word = static_cast<uint16_t>(word >> 8 | word << 8);
      acc = acc << 14 | (word & 0x3FFFu);
      held += 14;
      // Bits stay in acc until a whole byte is held: the first word gives one byte and leaves 6
      // bits, the second makes 20 and gives two more.
      while (held >= 8 && out < sizeof core) {
        core[out++] = static_cast<uint8_t>(acc >> (held - 8));
        held -= 8;
      }
    }
    if (ByteView(core, 4).U32BE(0) != 0x7FFE8001) return DtsFrame{};
  } else {
    return f;
  }
  BitReader r(ByteView(core, sizeof core));
  r.Skip(32);
  r.Skip(1 + 5 + 1);  // FTYPE, SHORT, CPF
  const uint32_t nblks = r.Bits(7), fsize = r.Bits(14), amode = r.Bits(6), sfreq = r.Bits(4), rate = r.Bits(5);
  r.Skip(10);  // MIX, DYNF, TIMEF, AUXF, HDCD, EXT_AUDIO_ID, EXT_AUDIO, ASPF
  const uint32_t lff = r.Bits(2);
  // The 4-bit sfreq cannot index past the 16 rates. A fresh DtsFrame is returned on rejection
  // because f may already carry packing flags.
  if (nblks < 5 || fsize < 95 || kRates[sfreq] == 0 || lff == 3) return DtsFrame{};
  f.frameSize = fsize + 1;
  // FSIZE counts bytes of the 16-bit packing, while the scan must step by bytes in the file: 1792
  // bytes of frame take 2048 when each 16-bit word carries 14 bits.
  f.length = f.fourteenBit ? f.frameSize * 8 / 7 : f.frameSize;
  f.samples = (nblks + 1) * 32;
  f.sampleRate = kRates[sfreq];
  // Code 24 gives 15360 * 100 = 1536000; codes 29 to 31 give 0, and FramedAudioStream then works
  // the rate out from bytes and duration.
  f.bitRate = rate < kBitRates.size() ? kBitRates[rate] * 100 : 0;
  // AMODE 9 with a low-frequency channel gives 5 + 1 = 6. User-defined layouts count as 2 before
  // that channel is added.
  f.channels = static_cast<uint16_t>((amode < kChannels.size() ? kChannels[amode] : 2) + (lff ? 1 : 0));
  return f;
}

std::string DtsCaps(const DtsFrame& frame, bool framed) {
  std::string caps = "audio/x-dts";
  const std::string endianness = CapsInt("endianness", frame.littleEndian ? 1234 : 4321);
  const std::string depth = CapsInt("depth", frame.fourteenBit ? 14 : 16);
  if (framed)
    return caps + ", framed=(boolean)true, " + CapsInt("rate", frame.sampleRate) + ", " +
           CapsInt("channels", frame.channels) + ", " + endianness + ", " + depth + ", " +
           CapsInt("block-size", frame.samples) + ", " + CapsInt("frame-size", frame.frameSize);
  return caps + ", " + CapsInt("rate", frame.sampleRate) + ", " + CapsInt("channels", frame.channels) + ", " +
         depth + ", " + endianness + ", framed=(boolean)false";
}

int DescribeDts(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  const int64_t size = source.Size();
  const int64_t start = Id3v2End(source, 0);
  const int64_t end = size - TrailingTagBytes(source, start, size);
  const FrameParser parser = [](ByteView h) {
    const DtsFrame d = ParseDtsFrame(h);
    FrameHeader f;
    f.length = d.length;
    f.samples = d.samples;
    // Frames of one run must share byte order, word packing and sample rate. The two flags fill
    // the low bits, so the rate is shifted past them. Channels and bit rate are left out and may
    // differ within a run.
    f.key = (d.littleEndian ? 1u : 0u) | (d.fourteenBit ? 2u : 0u) | d.sampleRate << 2;
    return f;
  };
  // The 20 bytes cover the ten words of the 14-bit packing. The sync bytes are the first bytes of
  // the four sync patterns, so other offsets are skipped without a parse.
  const FrameScan scan =
      ScanFrames(source, start, end, 20, parser, kDtsMinFrames, kDtsSearchBytes, kDtsScanBytes,
                 std::string_view("\x7F\xFE\x1F\xFF", 4));
  if (scan.first < 0) return -1;
  uint8_t header[20];
  source.ReadAt(scan.first, header, sizeof header);
  const DtsFrame first = ParseDtsFrame(ByteView(header, sizeof header));
  ParsedStream s = FramedAudioStream(scan, scan.first, end, first.sampleRate, first.channels, first.bitRate);
  s.caps = DtsCaps(first, true);
  s.code = 0x2001;
  // The stream's own caps, also behind ID3v2 tags (their demuxer is no splitter).
  return OneStreamFile(file, std::move(s), DtsCaps(first, false), "DTS");
}

}  // namespace analysis
