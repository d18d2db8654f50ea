// The readers of elementary audio files: ADTS/ADIF AAC, AC-3/E-AC-3, DTS,
// AMR, on frames built here byte for byte and on files ffmpeg makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/aac.h"
#include "analysis/ac3.h"
#include "analysis/amr.h"
#include "analysis/dts.h"
#include "analysis/elementary.h"
#include "analysis/flv.h"
#include "analysis/mpeg.h"
#include "analysis/mpegts.h"
#include "support/testutil.h"

namespace {

using analysis::ByteSource;
using analysis::CountingSource;
using analysis::MemorySource;
using analysis::ParsedFile;
using analysis::ReaderReport;
using Bytes = std::vector<uint8_t>;
using Reader = int (*)(const ByteSource&, ParsedFile&, ReaderReport&);

// Most-significant-bit-first writer.
class BitWriter {
 public:
  // Writes the low n bits of v, highest first, and ignores any bits above them. Put(0xFFF, 12)
  // leaves the bytes 0xFF 0xF0 with bit_ at 4, so the next field starts in the middle of the
  // second byte.
  void Put(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      // Bytes are opened only when a bit needs them, already zero, so a 0 bit needs no write and
      // no empty byte trails a field that ends on a byte boundary.
      if (bit_ == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  // Returns a copy padded with zeros to size, so a header becomes a frame of the length it
  // declares. A size below what was written cuts nothing off, and an unfinished last byte keeps
  // its zero low bits.
  Bytes Take(std::size_t size = 0) {
    Bytes b = bytes_;
    if (b.size() < size) b.resize(size, 0);
    return b;
  }

 private:
  Bytes bytes_;
  // Bits used in the last byte, 0 to 7. Zero means that the next bit opens a new byte.
  unsigned bit_ = 0;
};

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// What one run of a reader left behind. In these tests rc is 0 when the reader takes the bytes and
// -1 when it does not; reads and requested let a test hold the reader to a budget.
struct Result {
  int rc = -1;
  ParsedFile file;
  ReaderReport report;
  int reads = 0;
  std::size_t requested = 0;
};

// Puts a CountingSource between the reader and the bytes, so the counts cover just what this one
// call asked for. Every test in the file reaches its reader through here.
Result Parse(Reader reader, const Bytes& bytes) {
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  Result r;
  r.rc = reader(counting, r.file, r.report);
  r.reads = counting.reads();
  r.requested = counting.requested();
  return r;
}

// An ADTS frame of length bytes: MPEG-4 (or MPEG-2) AAC of the given object
// type, sampling frequency index and channel configuration, no CRC.
Bytes AdtsFrame(uint32_t length, uint32_t rateIndex = 4, uint32_t channels = 2, uint32_t objectType = 2,
                bool mpeg2 = false, uint32_t blocks = 1) {
  // The fields add up to 56 bits, a header of seven bytes, so length must be at least 7 and,
  // having 13 bits, at most 8191. Everything after the header is zero.
  BitWriter w;
  w.Put(0xFFF, 12);
  w.Put(mpeg2 ? 1 : 0, 1);
  w.Put(0, 2);  // layer
  w.Put(1, 1);  // protection_absent
  // Stored less one in two bits, so objectType must be 1 to 4: main is 1 and goes in as 0, LC is 2
  // and goes in as 1.
  w.Put(objectType - 1, 2);
  w.Put(rateIndex, 4);
  w.Put(0, 1);
  w.Put(channels, 3);
  w.Put(0, 4);
  // The length counts the header too, so a reader finds the next frame by adding it to this
  // frame's start.
  w.Put(length, 13);
  w.Put(0x7FF, 11);
  // The count of raw blocks, also stored less one. A block stands for 1024 samples, so blocks = 2
  // makes a frame of 2048.
  w.Put(blocks - 1, 2);
  return w.Take(length);
}

// The tag's size leaves out its own ten header bytes and is spread over four bytes of seven bits
// each. A body of 500 is 3 * 128 + 116, stored as 0, 0, 3, 0x74.
Bytes Id3v2(std::size_t body) {
  Bytes b = {'I', 'D', '3', 4, 0, 0};
  b.push_back(static_cast<uint8_t>((body >> 21) & 0x7F));
  b.push_back(static_cast<uint8_t>((body >> 14) & 0x7F));
  b.push_back(static_cast<uint8_t>((body >> 7) & 0x7F));
  b.push_back(static_cast<uint8_t>(body & 0x7F));
  b.resize(10 + body, 0);
  return b;
}

// An ID3v1 tag is a fixed 128 bytes at the very end of a file, so a test has to append it last.
Bytes Id3v1() {
  Bytes b(128, ' ');
  std::memcpy(b.data(), "TAG", 3);
  return b;
}

Bytes Adts(int frames, uint32_t length = 300) {
  Bytes b;
  // Lengths run 300, 301, 302 and round again, so a reader that stepped by the first frame's
  // length would lose the sync word. A hundred frames make 30099 bytes.
  for (int i = 0; i < frames; ++i) Append(b, AdtsFrame(length + (i % 3)));  // a little variable
  return b;
}

TEST(Aac, ReadsAdtsFramesWithTagsAtBothEnds) {
  Bytes file = Id3v2(500);
  const Bytes frames = Adts(100);
  Append(file, frames);
  Append(file, Id3v1());
  const Result r = Parse(analysis::DescribeAac, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps,
            "audio/mpeg, framed=(boolean)false, mpegversion=(int)4, stream-format=(string)adts");
  ASSERT_EQ(r.file.streams.size(), 1u);
  const analysis::ParsedStream& s = r.file.streams[0];
  EXPECT_EQ(s.caps,
            "audio/mpeg, framed=(boolean)true, mpegversion=(int)4, base-profile=(string)lc, profile=(string)lc, "
            "rate=(int)44100, channels=(int)2, stream-format=(string)adts");
  EXPECT_EQ(s.code, 0x00FFu);
  EXPECT_EQ(s.sampleRate, 44100u);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.bytes, frames.size());  // neither tag counted
  // 100 frames of 1024 samples at 44100 Hz, about 2.322 s. Had the tags been counted as audio, the
  // byte count above and the rate below would be off.
  EXPECT_NEAR(s.duration, 100 * 1024 / 44100.0, 1e-9);
  EXPECT_NEAR(s.bitRate, frames.size() * 8 / s.duration, 1);
  EXPECT_DOUBLE_EQ(r.file.duration, s.duration);
}

TEST(Aac, ProfilesVersionsAndChannelLayouts) {
  struct Case {
    uint32_t rateIndex, channels, objectType;
    bool mpeg2;
    uint32_t blocks;
    // Null where the caps string is not compared; the row then checks only rate, channels and
    // duration.
    const char* caps;
    uint32_t rate;
    // The channel configuration is a code and not always the count: 7 stands for eight channels,
    // while 1 and 6 stand for themselves.
    uint16_t outChannels;
    double duration;  // of 40 frames
  } cases[] = {
      {3, 1, 1, true, 1,
       "audio/mpeg, framed=(boolean)true, mpegversion=(int)2, base-profile=(string)main, profile=(string)main, "
       "rate=(int)48000, channels=(int)1, stream-format=(string)adts",
       48000, 1, 40 * 1024 / 48000.0},
      {11, 7, 2, false, 1, nullptr, 8000, 8, 40 * 1024 / 8000.0},
      {8, 6, 4, false, 2, nullptr, 16000, 6, 40 * 2048 / 16000.0},  // two raw blocks a frame
  };
  for (const Case& c : cases) {
    Bytes file;
    for (int i = 0; i < 40; ++i) Append(file, AdtsFrame(200, c.rateIndex, c.channels, c.objectType, c.mpeg2, c.blocks));
    const Result r = Parse(analysis::DescribeAac, file);
    ASSERT_EQ(r.rc, 0) << c.rate;
    const analysis::ParsedStream& s = r.file.streams[0];
    if (c.caps) {
      EXPECT_EQ(s.caps, c.caps);
    }
    EXPECT_EQ(s.sampleRate, c.rate);
    EXPECT_EQ(s.channels, c.outChannels);
    EXPECT_NEAR(s.duration, c.duration, 1e-9);
  }
}

TEST(Aac, ExtendsTheScannedFramesToALargeFileWithinTheReadBudget) {
  // 16 MiB of frames: the duration from the first block's frames per byte.
  Bytes file;
  // 16777216 / 400 rounds down to 41943 frames, about 974 s of sound. The expected duration uses
  // the same rounded number, so the file holds no partial frame.
  const int frames = 16 * 1024 * 1024 / 400;
  file.reserve(static_cast<std::size_t>(frames) * 400);
  // One frame repeated without variation keeps the frames per byte at exactly 1 / 400. That lets
  // an extension from the first block meet a tolerance of a microsecond.
  const Bytes frame = AdtsFrame(400);
  for (int i = 0; i < frames; ++i) Append(file, frame);
  const Result r = Parse(analysis::DescribeAac, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.file.duration, frames * 1024 / 44100.0, 1e-6);
  // The limit does not grow with the file: the scan constant plus 16 KiB for whatever else the
  // reader looks at. Walking the whole file would mean asking for far more than a few reads'
  // worth.
  EXPECT_LT(r.requested, analysis::kAacScanBytes + 16384);
  EXPECT_LE(r.reads, 8);
}

TEST(Aac, ReadsAnAdifHeader) {
  BitWriter w;
  for (char c : std::string("ADIF")) w.Put(static_cast<uint8_t>(c), 8);
  w.Put(0, 1);       // copyright_id_present
  w.Put(0, 2);       // original_copy, home
  w.Put(0, 1);       // bitstream_type: constant rate
  w.Put(96000, 23);  // bitrate
  w.Put(0, 4);       // one program config element
  w.Put(0, 20);      // adif_buffer_fullness
  // program_config_element: tag, profile LC, 44.1 kHz, one front CPE, one
  // back SCE, one LFE.
  w.Put(0, 4);
  // The profile is stored as the object type less one, so LC, type 2, is written as 1. The 4 that
  // follows is the sampling frequency index of 44100 Hz.
  w.Put(1, 2);
  w.Put(4, 4);
  // Four element counts come in a fixed order: front, side, back, LFE. Here they are 1, 0, 1, 1,
  // and the element lists further down must match them in number and order, or the bits after them
  // shift.
  w.Put(1, 4);
  w.Put(0, 4);
  w.Put(1, 4);
  w.Put(1, 2);
  w.Put(0, 3);
  w.Put(0, 4);
  w.Put(0, 3);  // no mixdowns
  // A front, side or back element is one bit, set for a pair, and a four-bit tag; an LFE element
  // has the tag alone. The pair counts as two channels, which is how three elements give four.
  w.Put(1, 1);
  w.Put(0, 4);  // front: a CPE
  w.Put(0, 1);
  w.Put(1, 4);  // back: an SCE
  w.Put(2, 4);  // LFE
  // 131 bits have been written, so Take gives 17 bytes with five zero bits at the end. Those bits
  // are the byte alignment the comment field needs.
  Bytes file = w.Take();
  file.push_back(3);  // the comment field, after byte alignment
  for (char c : std::string("abc")) file.push_back(static_cast<uint8_t>(c));
  // 17 bytes of bit fields, the comment's length byte and its three letters: 21 bytes that must
  // not count as audio.
  const std::size_t header = file.size();
  file.resize(header + 12000, 0x5A);
  const Result r = Parse(analysis::DescribeAac, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps,
            "audio/mpeg, framed=(boolean)false, mpegversion=(int)4, stream-format=(string)adif");
  const analysis::ParsedStream& s = r.file.streams[0];
  EXPECT_EQ(s.channels, 4);  // 2 + 1 + LFE
  EXPECT_EQ(s.sampleRate, 44100u);
  EXPECT_EQ(s.bitRate, 96000u);
  EXPECT_EQ(s.bytes, 12000u);
  // An ADIF stream has no frame headers to count, so the time comes from the declared rate: 12000
  // * 8 / 96000 = 1 s.
  EXPECT_DOUBLE_EQ(s.duration, 1.0);
  EXPECT_NE(s.caps.find("stream-format=(string)adif"), std::string::npos);
}

TEST(Aac, ReadsAudioSpecificConfigs) {
  struct Case {
    // A config opens with five bits of object type, four of frequency index and four of channels.
    // 0x12 0x10 reads 00010 0100 0010: type 2, index 4 for 44100 Hz, two channels.
    Bytes config;
    // rate is the core coder's and outputRate the one after SBR. In the second row the core runs
    // at 24000 Hz, and the extension behind the sync 0x2B7 names 48000.
    uint32_t objectType, rate, outputRate;
    // The core's channels. The type 29 row stays at 1 although parametric stereo would play it as
    // two.
    uint16_t channels;
    bool sbr, ps;
  } cases[] = {
      {{0x12, 0x10}, 2, 44100, 44100, 2, false, false},                   // LC
      {{0x13, 0x10, 0x56, 0xE5, 0x98}, 2, 24000, 48000, 2, true, false},  // backward-compatible SBR
      {{0x2B, 0x92, 0x08, 0x00}, 2, 22050, 44100, 2, true, false},        // explicit HE-AAC (type 5)
      {{0xEB, 0x8A, 0x08, 0x00}, 2, 22050, 44100, 1, true, true},         // HE-AAC v2 (type 29)
  };
  for (const Case& c : cases) {
    analysis::AacConfig a;
    ASSERT_TRUE(analysis::ParseAudioSpecificConfig(analysis::ByteView(c.config.data(), c.config.size()), a))
        << c.outputRate;
    EXPECT_EQ(a.objectType, c.objectType);
    EXPECT_EQ(a.sampleRate, c.rate);
    EXPECT_EQ(a.outputRate, c.outputRate);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.sbr, c.sbr);
    EXPECT_EQ(a.ps, c.ps);
  }
  analysis::AacConfig a;
  const uint8_t reserved[] = {0x17, 0x80};  // sampling frequency index 14
  EXPECT_FALSE(analysis::ParseAudioSpecificConfig(analysis::ByteView(reserved, 2), a));
}

// ---- AC-3 and E-AC-3 -----------------------------------------------------

// An AC-3 frame at 48 kHz: frmsizecod, acmod, lfeon.
Bytes Ac3Frame(uint32_t frmsizecod, uint32_t acmod, bool lfe, uint32_t fscod = 0) {
  // bsid, written as 8 below, begins at bit 40 here and in Eac3Frame, where it is 16. Both kinds
  // of frame share the sync word, so this field at a common place tells them apart.
  BitWriter w;
  w.Put(0x0B77, 16);
  w.Put(0, 16);  // crc1
  w.Put(fscod, 2);
  w.Put(frmsizecod, 6);
  w.Put(8, 5);  // bsid
  w.Put(0, 3);  // bsmod
  w.Put(acmod, 3);
  // The mix fields are present only for some channel modes and stand before the LFE bit, so a
  // wrong condition here would move that bit. Mode 7 takes the first two, four bits in all; mode 1
  // takes none.
  if ((acmod & 1) && acmod != 1) w.Put(0, 2);
  if (acmod & 4) w.Put(0, 2);
  if (acmod == 2) w.Put(0, 2);
  w.Put(lfe ? 1 : 0, 1);
  const uint32_t kbps = analysis::Ac3BitRate(frmsizecod);
  // A frame always holds 1536 samples, and its size is counted in 16-bit words. At 48 kHz that is
  // 32 ms, or kbps * 2 words; at 32 kHz it is 48 ms, or kbps * 3. At 44.1 kHz the division leaves
  // a remainder, and the code's low bit adds one word.
  const uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 1000 * 1536 / 44100 / 16 + (frmsizecod & 1);
  return w.Take(words * 2);
}

// strmtyp 0 makes an independent frame and 1 a dependent one. The size is passed in bytes, must be
// even, and may not exceed 4096, because it is stored as words less one in 11 bits.
Bytes Eac3Frame(uint32_t strmtyp, uint32_t substream, uint32_t bytes, uint32_t acmod, bool lfe) {
  BitWriter w;
  w.Put(0x0B77, 16);
  w.Put(strmtyp, 2);
  w.Put(substream, 3);
  w.Put(bytes / 2 - 1, 11);
  w.Put(0, 2);  // fscod: 48 kHz
  // Six blocks of 256 samples make 1536, so these frames last 32 ms like those of Ac3Frame.
  w.Put(3, 2);  // numblkscod: six blocks
  w.Put(acmod, 3);
  w.Put(lfe ? 1 : 0, 1);
  w.Put(16, 5);  // bsid
  return w.Take(bytes);
}

TEST(Ac3, ReadsAc3AndEac3Frames) {
  Bytes ac3;
  for (int i = 0; i < 50; ++i) Append(ac3, Ac3Frame(28, 7, true));  // 384 kbit/s, 3/2 + LFE
  Result r = Parse(analysis::DescribeAc3, ac3);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-ac3");
  // A copy and not a reference, since r is overwritten for the E-AC-3 half below and s is then
  // filled again from it.
  analysis::ParsedStream s = r.file.streams[0];
  EXPECT_EQ(s.caps, "audio/x-ac3, framed=(boolean)true, rate=(int)48000, channels=(int)6, alignment=(string)frame");
  EXPECT_EQ(s.code, 0x2000u);
  EXPECT_EQ(s.bitRate, 384000u);
  EXPECT_NEAR(s.duration, 50 * 0.032, 1e-9);

  // E-AC-3 with a dependent substream after each independent frame: its
  // bytes count for the rate, not its samples for the time.
  Bytes eac3;
  for (int i = 0; i < 50; ++i) {
    Append(eac3, Eac3Frame(0, 0, 768, 2, false));
    Append(eac3, Eac3Frame(1, 0, 256, 2, false));
  }
  r = Parse(analysis::DescribeAc3, eac3);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-eac3");
  s = r.file.streams[0];
  EXPECT_EQ(s.caps, "audio/x-eac3, framed=(boolean)true, rate=(int)48000, channels=(int)2, alignment=(string)frame");
  EXPECT_EQ(s.code, 0u);
  // The file has a hundred frames but only the fifty independent ones move time on: 1.6 s, not
  // 3.2.
  EXPECT_NEAR(s.duration, 50 * 0.032, 1e-9);
  EXPECT_EQ(s.bitRate, 256000u);  // 1024 bytes per 32 ms
}

TEST(Ac3, FrameSizesAt44100AlternateWithTheCodesLowBit) {
  Bytes file;
  // Codes 20 and 21 name the same bit rate and differ in the low bit alone. Alternating them means
  // that a reader must work out the size of each frame afresh to land on the next sync word.
  for (int i = 0; i < 20; ++i) Append(file, Ac3Frame(20 + (i & 1), 1, false, 1));
  // 192 kbit/s for 1536 samples at 44.1 kHz is 417.96 words. It is cut to 417, or 834 bytes, and
  // code 21 adds the one word that makes 836.
  EXPECT_EQ(Ac3Frame(20, 1, false, 1).size(), 834u);
  EXPECT_EQ(Ac3Frame(21, 1, false, 1).size(), 836u);
  const Result r = Parse(analysis::DescribeAc3, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.streams[0].sampleRate, 44100u);
  EXPECT_EQ(r.file.streams[0].channels, 1);
  EXPECT_NEAR(r.file.duration, 20 * 1536 / 44100.0, 1e-9);
}

// ---- DTS -----------------------------------------------------------------

Bytes DtsCore(uint32_t fsize, uint32_t nblks, uint32_t amode, uint32_t sfreq, uint32_t rate, uint32_t lff) {
  // fsize is the real size in bytes and is stored less one. nblks goes in as it stands, already
  // one less than the number of 32-sample blocks, so 15 means 16 * 32 = 512 samples.
  BitWriter w;
  w.Put(0x7FFE8001, 32);
  w.Put(1, 1);
  w.Put(31, 5);
  w.Put(0, 1);
  w.Put(nblks, 7);
  w.Put(fsize - 1, 14);
  w.Put(amode, 6);
  w.Put(sfreq, 4);
  w.Put(rate, 5);
  // Ten flag bits that stay zero but must be there, because the LFE field comes after them.
  w.Put(0, 10);
  w.Put(lff, 2);
  return w.Take(fsize);
}

// Works on its own copy, so the caller's bytes stay as they were. An odd last byte has no partner
// and is left in place.
Bytes SwapWords(Bytes b) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

// The same bits, 14 to each 16-bit big-endian word (the top two bits copies
// of the fourteenth, as the packing has them).
Bytes To14Bit(const Bytes& b) {
  Bytes out;
  // Never holds more than 21 unread bits, 13 left over and 8 new, so the older bits that shift out
  // of the top have already been written.
  uint64_t acc = 0;
  unsigned held = 0;
  for (uint8_t byte : b) {
    acc = acc << 8 | byte;
    held += 8;
    while (held >= 14) {
      uint16_t word = static_cast<uint16_t>((acc >> (held - 14)) & 0x3FFF);
      // Copies bit 13 into the two spare bits above it. The sync word 0x7FFE8001 gives 0x1FFF,
      // left alone, and then 0x2800, which becomes 0xE800.
      if (word & 0x2000) word |= 0xC000;
      out.push_back(static_cast<uint8_t>(word >> 8));
      out.push_back(static_cast<uint8_t>(word));
      held -= 14;
    }
  }
  // Fewer than 14 leftover bits are dropped here, so the input should be a multiple of seven
  // bytes. 2016 bytes are 16128 bits, exactly 1152 words, and lose nothing.
  return out;
}

TEST(Dts, ReadsCoreFramesInEachPacking) {
  const Bytes frame = DtsCore(2016, 15, 9, 13, 15, 1);  // 48 kHz, 3/2 + LFE, 768 kbit/s
  struct Case {
    const char* name;
    std::function<Bytes(const Bytes&)> pack;
    const char* endianness;
    const char* depth;
  } cases[] = {
      {"16-bit big-endian", [](const Bytes& b) { return b; }, "4321", "16"},
      {"16-bit little-endian", SwapWords, "1234", "16"},
      {"14-bit big-endian", To14Bit, "4321", "14"},
      {"14-bit little-endian", [](const Bytes& b) { return SwapWords(To14Bit(b)); }, "1234", "14"},
  };
  for (const Case& c : cases) {
    Bytes file;
    // Packed frame by frame, so each frame starts on a word boundary. In the 14-bit forms a frame
    // of 2016 bytes takes up 2304, while its header still says 2016; the reader has to scale the
    // step to the next sync word.
    for (int i = 0; i < 30; ++i) Append(file, c.pack(frame));
    const Result r = Parse(analysis::DescribeDts, file);
    ASSERT_EQ(r.rc, 0) << c.name;
    const analysis::ParsedStream& s = r.file.streams[0];
    EXPECT_EQ(s.caps, std::string("audio/x-dts, framed=(boolean)true, rate=(int)48000, channels=(int)6, endianness=(int)") +
                          c.endianness + ", depth=(int)" + c.depth + ", block-size=(int)512, frame-size=(int)2016")
        << c.name;
    EXPECT_EQ(s.code, 0x2001u);
    // This is the rate the header's code names. The frame size would give another figure: 2016 * 8
    // bits in 512 / 48000 s is 1512000 bit/s.
    EXPECT_EQ(s.bitRate, 768000u);
    EXPECT_NEAR(s.duration, 30 * 512 / 48000.0, 1e-9) << c.name;
    // Counts bytes as they lie in the file, so the 14-bit forms give 30 * 2304 = 69120 where the
    // 16-bit ones give 60480.
    EXPECT_EQ(s.bytes, file.size());
  }
}

// ---- AMR -----------------------------------------------------------------

TEST(Amr, ReadsNarrowAndWideBandFiles) {
  // Narrow band: 12.2 kbit/s frames (31 bytes and the byte before), some
  // comfort noise and NO_DATA frames.
  Bytes nb = {'#', '!', 'A', 'M', 'R', '\n'};
  for (int i = 0; i < 100; ++i) {
    const uint8_t type = i % 10 == 9 ? 15 : i % 10 == 8 ? 8 : 7;
    // The frame type sits in bits 3 to 6 of the header byte, and 0x04 is the quality bit that
    // marks a good frame. Type 7 gives 0x3C.
    nb.push_back(static_cast<uint8_t>(type << 3 | 0x04));
    // The helper's count takes in the header byte just pushed, hence the -1. Calling it here also
    // makes the file follow the reader's own table of sizes.
    nb.resize(nb.size() + analysis::AmrFrameBytes(nb.back(), false) - 1, 0x33);
  }
  Result r = Parse(analysis::DescribeAmr, nb);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-amr-nb-sh");
  EXPECT_EQ(r.file.streams[0].caps, "audio/AMR, channels=(int)1, rate=(int)8000");
  EXPECT_EQ(r.file.streams[0].code, 0x0057u);
  // 100 frames of 20 ms each. Comfort noise and NO_DATA frames last as long as speech does, so
  // they count in full.
  EXPECT_NEAR(r.file.duration, 2.0, 1e-9);
  // The six bytes of magic are not audio. The rate is an average over frames of mixed size,
  // rounded to the nearest whole number by the 0.5.
  EXPECT_EQ(r.file.streams[0].bitRate, static_cast<uint32_t>((nb.size() - 6) * 8 / 2.0 + 0.5));

  Bytes wb = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
  for (int i = 0; i < 50; ++i) {
    wb.push_back(2 << 3 | 0x04);  // 12.65 kbit/s: 33 bytes
    wb.resize(wb.size() + 32, 0);
  }
  r = Parse(analysis::DescribeAmr, wb);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-amr-wb-sh");
  EXPECT_EQ(r.file.streams[0].caps, "audio/AMR-WB, channels=(int)1, rate=(int)16000");
  EXPECT_EQ(r.file.streams[0].code, 0x0058u);
  EXPECT_NEAR(r.file.duration, 1.0, 1e-9);

  // The magic alone: an AMR file without audio.
  r = Parse(analysis::DescribeAmr, Bytes{'#', '!', 'A', 'M', 'R', '\n'});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.duration, 0);
}

