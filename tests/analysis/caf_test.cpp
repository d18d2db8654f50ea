/*
 * Builds CAF files byte by byte in memory and checks what DescribeCaf reports about them. The
 * helpers nest: Desc and Data make their chunks through Chunk, Caf puts the file header in front,
 * and Parse runs the reader over the bytes. The cases cover fixed and variable packets, then
 * foreign, cut and oversized input. The last test reads files encoded by ffmpeg instead.
 */
#include "analysis/caf.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "support/readerfile.h"
#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeCaf;

// -2 stands for "use the body's real size". It can't be -1, because that is a value the tests
// write into the file, for data that runs to the end.
Bytes Chunk(const char* type, const Bytes& body, int64_t declared = -2) {
  return Cat({Text(type), Be64(static_cast<uint64_t>(declared == -2 ? static_cast<int64_t>(body.size()) : declared)), body});
}

// The body is 32 bytes, so with its 12-byte chunk header this chunk takes 44; the cut test below
// counts on that.
Bytes Desc(double rate, const char* format, uint32_t flags, uint32_t bytesPerPacket, uint32_t framesPerPacket,
           uint32_t channels, uint32_t bits) {
  return Chunk("desc", Cat({Be64(std::bit_cast<uint64_t>(rate)), Text(format), Be32(flags), Be32(bytesPerPacket),
                            Be32(framesPerPacket), Be32(channels), Be32(bits)}));
}

Bytes Caf(const Bytes& chunks) { return Cat({Text("caff"), Be16(1), Be16(0), chunks}); }

// Four bytes precede the packets and count in the chunk's size, but not in the stream's: 800
// packet bytes are declared as 804.
Bytes Data(const Bytes& packets, int64_t declared = -2) {
  return Chunk("data", Cat({Be32(0), packets}), declared == -2 ? static_cast<int64_t>(packets.size() + 4) : declared);
}

TEST(CafReader, LinearPcmAndPacketTables) {
  // Little-endian 16-bit stereo: constant packets of one frame.
  const Result pcm = Parse(DescribeCaf, Caf(Cat({Desc(48000, "lpcm", 2, 4, 1, 2, 16), Chunk("chan", Bytes(12, 0)),
                                                 Data(Bytes(48000 * 4, 0))})));
  ASSERT_EQ(pcm.rc, 0);
  EXPECT_EQ(pcm.file.containerCaps, "audio/x-caf");
  EXPECT_EQ(pcm.stream().caps,
            "audio/x-raw, format=(string)S16LE, layout=(string)interleaved");
  EXPECT_EQ(pcm.stream().code, 1);
  EXPECT_EQ(pcm.stream().bitsPerSample, 16);
  EXPECT_DOUBLE_EQ(pcm.stream().duration, 1.0);
  // 192000 bytes in one second, times 8.
  EXPECT_EQ(pcm.stream().bitRate, 1536000u);
  EXPECT_EQ(pcm.stream().bytes, 48000u * 4);

  // Big-endian float.
  EXPECT_EQ(Parse(DescribeCaf, Caf(Cat({Desc(8000, "lpcm", 1, 4, 1, 1, 32), Data(Bytes(80, 0))}))).stream().caps,
            "audio/x-raw, format=(string)F32BE, layout=(string)interleaved");

  // Variable packets (ALAC): the frames of "pakt", the data to the end of the file.
  const Bytes pakt = Chunk("pakt", Cat({Be64(10), Be64(40000), Be32(0), Be32(960), Bytes(10, 1)}));
  const Result alac = Parse(DescribeCaf, Caf(Cat({Desc(44100, "alac", 0, 0, 4096, 2, 0), pakt, Data(Bytes(20000, 0), -1)})));
  ASSERT_EQ(alac.rc, 0);
  EXPECT_EQ(alac.stream().caps, "audio/x-alac");
  EXPECT_DOUBLE_EQ(alac.stream().duration, 40000 / 44100.0);
  EXPECT_EQ(alac.stream().bytes, 20000u);
  EXPECT_EQ(alac.stream().bitRate, static_cast<uint32_t>(20000 * 8 / (40000 / 44100.0)));

  // AAC without a count of valid frames: packets times frames a packet.
  const Bytes pakt2 = Chunk("pakt", Cat({Be64(100), Be64(0), Be32(0), Be32(0)}));
  // The packet table follows the data here, so the reader has to step over the data chunk to find
  // it. 100 packets of 1024 frames give 102400.
  const Result aac = Parse(DescribeCaf, Caf(Cat({Desc(44100, "aac ", 0, 0, 1024, 2, 0), Data(Bytes(3000, 0)), pakt2})));
  ASSERT_EQ(aac.rc, 0);
  EXPECT_EQ(aac.stream().caps, "audio/mpeg, mpegversion=(int)4, stream-format=(string)raw");
  EXPECT_DOUBLE_EQ(aac.stream().duration, 102400 / 44100.0);
}

