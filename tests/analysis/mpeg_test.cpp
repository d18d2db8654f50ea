#include "analysis/mpeg.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "catalogue/codecnames.h"
#include "platform/system/msgbox.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/recording.h"
#include "support/testutil.h"

using analysis::kMpegBlockSize;
using analysis::MediaInfo;
using analysis::MpegBitReader;
using Bytes = std::vector<uint8_t>;

namespace {

// ---------------------------------------------------------------------------
// Fixture builders

// Most-significant-bit-first writer for header fields.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) % 8;
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  unsigned used_ = 0;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Fill(std::size_t n, uint8_t v = 0x55) { return Bytes(n, v); }

Bytes StartCode(uint8_t code) { return {0x00, 0x00, 0x01, code}; }

// Pack headers as muxers write them: MPEG-1 ('0010' SCR ...) and MPEG-2 ('01' SCR ...).
Bytes Mpeg1Pack() { return Cat({StartCode(0xBA), {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x19, 0x4D}}); }
Bytes Mpeg2Pack() { return Cat({StartCode(0xBA), {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x00, 0xBE, 0xB7, 0xF8}}); }
Bytes ProgramEnd() { return StartCode(0xB9); }

Bytes SequenceHeader(uint32_t width, uint32_t height, uint32_t frameRateCode, uint32_t bitRate) {
  BitWriter w;
  w.Bits(width, 12).Bits(height, 12).Bits(1, 4).Bits(frameRateCode, 4).Bits(bitRate, 18);
  w.Bits(1, 1).Bits(112, 10).Bits(0, 3);  // marker, vbv_buffer_size, flags
  return Cat({StartCode(0xB3), w.bytes()});
}

Bytes Gop(uint32_t h, uint32_t m, uint32_t s) {
  BitWriter w;
  w.Bits(0, 1).Bits(h, 5).Bits(m, 6).Bits(1, 1).Bits(s, 6).Bits(0, 6).Bits(1, 1).Bits(0, 1).Bits(0, 5);
  return Cat({StartCode(0xB8), w.bytes()});
}

// An AC-3 sync frame start (A/52 5.3.1-5.3.2) and some frame data.
Bytes Ac3Frame(uint32_t fscod, uint32_t frmsizecod, uint32_t acmod) {
  BitWriter w;
  w.Bits(0x0B77, 16).Bits(0x1234, 16).Bits(fscod, 2).Bits(frmsizecod, 6).Bits(8, 5).Bits(0, 3);
  w.Bits(acmod, 3).Bits(0x15, 5);
  return Cat({w.bytes(), Fill(32)});
}

// MPEG-2 PES packet: packet length, flags '10' ... PTS only, header data.
Bytes Pes2(uint8_t streamId, const Bytes& headerData, const Bytes& payload) {
  const std::size_t length = 3 + headerData.size() + payload.size();
  return Cat({StartCode(streamId),
              {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x81, 0x80,
               static_cast<uint8_t>(headerData.size())},
              headerData, payload});
}

const Bytes kPts = {0x21, 0x00, 0x01, 0x00, 0x01};

// Private stream 1 packet of a DVD substream: the substream id, then (for
// AC-3) the frame count and first access unit pointer before the frames.
Bytes PrivateStream1(uint8_t substream, const Bytes& data, const Bytes& headerData = kPts) {
  return Pes2(0xBD, headerData, Cat({{substream, 0x01, 0x00, 0x01}, data}));
}

// An MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3) and some frame data.
Bytes MpegAudioFrame(uint32_t id, uint32_t layerBits, uint32_t bitrateIndex, uint32_t freq, uint32_t mode) {
  BitWriter w;
  w.Bits(0xFFF, 12).Bits(id, 1).Bits(layerBits, 2).Bits(1, 1).Bits(bitrateIndex, 4).Bits(freq, 2);
  w.Bits(0, 2).Bits(mode, 2).Bits(0, 6);
  return Cat({w.bytes(), Fill(64)});
}

enum class Stamps { None, Pts, PtsDts };

// MPEG-1 packet (ISO/IEC 11172-1 2.4.3.3): stuffing, optional buffer-size
// field, time stamps, payload.
Bytes Mpeg1Packet(uint8_t streamId, unsigned stuffing, bool bufferField, Stamps stamps, const Bytes& payload) {
  Bytes header(stuffing, 0xFF);
  if (bufferField) header.insert(header.end(), {0x60, 0x20});
  if (stamps == Stamps::Pts) header.insert(header.end(), {0x21, 0x00, 0x01, 0x00, 0x01});
  if (stamps == Stamps::PtsDts)
    header.insert(header.end(), {0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01});
  if (stamps == Stamps::None) header.push_back(0x0F);
  const std::size_t length = header.size() + payload.size();
  return Cat({StartCode(streamId), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, header,
              payload});
}

// The packet with its length field (bytes 4-5) replaced.
Bytes WithLength(Bytes packet, uint16_t length) {
  packet[4] = static_cast<uint8_t>(length >> 8);
  packet[5] = static_cast<uint8_t>(length);
  return packet;
}

Bytes Truncated(Bytes bytes, std::size_t n) {
  bytes.resize(n);
  return bytes;
}

// head, then filler, then tail at the very end of a file of total bytes.
Bytes WithTail(const Bytes& head, const Bytes& tail, std::size_t total) {
  Bytes out = head;
  out.resize(total - tail.size(), 0xFF);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A track name as the reader builds it: catalogue name, " [0x..]", cut to the field.
std::string TrackName(uint16_t tag, const char* suffix) {
  char field[40];
  platform::SetText(field, std::string(catalogue::AudioCodecName(tag)) + suffix);
  return std::string(platform::GetText(field));
}

// ---------------------------------------------------------------------------

class MpegReader : public testutil::ReaderFileTest {
 protected:
  void SetUp() override {
    ReaderFileTest::SetUp();
    testutil::LoadShippedTexts();
    texts::LangStrings[7] = "cannot open";
    texts::LangStrings[14] = "no data";
    texts::LangStrings[15] = "DTS found";
    texts::LangStrings[16] = "LPCM found";
  }

  // Runs the reader over a file; the record it filled.
  MediaInfo Read(const std::string& path, int* result = nullptr) {
    Fresh();
    const int r = analysis::ReadMpeg(path);
    if (result) *result = r;
    return mi_;
  }
  MediaInfo ReadBytes(const Bytes& bytes, int* result = nullptr) { return Read(Write(bytes, "t.mpg"), result); }
  MediaInfo ReadMedia(const std::string& name, const std::string& args) {
    const std::string path = testutil::CachedMedia(name, args);
    if (path.empty()) ADD_FAILURE() << "ffmpeg could not make " << name;
    return Read(path);
  }
};

std::string Fourcc(const MediaInfo& mi) { return std::string(platform::GetText(mi.videoFourcc)); }
std::string Name(const analysis::AudioTrackInfo& a) { return std::string(platform::GetText(a.codecName)); }

// ---------------------------------------------------------------------------
// MpegBitReader

class MpegBitReaderTest : public MpegReader {
 protected:
  void Open(MpegBitReader& r, const Bytes& bytes) {
    bytes_ = bytes;
    source_.emplace(bytes_);
    ASSERT_EQ(r.Open(*source_), 0);
  }
  Bytes bytes_;
  std::optional<analysis::MemorySource> source_;
};

// Pattern: A5 = 1010 0101, 3C = 0011 1100, FF, 00, 81 = 1000 0001, 7E.
TEST_F(MpegBitReaderTest, ReadsMostSignificantBitFirst) {
  MpegBitReader r;
  Open(r, {0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E});
  EXPECT_EQ(r.ReadBit(), 1u);
  EXPECT_EQ(r.ReadBit(), 0u);
  EXPECT_EQ(r.ReadBits(3), 0b100u);
  EXPECT_EQ(r.PeekBits(7), 0b1010011u);  // across the byte boundary, without moving
  EXPECT_EQ(r.ReadBits(7), 0b1010011u);
  EXPECT_EQ(r.FileOffset(), 1);
  EXPECT_EQ(r.ReadBits(4), 0b1100u);     // rest of 3C: on a boundary again
  EXPECT_EQ(r.FileOffset(), 2);
  EXPECT_EQ(r.ReadBits(16), 0xFF00u);    // whole bytes
  EXPECT_EQ(r.PeekBits(12), 0x817u);
  EXPECT_EQ(r.ReadBits(0), 0u);
  r.ReadBits(3);
  r.AlignToByte();                       // the rest of 81
  EXPECT_EQ(r.FileOffset(), 5);
  r.AlignToByte();                       // already aligned: nothing skipped
  EXPECT_EQ(r.ReadBits(8), 0x7Eu);
  EXPECT_TRUE(r.AtEnd());
}

// Reads of many bits take eight bytes of the block at once where it has
// them: every width from every bit, up to and past the end of the data,
// gives the bits that reading them one at a time gives.
TEST_F(MpegBitReaderTest, ReadsOfManyBitsGiveTheBitsOneAtATime) {
  Bytes bytes(40);
  std::mt19937 random(3);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (unsigned start = 0; start <= 8 * bytes.size() + 8; ++start) {
    for (unsigned n = 0; n <= 32; ++n) {
      SCOPED_TRACE(testing::Message() << "bit " << start << ", " << n << " bits");
      MpegBitReader many, one;
      Open(many, bytes);
      analysis::MemorySource other(bytes);
      ASSERT_EQ(one.Open(other), 0);
      for (unsigned k = 0; k < start; ++k) {
        many.ReadBit();
        one.ReadBit();
      }
      uint32_t expected = 0;
      for (unsigned k = 0; k < n; ++k) expected = expected << 1 | one.ReadBit();
      ASSERT_EQ(many.PeekBits(n), expected);
      ASSERT_EQ(many.ReadBits(n), expected);
      ASSERT_EQ(many.FileOffset(), one.FileOffset());
      ASSERT_EQ(many.ReadBit(), one.ReadBit());
    }
  }
}

TEST_F(MpegBitReaderTest, ReadsPastTheEndGiveZeroBits) {
  {
    MpegBitReader r;
    Open(r, {0xAB});
    EXPECT_EQ(r.ReadBits(16), 0xAB00u);  // whole-byte path
  }
  {
    MpegBitReader r;
    Open(r, {0xAB});
    EXPECT_EQ(r.ReadBits(4), 0xAu);
    EXPECT_EQ(r.PeekBits(12), 0xB00u);
    EXPECT_EQ(r.ReadBits(12), 0xB00u);  // bit path
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.ReadBit(), 0u);
    EXPECT_EQ(r.ReadBits(32), 0u);
    EXPECT_EQ(r.PeekBits(8), 0u);
  }
  {
    // A short block is the end of the data: a look past it reads zeros.
    MpegBitReader r;
    Open(r, {0x12, 0x34, 0x56});
    r.ReadBits(8);
    EXPECT_EQ(r.PeekBits(32), 0x34560000u);
    EXPECT_EQ(r.ReadBits(32), 0x34560000u);
  }
}

TEST_F(MpegBitReaderTest, BlockEndsAndTail) {
  Bytes bytes(kMpegBlockSize + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  bytes[kMpegBlockSize - 1] = 0xAB;
  bytes[kMpegBlockSize] = 0xCD;
  bytes[kMpegBlockSize + 1] = 0xEF;
  bytes[kMpegBlockSize + 2] = 0x12;
  MpegBitReader r;
  Open(r, bytes);
  EXPECT_EQ(r.Count(), kMpegBlockSize);
  for (std::size_t i = 0; i + 1 < kMpegBlockSize; ++i) r.ReadBits(8);
  // A look past a full block takes the bytes that follow from the file.
  EXPECT_EQ(r.PeekBits(16), 0xABCDu);
  EXPECT_EQ(r.PeekBits(32), 0xABCDEF12u);
  r.ReadBits(4);
  EXPECT_EQ(r.PeekBits(32), 0xBCDEF120u);  // the file has nothing more: zeros
  EXPECT_EQ(r.PeekBits(8), 0xBCu);         // the file position was put back
  // Running off the first block ends the data; the count says the file goes on.
  EXPECT_EQ(r.ReadBits(8), 0xB0u);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.Count(), 3u);
  EXPECT_EQ(r.ReadBits(8), 0u);
  EXPECT_FALSE(r.FillBuffer());

  // The tail pass reads the last block of the file.
  ASSERT_TRUE(r.FillTail());
  EXPECT_FALSE(r.AtEnd());
  EXPECT_EQ(r.FileOffset(), 3);
  EXPECT_EQ(r.ReadBits(16), static_cast<uint32_t>(bytes[3] << 8 | bytes[4]));
  EXPECT_EQ(r.Count(), kMpegBlockSize);
}

TEST_F(MpegBitReaderTest, EmptySourceHoldsNoData) {
  MpegBitReader r;
  const Bytes none;
  EXPECT_EQ(r.Open(analysis::MemorySource(none)), -2);
  EXPECT_TRUE(r.AtEnd());
}

// ---------------------------------------------------------------------------
// Tables against the published values

TEST(MpegTables, FrameRates) {
  // ISO/IEC 13818-2 table 6-4 as fractions; thousandths, truncated.
  const struct {
    uint32_t num, den;
  } published[] = {{0, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
  for (uint32_t code = 0; code < 9; ++code)
    EXPECT_EQ(analysis::MpegFrameRate(code),
              static_cast<uint32_t>(uint64_t{published[code].num} * 1000 / published[code].den))
        << code;
  for (uint32_t code = 9; code < 16; ++code) EXPECT_EQ(analysis::MpegFrameRate(code), 0u) << code;
}

TEST(MpegTables, AudioBitRates) {
  // ISO/IEC 11172-3 table 3-B.2 and ISO/IEC 13818-3 table B.1, kbit/s by bitrate_index 1-14.
  const uint32_t mpeg1[3][14] = {
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
  };
  const uint32_t lsf[3][14] = {
      {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
  };
  for (uint32_t layer = 1; layer <= 3; ++layer) {
    EXPECT_EQ(analysis::MpegAudioBitRate(1, layer, 0), 0u);
    EXPECT_EQ(analysis::MpegAudioBitRate(0, layer, 0), 0u);
    EXPECT_EQ(analysis::MpegAudioBitRate(1, layer, 15), 0u);
    for (uint32_t i = 1; i <= 14; ++i) {
      EXPECT_EQ(analysis::MpegAudioBitRate(1, layer, i), mpeg1[layer - 1][i - 1]) << layer << " " << i;
      EXPECT_EQ(analysis::MpegAudioBitRate(0, layer, i), lsf[layer - 1][i - 1]) << layer << " " << i;
    }
  }
  EXPECT_EQ(analysis::MpegAudioBitRate(1, 0, 5), 0u);  // reserved layer
}

TEST(MpegTables, Ac3) {
  // ATSC A/52 table 5.18: nominal bit rate by frmsizecod (two codes per rate).
  const uint32_t rates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  for (uint32_t code = 0; code < 38; ++code) EXPECT_EQ(analysis::Ac3BitRate(code), rates[code / 2]) << code;
  for (uint32_t code = 38; code < 64; ++code) EXPECT_EQ(analysis::Ac3BitRate(code), 0u) << code;
  // Table 5.6 (fscod) and table 5.8 (acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2).
  EXPECT_EQ(analysis::kAc3SampleRates, (std::array<uint32_t, 4>{48000, 44100, 32000, 0}));
  EXPECT_EQ(analysis::kAc3Channels, (std::array<uint8_t, 8>{2, 1, 2, 3, 3, 4, 4, 5}));
}

// ---------------------------------------------------------------------------
// Handlers, byte by byte

TEST_F(MpegReader, PackAndSequenceHeaders) {
  // MPEG-2 pack: "MPG2" although the sequence header would say MPG1.
  MediaInfo mi = ReadBytes(Cat({Fill(6), Mpeg2Pack(), SequenceHeader(720, 576, 3, 20000), Mpeg2Pack()}));
  EXPECT_EQ(Fourcc(mi), "MPG2");
  EXPECT_EQ(mi.headerSize, 10u);  // just after the first pack start code
  EXPECT_EQ(mi.width, 720);
  EXPECT_EQ(mi.height, 576);
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.videoByteRate, 1000000u);
  EXPECT_EQ(mi.videoSupported, analysis::kDecodable);

  mi = ReadBytes(Cat({Mpeg1Pack(), Mpeg2Pack()}));
  EXPECT_EQ(Fourcc(mi), "MPG1");  // only the first pack counts
  EXPECT_EQ(mi.headerSize, 4u);
  EXPECT_EQ(mi.videoSupported, 0u);

  // Bare elementary stream; only the first sequence header counts; a
  // variable rate leaves the byte rate unknown.
  mi = ReadBytes(Cat({SequenceHeader(640, 480, 4, 0x3FFFF), SequenceHeader(352, 288, 3, 2500)}));
  EXPECT_EQ(Fourcc(mi), "MPG1");
  EXPECT_EQ(mi.width, 640);
  EXPECT_EQ(mi.height, 480);
  EXPECT_EQ(mi.frameRate, 29970u);
  EXPECT_EQ(mi.videoByteRate, 0u);
  EXPECT_EQ(mi.headerSize, 0u);

  mi = ReadBytes(SequenceHeader(352, 288, 12, 2500));  // reserved frame_rate_code
  EXPECT_EQ(mi.frameRate, 0u);
  EXPECT_EQ(mi.videoByteRate, 125000u);
}

TEST_F(MpegReader, DurationFromFirstAndLastTimeCodes) {
  const Bytes head = Cat({Mpeg1Pack(), SequenceHeader(352, 288, 3, 2500), Gop(0, 0, 0), Gop(0, 0, 1)});
  const Bytes tail = Cat({Gop(1, 0, 0), Gop(1, 30, 15)});
  // An AC-3 packet whose search window runs past the end of the first block.
  Bytes cutInHeader = head;
  cutInHeader.resize(kMpegBlockSize - 100, 0xFF);
  cutInHeader = Cat({cutInHeader, StartCode(0xBD), {0xFF, 0xFF, 0x81, 0x80, 0x05}, kPts, {0x80}});
  const struct {
    const char* what;
    Bytes bytes;
    uint32_t duration;
  } cases[] = {
      {"last GOP of the tail block decides", WithTail(head, tail, 3 * kMpegBlockSize), 5415},
      {"tail block overlapping the first", WithTail(head, tail, kMpegBlockSize + 1000), 5415},
      {"one block: no tail pass", WithTail(head, tail, 100000), 0},
      {"exactly one block: no tail pass", WithTail(head, tail, kMpegBlockSize), 0},
      {"first block runs out inside a header", WithTail(cutInHeader, tail, 3 * kMpegBlockSize), 0},
      {"program end in the first block", WithTail(Cat({head, ProgramEnd()}), tail, 3 * kMpegBlockSize), 0},
      {"time code before the first one", WithTail(Cat({Gop(2, 0, 0)}), Gop(1, 0, 0), 3 * kMpegBlockSize), 0},
      {"no GOP in the first block", WithTail(Mpeg1Pack(), Cat({Gop(0, 10, 0), Gop(0, 12, 5)}), 2 * kMpegBlockSize),
       125},
  };
  for (const auto& c : cases) {
    const MediaInfo mi = ReadBytes(c.bytes);
    EXPECT_EQ(mi.videoDuration, c.duration) << c.what;
    EXPECT_EQ(mi.audio[0].duration, c.duration) << c.what;
    EXPECT_EQ(mi.fileDuration, c.duration) << c.what;
  }
}

TEST_F(MpegReader, Ac3SubstreamsOfPrivateStream1) {
  const Bytes bytes = Cat({
      Mpeg2Pack(),
      PrivateStream1(0x80, Ac3Frame(0, 30, 7)),  // 48 kHz, 448 kbit/s, 3/2
      PrivateStream1(0x80, Ac3Frame(1, 8, 1)),   // later packets of 0x80 ignored
      PrivateStream1(0x81, Ac3Frame(2, 20, 1)),  // 32 kHz, 192 kbit/s, 1/0
      PrivateStream1(0x82, Ac3Frame(0, 37, 3)),
      PrivateStream1(0x83, Ac3Frame(0, 37, 3)),  // fourth: counted, no sub-record
  });
  const MediaInfo mi = ReadBytes(bytes);
  EXPECT_EQ(mi.audioStreamCount, 4);
  const analysis::AudioTrackInfo& a = mi.audio[0];
  EXPECT_EQ(a.formatTag, 0x2000);
  EXPECT_EQ(Name(a), TrackName(0x2000, " [0x80]"));
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.byteRate, 56000u);
  EXPECT_EQ(a.channels, 5);
  EXPECT_EQ(a.supported, analysis::kDecodable);
  EXPECT_EQ(Name(mi.audio[1]), TrackName(0x2000, " [0x81]"));
  EXPECT_EQ(mi.audio[1].sampleRate, 32000u);
  EXPECT_EQ(mi.audio[1].byteRate, 24000u);
  EXPECT_EQ(mi.audio[1].channels, 1);
  EXPECT_EQ(mi.audio[2].byteRate, 80000u);
  EXPECT_EQ(mi.audio[2].channels, 3);
  // headerSize follows each AC-3 header parsed: the last one is 0x82's.
  const std::size_t packet = PrivateStream1(0x80, Ac3Frame(0, 30, 7)).size();
  const std::size_t sync = 4 + 5 + kPts.size() + 4;  // start code, length+flags+H, PTS, substream+3
  EXPECT_EQ(mi.headerSize, Mpeg2Pack().size() + 3 * packet + sync + 6);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MpegReader, DtsAndLpcmAreAnnouncedOncePerFile) {
  const Bytes bytes = Cat({Mpeg2Pack(), PrivateStream1(0xA0, Fill(40)), PrivateStream1(0x88, Fill(40)),
                           PrivateStream1(0x89, Fill(40)), PrivateStream1(0x88, Fill(40)),
                           PrivateStream1(0xA1, Fill(40)), PrivateStream1(0x80, Ac3Frame(0, 30, 7))});
  MediaInfo mi = ReadBytes(bytes);
  EXPECT_EQ(messages_, (std::vector<std::string>{"LPCM found", "DTS found"}));
  EXPECT_EQ(mi.audioStreamCount, 2);  // DTS once, AC-3; LPCM adds no track
  EXPECT_EQ(mi.audio[0].formatTag, 0x0008);
  EXPECT_EQ(mi.audio[1].formatTag, 0x2000);

  messages_.clear();
  analysis::SilentMode = true;
  mi = ReadBytes(bytes);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(mi.audioStreamCount, 2);
  EXPECT_EQ(mi.audio[0].formatTag, 0x0008);

  // A fresh file is announced again; substreams of no interest are silent.
  analysis::SilentMode = false;
  ReadBytes(Cat({Mpeg2Pack(), PrivateStream1(0x8F, Fill(40))}));
  ReadBytes(Cat({Mpeg2Pack(), PrivateStream1(0x20, Fill(40)), PrivateStream1(0xB0, Fill(40))}));
  EXPECT_EQ(messages_, (std::vector<std::string>{"DTS found"}));
}

// MPEG-1 packet headers: every layout of stuffing, buffer-size field and time
// stamps puts the frame header right after the header, where it is found.
TEST_F(MpegReader, Mpeg1AudioPacketHeaders) {
  const struct {
    const char* what;
    unsigned stuffing;
    bool bufferField;
    Stamps stamps;
  } cases[] = {
      {"PTS, no buffer-size field", 0, false, Stamps::Pts},
      {"buffer-size field and PTS", 0, true, Stamps::Pts},
      {"buffer-size field, PTS and DTS", 0, true, Stamps::PtsDts},
      {"PTS and DTS", 0, false, Stamps::PtsDts},
      {"no time stamp", 0, false, Stamps::None},
      {"buffer-size field, no time stamp", 0, true, Stamps::None},
      {"stuffing, buffer-size field, PTS", 3, true, Stamps::Pts},
      {"stuffing, PTS", 16, false, Stamps::Pts},
  };
  for (const auto& c : cases) {
    // Layer II, 224 kbit/s, 44100 Hz, stereo.
    const MediaInfo mi = ReadBytes(
        Cat({Mpeg1Pack(), Mpeg1Packet(0xC0, c.stuffing, c.bufferField, c.stamps, MpegAudioFrame(1, 0b10, 11, 0, 0))}));
    EXPECT_EQ(mi.audioStreamCount, 1) << c.what;
    const analysis::AudioTrackInfo& a = mi.audio[0];
    EXPECT_EQ(a.formatTag, 0x0051) << c.what;
    EXPECT_EQ(a.byteRate, 28000u) << c.what;
    EXPECT_EQ(a.sampleRate, 44100u) << c.what;
    EXPECT_EQ(a.channels, 2) << c.what;
    EXPECT_EQ(a.supported, analysis::kDecodable) << c.what;
    EXPECT_EQ(Name(a), TrackName(0x0051, " [0xc0]")) << c.what;
  }
}

// MPEG-2 PES headers: exactly H header data bytes precede the payload.
TEST_F(MpegReader, Mpeg2AudioPesHeaders) {
  for (std::size_t h : {0u, 5u, 9u, 255u}) {
    // Lower sampling frequencies, Layer III, 64 kbit/s, 24000 Hz, single channel.
    const MediaInfo mi =
        ReadBytes(Cat({Mpeg2Pack(), Pes2(0xC1, Bytes(h, 0xFF), MpegAudioFrame(0, 0b01, 8, 1, 0b11))}));
    EXPECT_EQ(mi.audioStreamCount, 1) << h;
    const analysis::AudioTrackInfo& a = mi.audio[0];
    EXPECT_EQ(a.formatTag, 0x0053) << h;
    EXPECT_EQ(Name(a), TrackName(0x0053, " [0xc1]")) << h;
    EXPECT_EQ(a.byteRate, 8000u) << h;
    EXPECT_EQ(a.sampleRate, 24000u) << h;
    EXPECT_EQ(a.channels, 1) << h;
  }
}

TEST_F(MpegReader, MpegAudioStreams) {
  // Layer I, 48 kHz; a second packet of C0 is ignored; C3 is not an audio
  // stream of interest; a stream with no frame header in its window is not counted.
  MediaInfo mi = ReadBytes(Cat({
      Mpeg1Pack(),
      Mpeg1Packet(0xC0, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b11, 14, 1, 1)),
      Mpeg1Packet(0xC0, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b10, 1, 2, 3)),
      Mpeg1Packet(0xC3, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b10, 1, 2, 3)),
      Mpeg1Packet(0xC1, 0, false, Stamps::Pts, Fill(100)),
      Mpeg1Packet(0xC2, 0, false, Stamps::Pts, Cat({Fill(10), MpegAudioFrame(0, 0b00, 5, 2, 2)})),
  }));
  EXPECT_EQ(mi.audioStreamCount, 2);
  EXPECT_EQ(mi.audio[0].formatTag, 0x0050);
  EXPECT_EQ(mi.audio[0].byteRate, 56000u);
  EXPECT_EQ(mi.audio[0].sampleRate, 48000u);
  EXPECT_EQ(mi.audio[1].formatTag, 0);  // reserved layer: no tag, no rate
  EXPECT_EQ(Name(mi.audio[1]), TrackName(0, " [0xc2]"));
  EXPECT_EQ(mi.audio[1].byteRate, 0u);
  EXPECT_EQ(mi.audio[1].sampleRate, 16000u);  // ID bit 0: 32000 halved

  // The search looks at L - H - 10 byte positions: a frame header p bytes into
  // the payload is found when L - H - 10 > p.
  const Bytes frame = MpegAudioFrame(1, 0b10, 11, 0, 0);
  for (uint16_t p : {0, 1, 20}) {
    for (const bool inside : {true, false}) {
      const uint16_t length = static_cast<uint16_t>(5 + 10 + p + (inside ? 1 : 0));  // H is 5 (PTS)
      const Bytes packet = Mpeg1Packet(0xC0, 0, false, Stamps::Pts, Cat({Fill(p, 0x00), frame}));
      mi = ReadBytes(Cat({Mpeg1Pack(), WithLength(packet, length)}));
      EXPECT_EQ(mi.audioStreamCount, inside ? 1 : 0) << p << inside;
    }
  }

  // Beyond three tracks MPEG audio adds nothing.
  mi = ReadBytes(Cat({Mpeg2Pack(), PrivateStream1(0x80, Ac3Frame(0, 30, 7)), PrivateStream1(0x81, Ac3Frame(0, 30, 7)),
                      PrivateStream1(0x82, Ac3Frame(0, 30, 7)), Pes2(0xC0, kPts, MpegAudioFrame(1, 0b10, 11, 0, 0))}));
  EXPECT_EQ(mi.audioStreamCount, 3);
}