// ---- All of them ---------------------------------------------------------

struct ReaderCase {
  const char* name;
  Reader reader;
  Bytes file;
};

// The AAC, AC-3 and DTS files are twelve equal frames with nothing around them, and the AMR file
// is a six-byte magic and 32-byte frames. The damage test works out its offsets from this, so a
// change here must be carried over there.
std::vector<ReaderCase> GoodFiles() {
  Bytes aac, ac3, dts, amr = {'#', '!', 'A', 'M', 'R', '\n'};
  for (int i = 0; i < 12; ++i) Append(aac, AdtsFrame(200));
  for (int i = 0; i < 12; ++i) Append(ac3, Ac3Frame(8, 2, false));
  for (int i = 0; i < 12; ++i) Append(dts, DtsCore(1024, 15, 1, 13, 10, 0));
  for (int i = 0; i < 30; ++i) {
    amr.push_back(7 << 3 | 4);
    amr.resize(amr.size() + 31, 0);
  }
  return {{"AAC", analysis::DescribeAac, aac},
          {"AC-3", analysis::DescribeAc3, ac3},
          {"DTS", analysis::DescribeDts, dts},
          {"AMR", analysis::DescribeAmr, amr}};
}

TEST(ElementaryAudio, TruncatedAndDamagedFilesGiveARowOrNothing) {
  // Cut at every edge that matters: inside the first header, after it,
  // inside the second frame, after a few frames; and with bytes damaged.
  for (const ReaderCase& c : GoodFiles()) {
    // Dividing by 12 holds only while GoodFiles writes twelve equal frames for the readers other
    // than AMR.
    const std::size_t frame = c.name == std::string("AMR") ? 32 : c.file.size() / 12;
    const std::size_t head = c.name == std::string("AMR") ? 6 : 0;
    const std::size_t cuts[] = {0, 1, 2, 3, head + 4, head + 7, head + frame - 1, head + frame, head + frame + 5,
                                head + 2 * frame, head + 3 * frame + 1, head + 5 * frame, c.file.size() - 1};
    for (std::size_t cut : cuts) {
      // A cut beyond the end would make an iterator range outside the file.
      if (cut > c.file.size()) continue;
      const Bytes part(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut));
      const Result r = Parse(c.reader, part);
      // Whether a cut file is taken or refused is left open; what it may not do is report an
      // error. If it is taken, the row must still make sense: one stream, no negative time, no
      // more bytes than there are.
      EXPECT_TRUE(!r.report.error) << c.name << " cut " << cut;
      if (r.rc == 0) {
        ASSERT_EQ(r.file.streams.size(), 1u) << c.name << " cut " << cut;
        EXPECT_GE(r.file.duration, 0) << c.name;
        EXPECT_LE(r.file.streams[0].bytes, part.size()) << c.name;
      }
    }
    // A frame alone that does not end where the file ends is not enough for
    // a sync word; two whole ones that end it are.
    if (c.name != std::string("AMR")) {
      // The nine extra bytes bring a second sync word with them and the file is still refused: the
      // second frame has to be whole.
      EXPECT_EQ(Parse(c.reader, Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(frame + 9))).rc, -1)
          << c.name;
      EXPECT_EQ(Parse(c.reader, Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(2 * frame))).rc, 0)
          << c.name;
    }
    Bytes damaged = c.file;
    // Flips bits in every 97th byte, and the XOR with 0xA5 is sure to change each one it meets.
    // The first two bytes after the magic are spared, so the damage lies behind the start of the
    // first frame.
    for (std::size_t i = head + 2; i < damaged.size(); i += 97) damaged[i] ^= 0xA5;
    const Result r = Parse(c.reader, damaged);
    EXPECT_TRUE(!r.report.error) << c.name;
  }
}