class CafReaderTexts : public testutil::ReaderFileTest {};

TEST_F(CafReaderTexts, OtherFilesCutFilesAndBudget) {
  // A file that isn't version 1 CAF is refused without an error text, unlike the CAF file without
  // a "desc" chunk below, which gets one.
  for (const Bytes& other : {Bytes{}, Text("caff"), Cat({Text("caff"), Be16(2), Be16(0)}), Text("FORM")}) {
    const Result r = Parse(DescribeCaf, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(!r.report.error);
  }
  const Result none = Parse(DescribeCaf, Caf(Data(Bytes(10, 0))));
  EXPECT_EQ(none.rc, -1);
  EXPECT_EQ(analysis::ErrorTextOf(none.report), "The file cannot be read.");

  const Bytes good = Caf(Cat({Desc(8000, "ulaw", 0, 1, 1, 1, 8), Data(Bytes(800, 0))}));
  testutil::WriteFile(dir_.File("fixture.caf"), good);  // kept among the fuzz corpus's starting inputs
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    const Result r = Parse(DescribeCaf, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    // 8 bytes of file header, 12 of chunk header and 32 of description: from 52 bytes on the
    // format is known, and a cut in the data only lowers the byte count.
    EXPECT_EQ(r.rc, cut >= 8 + 12 + 32 ? 0 : -1) << cut;
    if (r.rc == 0) {
      EXPECT_LE(r.stream().bytes, cut) << cut;
      EXPECT_EQ(r.stream().caps, "audio/x-mulaw");
    }
  }
  // A chunk size that is negative or beyond the file ends the walk.
  const Result huge = Parse(DescribeCaf, Caf(Cat({Desc(8000, "lpcm", 0, 2, 1, 1, 16), Chunk("free", {}, INT64_MAX),
                                                 Data(Bytes(10, 0))})));
  ASSERT_EQ(huge.rc, 0);
  EXPECT_EQ(huge.stream().bytes, 0u);
  Bytes chunks;
  // 200 small chunks put the description beyond the chunk limit, so the walk gives up before
  // finding it and the number of reads stays bounded.
  for (int i = 0; i < 200; ++i) chunks = Cat({chunks, Chunk("free", Bytes(2, 0))});
  const Result many = Parse(DescribeCaf, Caf(Cat({chunks, Desc(8000, "lpcm", 0, 2, 1, 1, 16)})));
  EXPECT_EQ(many.rc, -1);
  EXPECT_LE(many.reads, 1 + analysis::kCafMaxChunks);
}

TEST(CafReader, FilesOfTheEncoder) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
  const std::string pcm = testutil::CachedMedia("pcm.caf", tone + "-c:a pcm_s16le");
  const std::string alac = testutil::CachedMedia("alac.caf", tone + "-c:a alac");
  ASSERT_FALSE(pcm.empty());
  ASSERT_FALSE(alac.empty());
  EXPECT_DOUBLE_EQ(Parse(DescribeCaf, testutil::ReadFile(pcm)).stream().duration, 2.0);
  // ffmpeg's ALAC packets of 4096 frames, the last one whole: as ffprobe says.
  const Result r = Parse(DescribeCaf, testutil::ReadFile(alac));
  ASSERT_EQ(r.rc, 0);
  // 88200 frames need 22 packets, and 22 * 4096 / 44100 is about 2.04 s, hence the tolerance.
  EXPECT_NEAR(r.stream().duration, 2.0, 0.1);
  EXPECT_EQ(r.stream().caps, "audio/x-alac");
}

}  // namespace
