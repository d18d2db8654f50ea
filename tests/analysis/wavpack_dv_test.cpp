// The WavPack and raw DV readers, on headers built here and files ffmpeg makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/dv.h"
#include "analysis/source.h"
#include "analysis/wavpack.h"
#include "support/testutil.h"

namespace {

using analysis::ByteSource;
using analysis::CountingSource;
using analysis::MemorySource;
using analysis::ParsedFile;
using analysis::ReaderReport;
using Bytes = std::vector<uint8_t>;
using testutil::PutTag;
using testutil::PutU16;
using testutil::PutU32;

// Builds small WavPack and DV files in memory, runs the readers on them and checks the result code
// and the streams, durations, rates and caps they report. The builders WvBlock and DvFrame give
// the tests one block or frame, which they repeat, cut or damage. Parse hands the bytes to a
// reader and gathers its outcome in a fresh Result, whose code starts at -1, so nothing carries
// over from one run to the next. The last test repeats the main checks on files that ffmpeg
// encodes, where the headers do not come from these builders.
struct Result {
  int rc = -1;
  ParsedFile file;
  ReaderReport report;
  std::size_t requested = 0;
};

// Both readers have this signature, so one helper serves them. The counting source sits between
// the reader and the bytes, and its total is taken after the reader returns; the DV test uses it
// to bound how much is read.
Result Parse(int (*reader)(const ByteSource&, ParsedFile&, ReaderReport&), const Bytes& bytes) {
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  Result r;
  r.rc = reader(counting, r.file, r.report);
  r.requested = counting.requested();
  return r;
}

// A WavPack block of size bytes: the file's total samples, the block's
// samples and flags.
Bytes WvBlock(uint32_t size, uint32_t total, uint32_t samples, uint32_t flags, const Bytes& metadata = {}) {
  // The fields up to the crc make a 32-byte header, in file order; the metadata has to follow it
  // directly.
  Bytes b;
  PutTag(b, "wvpk");
  // The stored size leaves out the tag and the size field itself: a block of 1000 bytes stores
  // 992.
  PutU32(b, size - 8);
  PutU16(b, 0x410);
  b.push_back(0);  // block_index_u8
  b.push_back(0);  // total_samples_u8
  PutU32(b, total);
  PutU32(b, 0);  // block_index
  PutU32(b, samples);
  PutU32(b, flags);
  PutU32(b, 0);  // crc
  b.insert(b.end(), metadata.begin(), metadata.end());
  // Zeros fill the block up to size. A size below 32 plus the metadata would cut the block short
  // instead, so callers must pass enough.
  b.resize(size, 0);
  return b;
}

// kInitial and kFinal mark the first and last block of a frame, and a lone block carries both. In
// the flags the tests add to them, the low two bits are the bytes per sample less one (1 for
// 16-bit, 2 for 24-bit), and the value shifted by 23 selects the rate: 9 for 44100, 10 for 48000,
// 15 for a rate held in the metadata.
constexpr uint32_t kInitial = 0x800, kFinal = 0x1000, kMono = 4;

TEST(WavPack, ReadsTheFirstFrameOfBlocks) {
  struct Case {
    const char* name;
    std::vector<uint32_t> flags;  // of the first frame's blocks
    // Needed only by the custom rate, whose last four bytes are little-endian: 0x40 + 0x1F * 256 =
    // 8000.
    Bytes metadata;
    uint32_t rate;
    uint16_t channels;
    // Null where the caps are not compared.
    const char* caps;
  } cases[] = {
      {"stereo 44.1 kHz 16-bit", {kInitial | kFinal | 1 | 9u << 23}, {}, 44100, 2,
       "audio/x-wavpack, channels=(int)2, rate=(int)44100, depth=(int)16, framed=(boolean)true"},
      {"mono 48 kHz 24-bit", {kInitial | kFinal | kMono | 2 | 10u << 23}, {}, 48000, 1,
       "audio/x-wavpack, channels=(int)1, rate=(int)48000, depth=(int)24, framed=(boolean)true"},
      {"5.1 in three blocks",
       {kInitial | 1 | 10u << 23, 1 | 10u << 23, kFinal | 1 | 10u << 23}, {}, 48000, 6, nullptr},
      {"custom rate", {kInitial | kFinal | 1 | 15u << 23}, {0x27, 0x02, 0x40, 0x1F, 0x00, 0x00}, 8000, 2, nullptr},
  };
  for (const Case& c : cases) {
    Bytes file;
    for (int frame = 0; frame < 10; ++frame)
      for (uint32_t f : c.flags) {
        // Each block carries one second of samples and the total says ten. The three blocks of a
        // 5.1 frame cover the same second, so they add channels (3 * 2 = 6) and no time.
        const Bytes b = WvBlock(1000, c.rate * 10, c.rate, f, c.metadata);
        file.insert(file.end(), b.begin(), b.end());
      }
    const Result r = Parse(analysis::DescribeWavPack, file);
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.file.containerCaps, "audio/x-wavpack, framed=(boolean)false");
    const analysis::ParsedStream& s = r.file.streams[0];
    EXPECT_EQ(s.sampleRate, c.rate) << c.name;
    EXPECT_EQ(s.channels, c.channels) << c.name;
    EXPECT_DOUBLE_EQ(s.duration, 10.0) << c.name;
    EXPECT_EQ(s.code, 0x5756u);
    // The rate comes from the whole file over ten seconds: ten stereo blocks are 10000 bytes,
    // hence 8000 bits per second; the 5.1 file has 30000 bytes, hence 24000.
    EXPECT_EQ(s.bitRate, static_cast<uint32_t>(file.size() * 8 / 10));
    if (c.caps) {
      EXPECT_EQ(s.caps, c.caps);
    }
  }
}