// bitrate_index 15 abandons the header 20 bits in: the track keeps tag and
// name, is not counted, and the search goes on from the next byte boundary,
// so the start codes that follow are still found.
TEST_F(MpegReader, ForbiddenBitrateIndex) {
  MediaInfo mi = ReadBytes(Cat({Mpeg1Pack(), Mpeg1Packet(0xC0, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b10, 15, 0, 0))}));
  EXPECT_EQ(mi.audioStreamCount, 0);
  EXPECT_EQ(mi.audio[0].formatTag, 0x0051);
  EXPECT_EQ(Name(mi.audio[0]), TrackName(0x0051, " [0xc0]"));
  EXPECT_EQ(mi.audio[0].byteRate, 0u);
  EXPECT_EQ(mi.audio[0].supported, 0u);

  mi = ReadBytes(Cat({
      Mpeg1Pack(),
      Mpeg1Packet(0xC0, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b10, 15, 0, 0)),
      SequenceHeader(352, 288, 3, 2500),
      Mpeg1Packet(0xC1, 0, false, Stamps::Pts, MpegAudioFrame(1, 0b01, 9, 0, 0)),
  }));
  EXPECT_EQ(mi.width, 352);
  EXPECT_EQ(mi.audioStreamCount, 1);
  EXPECT_EQ(mi.audio[0].formatTag, 0x0053);  // C1 took the slot C0 left
  EXPECT_EQ(Name(mi.audio[0]), TrackName(0x0053, " [0xc1]"));
  EXPECT_EQ(mi.audio[0].byteRate, 16000u);
}