TEST(ElementaryAudio, RandomDataAndOtherFormatsAreNotTaken) {
  // Random bytes, random bytes salted with each sync word, and an MP3 frame
  // run: none of the sync-word readers takes them.
  std::mt19937 random(7);
  const Reader readers[] = {analysis::DescribeAac, analysis::DescribeAc3, analysis::DescribeDts,
                            analysis::DescribeAmr, analysis::DescribeMpegTs, analysis::DescribeFlv};
  const Bytes salts[] = {{0xFF, 0xF1}, {0x0B, 0x77}, {0x7F, 0xFE, 0x80, 0x01}, {0x47}};
  for (int round = 0; round < 40; ++round) {
    // Sizes run from 8192 to 12131 bytes, so the data does not keep ending on the same boundary.
    // The fixed seed makes the rounds repeat exactly.
    Bytes b(8192 + round * 101);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    const Bytes& salt = salts[round % 4];
    // 0x47 is placed from offset 0, the other salts from 3. In rounds such as 3 and 15 the step is
    // 188, the packet length of a transport stream, so the sync byte at the right spacing is not
    // enough for that reader to take the file.
    for (std::size_t at = round % 4 == 3 ? 0 : 3; at + salt.size() < b.size(); at += 188 + round % 3)
      std::copy(salt.begin(), salt.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    for (Reader reader : readers) {
      const Result r = Parse(reader, b);
      EXPECT_EQ(r.rc, -1) << "round " << round;
      EXPECT_TRUE(!r.report.error);
    }
  }
  Bytes mp3;
  for (int i = 0; i < 20; ++i) {
    const Bytes frame = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
    Append(mp3, frame);
    // Four header bytes and 413 zeros are 417, the whole part of 144 * 128000 / 44100, so the
    // headers stand where an MP3 reader expects them.
    mp3.resize(mp3.size() + 413, 0);
  }
  // 0xFF 0xFB also begins with the twelve set bits of an ADTS sync word. What sets it apart is the
  // layer field, 01 here and 00 in ADTS.
  for (Reader reader : readers) EXPECT_EQ(Parse(reader, mp3).rc, -1);
}

// Files ffmpeg makes, against the figures ffprobe gives them.
TEST(ElementaryAudio, FilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 ";
  struct Case {
    const char* name;
    std::string args;
    Reader reader;
    const char* container;
    const char* capsStart;
    uint32_t rate;
    uint16_t channels;
    uint32_t bitRate;  // 0: not checked
  } cases[] = {
      {"elementary.aac", sine + "-ac 2 -c:a aac -b:a 96k", analysis::DescribeAac,
       "audio/mpeg, framed=(boolean)false, mpegversion=(int)4, stream-format=(string)adts",
       "audio/mpeg, framed=(boolean)true, mpegversion=(int)4, base-profile=(string)lc", 48000, 2, 0},
      {"elementary.ac3", sine + "-ac 2 -c:a ac3 -b:a 192k", analysis::DescribeAc3, "audio/x-ac3",
       "audio/x-ac3, framed=(boolean)true, rate=(int)48000, channels=(int)2", 48000, 2, 192000},
      {"elementary.eac3", sine + "-ac 2 -c:a eac3 -b:a 192k", analysis::DescribeAc3, "audio/x-eac3",
       "audio/x-eac3, framed=(boolean)true, rate=(int)48000, channels=(int)2", 48000, 2, 192000},
      {"elementary.dts", sine + "-ac 2 -c:a dca -strict -2 -f dts", analysis::DescribeDts,
       "audio/x-dts, rate=(int)48000, channels=(int)2, depth=(int)16, endianness=(int)4321, framed=(boolean)false",
       "audio/x-dts, framed=(boolean)true, rate=(int)48000, channels=(int)2", 48000, 2, 0},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    const Result r = Parse(c.reader, testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.file.containerCaps, c.container) << c.name;
    const analysis::ParsedStream& s = r.file.streams[0];
    // rfind from position 0 can match only at the very start, so this is a prefix test; fields
    // after capsStart may vary with the encoder.
    EXPECT_EQ(s.caps.rfind(c.capsStart, 0), 0u) << c.name << ": " << s.caps;
    EXPECT_EQ(s.sampleRate, c.rate) << c.name;
    EXPECT_EQ(s.channels, c.channels) << c.name;
    // Encoders write whole frames and may add some padding, so the length can miss 3 s by a few
    // hundredths.
    EXPECT_NEAR(r.file.duration, 3.0, 0.05) << c.name;
    if (c.bitRate) {
      // Integer division, giving one percent: 1920 either way for 192000.
      EXPECT_NEAR(s.bitRate, c.bitRate, c.bitRate / 100) << c.name;
    }
  }
}

}  // namespace
