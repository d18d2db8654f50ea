#include "analysis/ac3.h"

#include "analysis/id3.h"
#include "analysis/mpeg.h"

namespace analysis {

Ac3Frame ParseAc3Frame(ByteView h) {
  Ac3Frame f;
  if (h.U16BE(0) != 0x0B77) return f;
  const uint32_t bsid = h.U8(5) >> 3;
  if (bsid <= 10) {
    // syncinfo: crc1, fscod, frmsizecod; bsi: bsid, bsmod, acmod, ...
    const uint32_t fscod = h.U8(4) >> 6, frmsizecod = h.U8(4) & 0x3F;
    const uint32_t kbps = Ac3BitRate(frmsizecod);
    if (fscod == 3 || kbps == 0) return f;
    // Frame size in 16-bit words (table 5.18): the bit rate over the frame's
    // 1536 samples; at 44.1 kHz the odd codes take one word more.
    uint32_t words = 0;
    if (fscod == 0) words = kbps * 2;
    else if (fscod == 2) words = kbps * 3;
    else words = kbps * 1000 * 1536 / 44100 / 16 + (frmsizecod & 1);
    BitReader r(h.Sub(6));
    const uint32_t acmod = r.Bits(3);
    if ((acmod & 1) && acmod != 1) r.Skip(2);  // cmixlev
    if (acmod & 4) r.Skip(2);                  // surmixlev
    if (acmod == 2) r.Skip(2);                 // dsurmod
    const bool lfe = r.Bit();
    // bsid 9 and 10 are the half and quarter rate streams of A/52 annex.
    const uint32_t shift = bsid > 8 ? bsid - 8 : 0;
    f.sampleRate = kAc3SampleRates[fscod] >> shift;
    f.length = words * 2;
    f.samples = 1536;
    f.bitRate = (kbps * 1000) >> shift;
    f.channels = static_cast<uint16_t>(kAc3Channels[acmod] + (lfe ? 1 : 0));
    return f;
  }
  if (bsid > 16) return f;
  // E-AC-3 bsi: strmtyp, substreamid, frmsiz, fscod, fscod2/numblkscod,
  // acmod, lfeon, bsid.
  BitReader r(h.Sub(2));
  const uint32_t strmtyp = r.Bits(2);
  if (strmtyp == 3) return f;
  f.substream = r.Bits(3);
  const uint32_t frmsiz = r.Bits(11);
  const uint32_t fscod = r.Bits(2);
  uint32_t blocks = 6;
  if (fscod == 3) {
    const uint32_t fscod2 = r.Bits(2);
    if (fscod2 == 3) return f;
    static constexpr uint32_t kReduced[3] = {24000, 22050, 16000};
    f.sampleRate = kReduced[fscod2];
  } else {
    static constexpr uint32_t kBlocks[4] = {1, 2, 3, 6};
    blocks = kBlocks[r.Bits(2)];
    f.sampleRate = kAc3SampleRates[fscod];
  }
  const uint32_t acmod = r.Bits(3);
  const bool lfe = r.Bit();
  f.enhanced = true;
  f.independent = strmtyp != 1;
  f.length = (frmsiz + 1) * 2;
  f.samples = 256 * blocks;
  f.channels = static_cast<uint16_t>(kAc3Channels[acmod] + (lfe ? 1 : 0));
  return f;
}

std::string Ac3Caps(const Ac3Frame& frame) {
  return std::string(frame.enhanced ? "audio/x-eac3" : "audio/x-ac3") + ", framed=(boolean)true, " +
         CapsInt("rate", frame.sampleRate) + ", " + CapsInt("channels", frame.channels) +
         ", alignment=(string)frame";
}

int DescribeAc3(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  const int64_t size = source.Size();
  const int64_t start = Id3v2End(source, 0);
  uint8_t sync[2] = {};
  if (source.ReadAt(start, sync, 2) < 2) return -1;
  const int64_t end = size - TrailingTagBytes(source, start, size);
  // Frames of all substreams agree on being AC-3 or E-AC-3; only the first
  // independent substream's frames count the stream's samples.
  const FrameParser parser = [](ByteView h) {
    const Ac3Frame a = ParseAc3Frame(h);
    FrameHeader f;
    if (a.length == 0) return f;
    f.length = a.length;
    f.samples = a.independent && a.substream == 0 ? a.samples : 0;
    f.key = a.enhanced ? 1u : 0u;
    return f;
  };
  const FrameScan scan = ScanFrames(source, start, end, 8, parser, kAc3MinFrames, kAc3SearchBytes, kAc3ScanBytes, "\x0B");
  if (scan.first < 0) return -1;
  uint8_t header[8];
  source.ReadAt(scan.first, header, sizeof header);
  const Ac3Frame first = ParseAc3Frame(ByteView(header, sizeof header));
  // E-AC-3 frames carry no nominal rate: the stream's bytes over its time.
  ParsedStream s = FramedAudioStream(scan, scan.first, end, first.sampleRate, first.channels,
                                     first.enhanced ? 0 : first.bitRate);
  s.caps = Ac3Caps(first);
  s.code = first.enhanced ? 0 : 0x2000;
  // The stream's own caps, also behind ID3v2 tags (their demuxer is no splitter).
  return OneStreamFile(file, std::move(s), first.enhanced ? "audio/x-eac3" : "audio/x-ac3",
                       first.enhanced ? "E-AC-3" : "AC-3");
}

}  // namespace analysis