// Lengths that disagree with the data: nothing is read outside the buffer
// (the sanitizer build checks this), negative windows search nothing.
TEST_F(MpegReader, HostileLengths) {
  const Bytes frame = MpegAudioFrame(1, 0b10, 11, 0, 0);
  const Bytes mpeg1Audio = Mpeg1Packet(0xC0, 0, false, Stamps::Pts, frame);
  const struct {
    const char* what;
    Bytes bytes;
    uint8_t streams;
    uint16_t tag;
  } cases[] = {
      {"AC-3, packet length 0", Cat({Mpeg2Pack(), WithLength(PrivateStream1(0x80, Ac3Frame(0, 30, 7)), 0)}), 1, 0},
      {"AC-3, header data longer than the packet",
       Cat({Mpeg2Pack(), WithLength(PrivateStream1(0x80, Ac3Frame(0, 30, 7), Fill(250, 0xFF)), 20)}), 1, 0},
      {"AC-3, packet length 65535 and the file ends",
       Cat({Mpeg2Pack(), WithLength(PrivateStream1(0x80, Fill(20)), 0xFFFF)}), 1, 0},
      {"private stream 1 cut inside its header data",
       Cat({Mpeg2Pack(), StartCode(0xBD), {0x07, 0xEC, 0x81, 0x80, 0xF0, 0x21}}), 0, 0},
      {"MPEG audio, packet length 0", Cat({Mpeg1Pack(), WithLength(mpeg1Audio, 0)}), 0, 0},
      {"MPEG audio, stuffing to the end of the file",
       Cat({Mpeg1Pack(), StartCode(0xC0), {0x07, 0xEC}, Fill(300, 0xFF)}), 0, 0},
      {"MPEG audio, header data longer than the packet",
       Cat({Mpeg2Pack(), WithLength(Pes2(0xC0, Fill(255, 0xFF), frame), 40)}), 0, 0},
      {"MPEG audio, packet length 65535 and the file ends",
       Cat({Mpeg2Pack(), WithLength(Pes2(0xC0, kPts, Fill(30)), 0xFFFF)}), 0, 0},
      // The frame header is cut after its sync: the rest reads as zeros.
      {"MPEG audio cut inside the frame header", Truncated(Cat({Mpeg1Pack(), mpeg1Audio}), 12 + 11 + 2), 1,
       0x0051},
  };
  for (const auto& c : cases) {
    int result = -9;
    const MediaInfo mi = ReadBytes(c.bytes, &result);
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(mi.audioStreamCount, c.streams) << c.what;
    EXPECT_EQ(mi.audio[0].formatTag, c.tag) << c.what;
  }

  // A sequence header cut by the end of the file: the missing bits are zeros.
  const MediaInfo mi = ReadBytes(Truncated(SequenceHeader(352, 288, 3, 2500), 8));
  EXPECT_EQ(mi.width, 352);
  EXPECT_EQ(mi.height, 288);
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.videoByteRate, 0u);
  EXPECT_EQ(mi.videoSupported, analysis::kDecodable);
}

