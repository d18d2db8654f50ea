/*
 * Builds FLAC files in memory and checks the stream that DescribeFlac reports for them. StreamInfo
 * makes the body of the first metadata block, Block puts a header before a body, and Flac adds the
 * marker in front and filler in place of audio frames. Parse then runs the reader and keeps its
 * return code, report and read counts. STREAMINFO has to come first, and the block before the
 * frames carries the last flag. Damaged, cut and endless block lists follow, and then a file that
 * ffmpeg encodes.
 */
#include "analysis/flac.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readerfile.h"
#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeFlac;

// The top bit of the first byte marks the last block and the lower seven hold the type. The 24-bit
// length after it leaves out these four header bytes.
Bytes Block(int type, const Bytes& body, bool last) {
  Bytes b{static_cast<uint8_t>(type | (last ? 0x80 : 0))};
  Be(b, body.size(), 3);
  return Cat({b, body});
}

Bytes StreamInfo(uint32_t rate, int channels, int bits, uint64_t samples) {
  Bytes b = Cat({Be16(4096), Be16(4096), Bytes{0, 0, 16}, Bytes{0, 0x40, 0}});
  // Packs 20 bits of rate, 3 of channels less one, 5 of sample size less one and 36 of sample
  // count. Nothing is masked, so a count of 2^36 or more would spill into the sample size.
  Be(b, uint64_t{rate} << 44 | uint64_t(channels - 1) << 41 | uint64_t(bits - 1) << 36 | samples, 8);
  // Ten bytes of block and frame sizes and the eight just packed make 18; the sum fills the block
  // to its fixed 34.
  b.resize(34, 0xAB);  // the MD5 sum
  return b;
}

Bytes Flac(const Bytes& blocks, std::size_t frames) { return Cat({Text("fLaC"), blocks, Bytes(frames, 0xF8)}); }

TEST(FlacReader, StreamInfoGivesTheStream) {
  const Bytes file = Flac(Cat({Block(0, StreamInfo(44100, 2, 16, 441000), false), Block(4, Bytes(40, 1), false),
                               Block(6, Bytes(5000, 2), false), Block(1, Bytes(100, 0), true)}),
                          100000);
  const Result r = Parse(DescribeFlac, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-flac");
  EXPECT_EQ(r.file.formatName, "FLAC");
  const auto& s = r.stream();
  EXPECT_EQ(s.caps, "audio/x-flac, framed=(boolean)true");
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.sampleRate, 44100u);
  EXPECT_EQ(s.bitsPerSample, 0);  // compressed
  EXPECT_DOUBLE_EQ(s.duration, 10.0);
  EXPECT_EQ(s.bytes, 100000u);  // the frames, after the metadata
  // 100000 bytes * 8 over 441000 / 44100 = 10 s.
  EXPECT_EQ(s.bitRate, 80000u);

  // Behind an ID3v2 tag; 24-bit 5.1 at 96 kHz; no sample count.
  const Result tagged = Parse(DescribeFlac, Cat({Id3v2(1000), Flac(Block(0, StreamInfo(96000, 6, 24, 0), true), 500)}));
  ASSERT_EQ(tagged.rc, 0);
  EXPECT_EQ(tagged.file.containerCaps, "audio/x-flac");  // the type behind the tag
  EXPECT_EQ(tagged.stream().caps, "audio/x-flac, framed=(boolean)true");
  // A sample count of zero means unknown, so duration and rate are both 0 and the stream is still
  // reported.
  EXPECT_EQ(tagged.stream().duration, 0);
  EXPECT_EQ(tagged.stream().bitRate, 0u);
  EXPECT_EQ(tagged.stream().bytes, 500u);
}

class FlacReaderTexts : public testutil::ReaderFileTest {};

TEST_F(FlacReaderTexts, OtherFilesDamagedFilesAndBudget) {
  for (const Bytes& other : {Bytes{}, Text("fLa"), Text("OggS"), Id3v2(100)}) {
    const Result r = Parse(DescribeFlac, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(!r.report.error);
  }
  // The first block must be a whole STREAMINFO.
  for (const Bytes& bad : {Flac(Block(4, Bytes(34, 0), true), 10), Flac(Block(0, Bytes(20, 0), true), 10), Text("fLaC")}) {
    const Result r = Parse(DescribeFlac, bad);
    EXPECT_EQ(r.rc, -1);
    // The marker was found, so the refusal comes with a text, unlike the foreign files above.
    EXPECT_EQ(analysis::ErrorTextOf(r.report), "The file cannot be read.");
  }
  const Bytes good = Flac(Cat({Block(0, StreamInfo(8000, 1, 8, 8000), false), Block(1, Bytes(50, 0), true)}), 300);
  testutil::WriteFile(dir_.File("fixture.flac"), good);  // kept among the fuzz corpus's starting inputs
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    const Result r = Parse(DescribeFlac, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    // 42 is the marker's 4 bytes, the block header's 4 and the 34 of STREAMINFO. A cut in the
    // padding or the frames after that still gives a row.
    EXPECT_EQ(r.rc, cut >= 42 ? 0 : -1) << cut;
    if (r.rc == 0) {
      EXPECT_LE(r.stream().bytes, cut) << cut;
    }
  }
  // Block headers without a last one: the walk stops at its budget.
  Bytes blocks = Block(0, StreamInfo(8000, 1, 8, 8000), false);
  for (int i = 0; i < 500; ++i) blocks = Cat({blocks, Block(1, Bytes(4, 0), false)});
  const Result r = Parse(DescribeFlac, Flac(blocks, 1000000));
  // Running out of budget is no failure, as STREAMINFO was read first.
  ASSERT_EQ(r.rc, 0);
  EXPECT_LE(r.reads, 2 + analysis::kFlacMaxBlocks);
  EXPECT_LE(r.requested, 10 + 42 + 4u * analysis::kFlacMaxBlocks);  // the ID3v2 look, the head, the block headers
}

TEST(FlacReader, FilesOfTheEncoder) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string path =
      testutil::CachedMedia("tone.flac", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a flac");
  ASSERT_FALSE(path.empty());
  const Bytes bytes = testutil::ReadFile(path);
  const Result r = Parse(DescribeFlac, bytes);
  ASSERT_EQ(r.rc, 0);
  // Exact, because it comes from the sample count and not from an estimate.
  EXPECT_DOUBLE_EQ(r.stream().duration, 2.0);
  EXPECT_EQ(r.stream().sampleRate, 48000u);
  EXPECT_EQ(r.stream().channels, 2);
  EXPECT_LT(r.stream().bytes, bytes.size());
}

}  // namespace
