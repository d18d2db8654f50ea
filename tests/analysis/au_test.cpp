/*
 * Checks the AU reader on files built in memory and on files that ffmpeg encodes. Au() lays out a
 * big-endian header and appends the sample data, and Parse() runs DescribeAu over those bytes
 * through a counting source, so one result carries the return code, the parsed stream and the cost
 * in reads. The tests compare these with figures worked out from the sample rate, channels and
 * encoding.
 */
#include "analysis/au.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeAu;

// A declared size of 0 stands for the real size of data, so this builder can't write a header that
// declares zero bytes.
Bytes Au(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes& data, uint32_t declared = 0,
         uint32_t offset = 32) {
  Bytes b = Cat({Text(".snd"), Be32(offset), Be32(declared ? declared : static_cast<uint32_t>(data.size())),
                 Be32(encoding), Be32(rate), Be32(channels)});
  // The fields above take 24 bytes, so the default offset of 32 adds 8 zeros, while an offset of
  // 16 cuts off the rate and channels.
  b.resize(offset, 0);  // the annotation field
  return Cat({b, data});
}

TEST(AuReader, EncodingsGiveTheirCapsAndLengths) {
  // Bit rates are for two channels at 8000 Hz: S24BE gives 8000 * 2 * 24 = 384000. Encoding 23 has
  // 0 bits per sample yet a rate of 64000, and the unlisted 99 still parses, with empty caps.
  struct Case {
    uint32_t encoding;
    std::string caps;
    uint16_t code, bits;
    uint32_t bitRate;
  } cases[] = {
      {1, "audio/x-mulaw", 7, 8, 128000},
      {27, "audio/x-alaw", 6, 8, 128000},
      {2, "audio/x-raw, format=(string)S8, layout=(string)interleaved", 1, 8, 128000},
      {3, "audio/x-raw, format=(string)S16BE, layout=(string)interleaved", 1, 16, 256000},
      {4, "audio/x-raw, format=(string)S24BE, layout=(string)interleaved", 1, 24, 384000},
      {6, "audio/x-raw, format=(string)F32BE, layout=(string)interleaved", 3, 32, 512000},
      {7, "audio/x-raw, format=(string)F64BE, layout=(string)interleaved", 3, 64, 1024000},
      {23, "audio/x-adpcm, layout=(string)g726", 0, 0, 64000},
      {99, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Result r = Parse(DescribeAu, Au(c.encoding, 8000, 2, Bytes(16000, 0)));
    // Must stop here on failure, since stream() throws when no stream was parsed.
    ASSERT_EQ(r.rc, 0) << c.encoding;
    EXPECT_EQ(r.file.containerCaps, "audio/x-au");
    const auto& s = r.stream();
    EXPECT_EQ(s.caps, c.caps) << c.encoding;
    EXPECT_EQ(s.code, c.code) << c.encoding;
    EXPECT_EQ(s.bitsPerSample, c.bits) << c.encoding;
    EXPECT_EQ(s.bitRate, c.bitRate) << c.encoding;
    EXPECT_EQ(s.bytes, 16000u) << c.encoding;
    // A bit rate of 0 means a duration of 0 and keeps the division defined; for mu-law, 16000 * 8
    // / 128000 is 1 second.
    EXPECT_DOUBLE_EQ(s.duration, c.bitRate ? 16000 * 8.0 / c.bitRate : 0) << c.encoding;
  }
}

TEST(AuReader, SizesHeadersAndOtherFiles) {
  // An unknown size (all ones) and one larger than the file run to the end.
  for (uint32_t declared : {0xFFFFFFFFu, 99999999u}) {
    // Mono S16BE at 8000 Hz takes 16000 bytes a second, so 1600 bytes last 0.1 s.
    const Result r = Parse(DescribeAu, Au(3, 8000, 1, Bytes(1600, 0), declared));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.stream().bytes, 1600u);
    EXPECT_DOUBLE_EQ(r.stream().duration, 0.1);
  }
  // Refused inputs include no channels, no sample rate, and a data offset of 16, which falls
  // inside the 24-byte header. Each gives -1 without an error in the report.
  for (const Bytes& other : {Bytes{}, Text(".snd"), Au(3, 8000, 0, {}), Au(3, 0, 1, {}), Au(3, 8000, 1, {}, 0, 16),
                             Text("dns.\0\0\0\x18")}) {
    const Result r = Parse(DescribeAu, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(!r.report.error);
  }
  const Result r = Parse(DescribeAu, Au(3, 8000, 1, Bytes(100000, 0)));
  // One read of the 24 header bytes must do, however long the audio data is.
  EXPECT_EQ(r.reads, 1);
  EXPECT_EQ(r.requested, 24u);
}

TEST(AuReader, FilesOfTheEncoder) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  for (const char* codec : {"pcm_s16be", "pcm_mulaw", "pcm_f32be"}) {
    const std::string path = testutil::CachedMedia(std::string(codec) + ".au",
        std::string("-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -ac 2 -c:a ") + codec);
    ASSERT_FALSE(path.empty()) << codec;
    const Result r = Parse(DescribeAu, testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << codec;
    EXPECT_DOUBLE_EQ(r.stream().duration, 1.0) << codec;
    EXPECT_EQ(r.stream().channels, 2) << codec;
  }
}

}  // namespace