// Files of start codes and random bytes, some longer than a block: the reader
// ends with success and sane counts, never reading outside its buffer.
TEST_F(MpegReader, RandomDataNeverFails) {
  std::mt19937 rng(20240601);
  const uint8_t codes[] = {0xBA, 0xB3, 0xB8, 0xBD, 0xC0, 0xC1, 0xC2, 0xB9, 0x00};
  analysis::SilentMode = true;
  for (int n = 0; n < 60; ++n) {
    const std::size_t size = n % 10 == 0 ? kMpegBlockSize + rng() % kMpegBlockSize : 1 + rng() % 4000;
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    for (std::size_t i = 0; i + 4 < size; i += 1 + rng() % 64) {
      if (rng() % 3 == 0) continue;
      bytes[i] = 0;
      bytes[i + 1] = 0;
      bytes[i + 2] = 1;
      bytes[i + 3] = codes[rng() % sizeof codes];
    }
    int result = -9;
    const MediaInfo mi = ReadBytes(bytes, &result);
    EXPECT_EQ(result, 0);
    EXPECT_LE(mi.audioStreamCount, 8 + 1 + 3);
    EXPECT_LE(mi.width, 4095);
  }
}

// ---------------------------------------------------------------------------
// Files made by ffmpeg

const std::string kVideo = "-f lavfi -i testsrc2=size=";
const std::string kSine = " -f lavfi -i sine=frequency=440:sample_rate=";

