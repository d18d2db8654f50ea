#include "analysis/aiff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/readerfile.h"
#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeAiff;

// The rate as an 80-bit extended float: sign and exponent, then the mantissa
// with its explicit integer bit.
Bytes Extended(double v) {
  int exponent = 0;
  const double m = std::frexp(v, &exponent);  // v = m * 2^exponent, 0.5 <= m < 1
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
  return Cat({Be16(static_cast<uint16_t>(exponent - 1 + 16383)), Be64(mantissa)});
}

Bytes Chunk(const char* id, const Bytes& body) {
  Bytes b = Cat({Text(id), Be32(static_cast<uint32_t>(body.size())), body});
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes Comm(uint16_t channels, uint32_t frames, uint16_t bits, double rate, const char* compression = nullptr) {
  Bytes b = Cat({Be16(channels), Be32(frames), Be16(bits), Extended(rate)});
  if (compression) b = Cat({b, Text(compression), Bytes{4}, Text("name")});
  return b;
}

Bytes Form(const char* type, const Bytes& chunks) {
  return Cat({Text("FORM"), Be32(static_cast<uint32_t>(chunks.size() + 4)), Text(type), chunks});
}

Bytes Ssnd(const Bytes& samples, uint32_t offset = 0) {
  return Chunk("SSND", Cat({Be32(offset), Be32(0), Bytes(offset, 0), samples}));
}

TEST(AiffReader, ExtendedRates) {
  for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 22254.545454545454})
    EXPECT_DOUBLE_EQ(analysis::Extended80(Extended(rate).data()), rate);
  const uint8_t negative[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  const uint8_t infinite[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(analysis::Extended80(negative), 0);
  EXPECT_EQ(analysis::Extended80(infinite), 0);
}

TEST(AiffReader, CompressionTypesGiveTheirCaps) {
  struct Case {
    const char* type;  // "AIFF" or the AIFF-C compression
    uint16_t bits;
    std::string caps;
    uint16_t code, bitsPerSample;
  } cases[] = {
      {"AIFF", 16, "audio/x-raw, format=(string)S16BE, layout=(string)interleaved", 1, 16},
      {"AIFF", 8, "audio/x-raw, format=(string)S8, layout=(string)interleaved", 1, 8},
      {"NONE", 24, "audio/x-raw, format=(string)S24BE, layout=(string)interleaved", 1, 24},
      {"sowt", 16, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved", 1, 16},
      {"fl32", 32, "audio/x-raw, format=(string)F32BE, layout=(string)interleaved", 3, 32},
      {"FL64", 64, "audio/x-raw, format=(string)F64BE, layout=(string)interleaved", 3, 64},
      // Compressions the demuxer does not take have no caps.
      {"alaw", 16, "", 6, 8},
      {"ulaw", 16, "", 7, 8},
      {"twos", 16, "", 1, 16},
      {"ima4", 16, "", 0, 0},
  };
  for (const Case& c : cases) {
    const bool aifc = std::string(c.type) != "AIFF";
    const Bytes file = Form(aifc ? "AIFC" : "AIFF", Cat({Chunk("COMM", Comm(2, 44100, c.bits, 44100, aifc ? c.type : nullptr)),
                                                         Ssnd(Bytes(1000, 0))}));
    const Result r = Parse(DescribeAiff, file);
    ASSERT_EQ(r.rc, 0) << c.type;
    EXPECT_EQ(r.file.containerCaps, "audio/x-aiff");
    EXPECT_EQ(r.file.formatName, aifc ? "AIFF-C" : "AIFF");
    const auto& s = r.stream();
    EXPECT_EQ(s.caps, c.caps) << c.type;
    EXPECT_EQ(s.code, c.code) << c.type;
    EXPECT_EQ(s.bitsPerSample, c.bitsPerSample) << c.type;
    EXPECT_DOUBLE_EQ(s.duration, std::string(c.type) == "ima4" ? 64.0 : 1.0) << c.type;  // ima4 counts packets
    EXPECT_EQ(s.bytes, 1000u) << c.type;
    EXPECT_EQ(s.channels, 2) << c.type;
    EXPECT_EQ(s.sampleRate, 44100u) << c.type;
  }
}

TEST(AiffReader, SoundDataOffsetChunkOrderAndBitRate) {
  // Chunks before COMM, SSND before COMM with an alignment offset, mono.
  const Bytes file = Form("AIFF", Cat({Chunk("NAME", Text("odd")), Ssnd(Bytes(22050 * 2, 0), 8),
                                       Chunk("COMM", Comm(1, 22050, 16, 22050))}));
  const Result r = Parse(DescribeAiff, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.stream().bytes, 22050u * 2);
  EXPECT_EQ(r.stream().bitRate, 352800u);
  EXPECT_EQ(r.stream().caps,
            "audio/x-raw, format=(string)S16BE, layout=(string)interleaved");
}

class AiffReaderTexts : public testutil::ReaderFileTest {};

TEST_F(AiffReaderTexts, OtherFilesCutFilesAndBudget) {
  for (const Bytes& other : {Bytes{}, Text("FORM"), Form("8SVX", Bytes(20, 0)), Form("AVI ", Bytes(20, 0))}) {
    const Result r = Parse(DescribeAiff, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(!r.report.error);
  }
  const Result none = Parse(DescribeAiff, Form("AIFF", Ssnd(Bytes(10, 0))));
  EXPECT_EQ(none.rc, -1);
  EXPECT_EQ(analysis::ErrorTextOf(none.report), "The file cannot be read.");

  const Bytes good = Form("AIFC", Cat({Chunk("FVER", Be32(0xA2805140)), Chunk("COMM", Comm(2, 100, 16, 8000, "NONE")),
                                       Ssnd(Bytes(400, 0))}));
  testutil::WriteFile(dir_.File("fixture.aifc"), good);  // kept among the fuzz corpus's starting inputs
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    const Result r = Parse(DescribeAiff, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_EQ(r.rc, cut >= 12 + 12 + 8 + 18 ? 0 : -1) << cut;
    if (r.rc == 0) {
      EXPECT_LE(r.stream().bytes, cut) << cut;
    }
  }
  // Many chunks and megabytes of samples: only chunk headers are read.
  Bytes chunks;
  for (int i = 0; i < 100; ++i) chunks = Cat({chunks, Chunk("APPL", Bytes(6, 0))});
  const Result big = Parse(DescribeAiff, Form("AIFF", Cat({Ssnd(Bytes(10000000, 0)), Chunk("COMM", Comm(2, 1, 16, 8000)), chunks})));
  ASSERT_EQ(big.rc, 0);
  EXPECT_LE(big.reads, 1 + 2 * analysis::kAiffMaxChunks);
  EXPECT_LE(big.requested, 12 + analysis::kAiffMaxChunks * (8 + 22));
}

TEST(AiffReader, FilesOfTheEncoder) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -ac 2 ";
  for (const char* codec : {"pcm_s16be", "pcm_s24be", "pcm_f32be", "pcm_s16le"}) {
    const std::string path = testutil::CachedMedia(std::string(codec) + ".aiff", tone + "-c:a " + codec);
    ASSERT_FALSE(path.empty()) << codec;
    const Result r = Parse(DescribeAiff, testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << codec;
    EXPECT_DOUBLE_EQ(r.stream().duration, 1.0) << codec;
    EXPECT_EQ(r.stream().sampleRate, 22050u) << codec;
    EXPECT_EQ(r.stream().channels, 2) << codec;
    EXPECT_FALSE(r.stream().caps.empty()) << codec;
  }
}

}  // namespace