// With no total, the length is estimated from the first block: 22050 samples in 2000 bytes, over
// 40000 bytes, make 441000 samples, or 10 seconds at 44100 Hz. Counting the 32-byte tag as audio
// would make the result slightly longer and fail the exact comparison.
TEST(WavPack, UnknownTotalsTagsAndDamage) {
  // No total (0xFFFFFFFF): the first block's samples per byte; an APE tag
  // at the end is left out.
  Bytes file;
  for (int i = 0; i < 20; ++i) {
    const Bytes b = WvBlock(2000, 0xFFFFFFFFu, 22050, kInitial | kFinal | 1 | 9u << 23);
    file.insert(file.end(), b.begin(), b.end());
  }
  Bytes ape;
  PutTag(ape, "APET");
  PutTag(ape, "AGEX");
  PutU32(ape, 2000);
  // The tag's size, which is just these 32 bytes, as it has no items.
  PutU32(ape, 32);
  PutU32(ape, 0);
  PutU32(ape, 0);
  PutU32(ape, 0);
  PutU32(ape, 0);
  file.insert(file.end(), ape.begin(), ape.end());
  Result r = Parse(analysis::DescribeWavPack, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_DOUBLE_EQ(r.file.duration, 10.0);
  EXPECT_EQ(r.file.streams[0].bytes, 40000u);

  // Cut inside the first header: not taken; after it: a WavPack file of
  // what is there.
  for (std::size_t cut : {std::size_t{3}, std::size_t{4}, std::size_t{20}, std::size_t{31}, std::size_t{33},
                          std::size_t{2100}}) {
    r = Parse(analysis::DescribeWavPack, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
    // The header's 32 bytes are the limit: 31 bytes are refused, 33 accepted. The cut at 2100 ends
    // inside the second block, and the stream still counts all 2100 bytes.
    EXPECT_EQ(r.rc, cut < 32 ? -1 : 0) << cut;
    if (r.rc == 0) {
      EXPECT_EQ(r.file.streams[0].bytes, cut);
    }
  }
  // Found by fuzzing: a block of billions of samples in 33 bytes gave a bit
  // rate past what the field holds.
  const Bytes huge = {0x77, 0x76, 0x70, 0x6b, 0xf4, 0x00, 0x40, 0x00, 0x10, 0x04, 0x70, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                      0x39, 0x0d, 0x6b, 0xf4, 0x00, 0x00, 0x00, 0x10, 0x04, 0x70, 0xff, 0xff, 0xff, 0xa8, 0x8e, 0x00};
  r = Parse(analysis::DescribeWavPack, huge);
  ASSERT_EQ(r.rc, 0);
  // The rate has to stop at the field's largest value; a plain conversion could wrap to a small,
  // believable number.
  EXPECT_EQ(r.file.streams[0].bitRate, UINT32_MAX);
  Bytes old = file;
  // Offset 8 is the low byte of the little-endian version, so 0x410 becomes 0x401 and the rest of
  // the file stays valid.
  old[8] = 0x01;  // version 0x401: not read
  EXPECT_EQ(Parse(analysis::DescribeWavPack, old).rc, -1);
}

// A DV frame: every sequence's header, subcode, VAUX, audio and video
// blocks with their ids; the AAUX source pack in the first audio block and
// the VAUX source control pack in the first VAUX block.
Bytes DvFrame(bool pal, uint8_t aauxSmpQu, uint8_t display) {
  // A sequence is 150 blocks of 80 bytes, so a PAL frame has 144000 bytes and an NTSC frame
  // 120000.
  const std::size_t sequences = pal ? 12 : 10;
  Bytes f(sequences * 150 * 80, 0xFF);
  for (std::size_t s = 0; s < sequences; ++s)
    for (std::size_t block = 0; block < 150; ++block) {
      const std::size_t at = (s * 150 + block) * 80;
      uint8_t type = 4;  // video
      // After the six leading blocks, every sixteenth is audio: 6, 22 and so on to 134, nine in a
      // sequence, with 135 video blocks between them.
      if (block == 0) type = 0;
      else if (block < 3) type = 1;
      else if (block < 6) type = 2;
      else if ((block - 6) % 16 == 0) type = 3;
      // The block's type goes in the top three bits of its first byte, and the sequence number in
      // the top four bits of the second.
      f[at] = static_cast<uint8_t>(type << 5 | 0x1F);
      f[at + 1] = static_cast<uint8_t>(s << 4 | 0x07);
      f[at + 2] = 0;
      // The top bit of this header byte tells the systems apart: set for PAL, clear for NTSC.
      if (type == 0) f[at + 3] = pal ? 0xBF : 0x3F;
    }
  // Both offsets lie in the first sequence. The packs are written 3 bytes further on, past the
  // block's id.
  const std::size_t audio = 6 * 80, vaux = 3 * 80;
  const Bytes aaux = {0x50, 0xD0, 0x00, 0xC0, aauxSmpQu};
  std::copy(aaux.begin(), aaux.end(), f.begin() + audio + 3);
  const Bytes control = {0x61, 0x33, static_cast<uint8_t>(0xC8 | display), 0xFC, 0xFF};
  std::copy(control.begin(), control.end(), f.begin() + vaux + 3);
  return f;
}

TEST(Dv, ReadsTheSystemAspectAndAudioOfTheFirstFrame) {
  struct Case {
    bool pal;
    uint8_t smpQu, display;
    const char* container;
    const char* video;
    uint32_t rate;
    uint16_t channels;
    // Frames over frame rate: 5 / 25 = 0.2 for PAL, and 5 * 1001 / 30000, about 0.167, for NTSC.
    double duration;  // of 5 frames
  } cases[] = {
      {true, 0x00, 0, "video/x-dv, systemstream=(boolean)true, format=(string)PAL",
       "video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)576, framerate=(fraction)25/1, "
       "pixel-aspect-ratio=(fraction)16/15",
       48000, 2, 0.2},
      {false, 0x08, 2, "video/x-dv, systemstream=(boolean)true, format=(string)NTSC",
       "video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)480, framerate=(fraction)30000/1001, "
       "pixel-aspect-ratio=(fraction)32/27",
       44100, 2, 5 * 1001 / 30000.0},
  };
  for (const Case& c : cases) {
    Bytes file;
    for (int i = 0; i < 5; ++i) {
      const Bytes f = DvFrame(c.pal, c.smpQu, c.display);
      file.insert(file.end(), f.begin(), f.end());
    }
    const Result r = Parse(analysis::DescribeDv, file);
    ASSERT_EQ(r.rc, 0) << c.container;
    EXPECT_EQ(r.file.containerCaps, c.container);
    ASSERT_EQ(r.file.streams.size(), 2u);
    EXPECT_EQ(r.file.streams[0].caps, c.video);
    EXPECT_EQ(r.file.streams[0].frames, 5u);
    EXPECT_NEAR(r.file.duration, c.duration, 1e-9);
    EXPECT_EQ(r.file.streams[1].sampleRate, c.rate);
    EXPECT_EQ(r.file.streams[1].channels, c.channels);
    // Five PAL frames are 720000 bytes and the bound is 144560, so a reader that went through the
    // whole file would fail here. The PAL frame size serves both cases, being the larger.
    EXPECT_LE(r.requested, 6u * 80 + 12 * 150 * 80 + 80);  // the first blocks, then one frame and a block
  }
  // Half a frame, or a frame whose sequences are out of order: not DV.
  Bytes half = DvFrame(true, 0, 0);
  half.resize(half.size() / 2);
  EXPECT_EQ(Parse(analysis::DescribeDv, half).rc, -1);
  Bytes shuffled = DvFrame(true, 0, 0);
  // This is the second byte of the second sequence's header block: it now claims sequence 5 where
  // 1 is due.
  shuffled[150 * 80 + 1] = 0x57;
  EXPECT_EQ(Parse(analysis::DescribeDv, shuffled).rc, -1);
}

TEST(WavPackAndDv, FilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string wv =
      testutil::CachedMedia("stereo.wv", "-f lavfi -i sine=sample_rate=44100:duration=3 -ac 2 -c:a wavpack");
  ASSERT_FALSE(wv.empty());
  Result r = Parse(analysis::DescribeWavPack, testutil::ReadFile(wv));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.streams[0].channels, 2);
  EXPECT_EQ(r.file.streams[0].sampleRate, 44100u);
  // Three seconds are exactly 132300 samples, so the tolerance is tiny. DV lasts a whole number of
  // frames of about 0.033 seconds, so its check below allows 0.05, a little more than one frame.
  EXPECT_NEAR(r.file.duration, 3.0, 1e-6);
  const std::string dv = testutil::CachedMedia(
      "ntsc.dv", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=1 -f lavfi -i sine=sample_rate=48000:duration=1 "
                 "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest -f dv");
  ASSERT_FALSE(dv.empty());
  r = Parse(analysis::DescribeDv, testutil::ReadFile(dv));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "video/x-dv, systemstream=(boolean)true, format=(string)NTSC");
  ASSERT_EQ(r.file.streams.size(), 2u);
  EXPECT_EQ(r.file.streams[0].height, 480);
  EXPECT_EQ(r.file.streams[1].sampleRate, 48000u);
  EXPECT_NEAR(r.file.duration, 1.0, 0.05);
}

}  // namespace