// MPEG-1 system stream: MPEG-1 video at a constant 1000 kbit/s (the rate is
// written into the sequence header only with -maxrate), Layer II audio;
// longer than two blocks, one GOP per second: the last GOP starts at 10 s.
TEST_F(MpegReader, Mpeg1SystemStream) {
  const MediaInfo mi = ReadMedia(
      "mpeg1.mpg", kVideo + "352x288:rate=25:duration=10.04" + kSine + "44100:duration=10.04 -shortest" +
                       " -c:v mpeg1video -b:v 1000k -minrate 1000k -maxrate 1000k -bufsize 327680 -g 25"
                       " -c:a mp2 -b:a 224k -ac 2 -f mpeg");
  EXPECT_EQ(Fourcc(mi), "MPG1");
  EXPECT_EQ(mi.width, 352);
  EXPECT_EQ(mi.height, 288);
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.videoByteRate, 125000u);
  EXPECT_EQ(mi.videoDuration, 10u);
  EXPECT_EQ(mi.fileDuration, 10u);
  ASSERT_EQ(mi.audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi.audio[0];
  EXPECT_EQ(a.formatTag, 0x0051);
  EXPECT_EQ(Name(a), TrackName(0x0051, " [0xc0]"));
  EXPECT_EQ(a.byteRate, 28000u);
  EXPECT_EQ(a.sampleRate, 44100u);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.duration, 10u);
}

