#include "analysis/dv.h"

#include <vector>

#include "analysis/bytes.h"
#include "analysis/elementary.h"

namespace analysis {
namespace {

constexpr std::size_t kBlock = 80, kSequence = 150 * kBlock;

// A header block of DIF sequence 0 (section type 0, sequence number 0,
// block number 0).
bool HeaderBlock(ByteView b, std::size_t at) {
  return (b.U8(at) & 0xE0) == 0x00 && (b.U8(at + 1) & 0xF0) == 0x00 && b.U8(at + 2) == 0x00;
}

// The pack of type id among the 5-byte packs of the VAUX blocks (3 per
// sequence, after the header and two subcode blocks) or the first bytes of
// the audio blocks of the first sequence.
const uint8_t* FindPack(ByteView frame, uint8_t id) {
  for (std::size_t block = 0; block < 150; ++block) {
    const std::size_t at = block * kBlock;
    const uint8_t type = frame.U8(at) >> 5;
    if (type == 2) {  // VAUX: fifteen packs
      for (std::size_t k = 0; k < 15; ++k)
        if (frame.U8(at + 3 + 5 * k) == id && frame.Has(at + 3 + 5 * k, 5)) return frame.data() + at + 3 + 5 * k;
    } else if (type == 3 && frame.U8(at + 3) == id && frame.Has(at + 3, 5)) {  // audio: one pack
      return frame.data() + at + 3;
    }
  }
  return nullptr;
}

}  // namespace

int DescribeDv(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  // The header block, then the two subcode and three VAUX blocks of the
  // first sequence, before the whole frame is read.
  uint8_t first[6 * kBlock] = {};
  const ByteView f(first, source.ReadAt(0, first, sizeof first));
  if (f.size() < sizeof first || !HeaderBlock(f, 0)) return -1;
  for (std::size_t block = 1; block < 6; ++block)
    if ((f.U8(block * kBlock) >> 5) != (block < 3 ? 1u : 2u)) return -1;
  const int64_t size = source.Size();
  const std::vector<uint8_t> head = ReadBlock(source, 0, 12 * kSequence + kBlock);
  const ByteView h(head.data(), head.size());
  const bool pal = (h.U8(3) & 0x80) != 0;  // DSF
  const std::size_t frameBytes = (pal ? 12 : 10) * kSequence;
  // Every sequence of the frame begins with its header block, and the next
  // frame (when there is one) with that of sequence 0.
  if (h.size() < frameBytes) return -1;
  for (std::size_t seq = 0; seq < (pal ? 12u : 10u); ++seq) {
    const std::size_t at = seq * kSequence;
    if ((h.U8(at) & 0xE0) != 0 || (h.U8(at + 1) >> 4) != seq || (h.U8(at + kBlock) >> 5) != 1) return -1;
  }
  if (h.size() > frameBytes && !HeaderBlock(h, frameBytes)) return -1;
  const ByteView frame = h.Sub(0, frameBytes);
  const uint64_t frames = static_cast<uint64_t>(size) / frameBytes;
  ParsedFile out;
  out.containerCaps = std::string("video/x-dv, systemstream=(boolean)true, format=(string)") + (pal ? "PAL" : "NTSC");
  out.formatName = "DV";
  const uint32_t fpsNum = pal ? 25 : 30000, fpsDen = pal ? 1 : 1001;
  out.duration = static_cast<double>(frames) * fpsDen / fpsNum;

  ParsedStream v;
  v.major = platform::media::MajorType::Video;
  v.width = 720;
  v.height = pal ? 576 : 480;
  v.fpsNum = fpsNum;
  v.fpsDen = fpsDen;
  v.frames = frames;
  v.duration = out.duration;
  v.bitRate = 25000000;
  v.bytes = frames * frameBytes;
  // VAUX source control (0x61): DISP 2 is 16:9.
  const uint8_t* control = FindPack(frame, 0x61);
  const bool wide = control && (control[2] & 0x07) == 2;
  uint32_t parNum = pal ? 16 : 8, parDen = pal ? 15 : 9;
  if (wide) {
    parNum = pal ? 64 : 32;
    parDen = pal ? 45 : 27;
  }
  v.caps = "video/x-dv, systemstream=(boolean)false, " + CapsInt("width", v.width) + ", " + CapsInt("height", v.height) +
           ", " + CapsFraction("framerate", fpsNum, fpsDen) + ", " + CapsFraction("pixel-aspect-ratio", parNum, parDen);
  out.streams.push_back(std::move(v));

  // AAUX source (0x50): SMP (48, 44.1, 32 kHz) and QU (16 or 12 bits); a
  // 12-bit 32 kHz recording holds two stereo pairs.
  if (const uint8_t* aaux = FindPack(frame, 0x50)) {
    static constexpr uint32_t kRates[3] = {48000, 44100, 32000};
    const uint32_t smp = (aaux[4] >> 3) & 7, qu = aaux[4] & 7;
    if (smp < 3 && (aaux[1] & 0x3F) != 0x3F) {
      ParsedStream a;
      a.major = platform::media::MajorType::Audio;
      a.sampleRate = kRates[smp];
      a.channels = qu == 1 && ((aaux[2] >> 5) & 3) == 1 ? 4 : 2;
      a.bitsPerSample = 16;
      a.bitRate = a.sampleRate * a.channels * 16;
      a.duration = out.duration;
      a.caps = "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, " + CapsInt("rate", a.sampleRate) +
               ", " + CapsInt("channels", a.channels);
      a.code = 0x0001;
      out.streams.push_back(std::move(a));
    }
  }
  file = std::move(out);
  return 0;
}

}  // namespace analysis