// DVD layout: MPEG-2 video, AC-3 5.1 at 448 kbit/s in substream 0x80 and
// mono at 192 kbit/s in 0x81.
TEST_F(MpegReader, DvdProgramStreamWithAc3) {
  const MediaInfo mi = ReadMedia(
      "dvd.vob", kVideo + "720x576:rate=25:duration=3.04" + kSine + "48000:duration=3.04" + kSine +
                     "48000:duration=3.04 -map 0:v -map 1:a -map 2:a -shortest"
                     " -c:v mpeg2video -b:v 4000k -maxrate 4000k -bufsize 1835008 -g 25"
                     " -c:a ac3 -b:a:0 448k -ac:a:0 6 -b:a:1 192k -ac:a:1 1 -f vob");
  EXPECT_EQ(Fourcc(mi), "MPG2");
  EXPECT_EQ(mi.width, 720);
  EXPECT_EQ(mi.height, 576);
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.videoByteRate, 500000u);
  EXPECT_EQ(mi.fileDuration, 3u);
  ASSERT_EQ(mi.audioStreamCount, 2);
  EXPECT_EQ(mi.audio[0].formatTag, 0x2000);
  EXPECT_EQ(Name(mi.audio[0]), TrackName(0x2000, " [0x80]"));
  EXPECT_EQ(mi.audio[0].byteRate, 56000u);
  EXPECT_EQ(mi.audio[0].sampleRate, 48000u);
  EXPECT_EQ(mi.audio[0].channels, 5);
  EXPECT_EQ(mi.audio[1].formatTag, 0x2000);
  EXPECT_EQ(Name(mi.audio[1]), TrackName(0x2000, " [0x81]"));
  EXPECT_EQ(mi.audio[1].byteRate, 24000u);
  EXPECT_EQ(mi.audio[1].channels, 1);
  EXPECT_TRUE(messages_.empty());
}

// MPEG-2 program stream with Layer II audio: its PES payload starts right
// after the header data.
TEST_F(MpegReader, Mpeg2ProgramStreamWithMpegAudio) {
  const MediaInfo mi = ReadMedia(
      "mp2.vob", kVideo + "720x576:rate=25:duration=2" + kSine + "48000:duration=2 -shortest" +
                     " -c:v mpeg2video -b:v 4000k -maxrate 4000k -bufsize 1835008 -c:a mp2 -b:a 192k -ac 2 -f vob");
  EXPECT_EQ(Fourcc(mi), "MPG2");
  EXPECT_EQ(mi.width, 720);
  ASSERT_EQ(mi.audioStreamCount, 1);
  EXPECT_EQ(mi.audio[0].formatTag, 0x0051);
  EXPECT_EQ(Name(mi.audio[0]), TrackName(0x0051, " [0xc0]"));
  EXPECT_EQ(mi.audio[0].byteRate, 24000u);
  EXPECT_EQ(mi.audio[0].sampleRate, 48000u);
  EXPECT_EQ(mi.audio[0].channels, 2);
}

// A bare MPEG-2 video elementary stream: no pack header, so "MPG1".
TEST_F(MpegReader, BareMpeg2VideoStream) {
  const MediaInfo mi =
      ReadMedia("video.m2v", kVideo + "640x480:rate=30000/1001:duration=3" +
                                 " -c:v mpeg2video -b:v 3000k -maxrate 3000k -bufsize 1835008 -f mpeg2video");
  EXPECT_EQ(Fourcc(mi), "MPG1");
  EXPECT_EQ(mi.width, 640);
  EXPECT_EQ(mi.height, 480);
  EXPECT_EQ(mi.frameRate, 29970u);
  EXPECT_EQ(mi.videoByteRate, 375000u);
  EXPECT_EQ(mi.audioStreamCount, 0);
  EXPECT_EQ(mi.headerSize, 0u);
}

// Detection hands an MPEG file to the reader; completion names the video codec.
TEST_F(MpegReader, ThroughThePipeline) {
  const std::string path = testutil::CachedMedia(
      "pipeline.mpg", kVideo + "320x240:rate=25:duration=1" + kSine + "44100:duration=1 -shortest" +
                          " -c:v mpeg1video -c:a mp2 -b:a 128k -ac 2 -f mpeg");
  ASSERT_FALSE(path.empty());
  testutil::RecordingHost host;
  analysis::FastAnalyze = true;
  ASSERT_EQ(analysis::AnalyzeFile(path, 0, &host), 0);
  ASSERT_EQ(host.records.size(), 1u);
  const MediaInfo& mi = *host.records[0];
  EXPECT_EQ(mi.containerKind, analysis::Mpeg);
  EXPECT_EQ(Fourcc(mi), "MPG1");
  EXPECT_EQ(mi.width, 320);
  EXPECT_EQ(mi.audioStreamCount, 1);
  EXPECT_EQ(mi.audio[0].byteRate, 16000u);
  EXPECT_EQ(Name(mi.audio[0]), TrackName(0x0051, " [0xc0]"));
  char name[40];
  platform::SetText(name, catalogue::VideoCodecName("MPG1"));
  EXPECT_STREQ(mi.videoCodecName, name);
  EXPECT_TRUE(messages_.empty());  // the reader succeeded: no failure box
}

}  // namespace
