// The Flash Video reader, on files built here tag by tag and made by ffmpeg.
#include "analysis/flv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/source.h"
#include "support/testutil.h"

namespace {

using analysis::CountingSource;
using analysis::MemorySource;
using analysis::ParsedFile;
using analysis::ReaderReport;
using Bytes = std::vector<uint8_t>;

// The tests below expect 320 x 240 and 25 frames a second from this parameter set, so its bytes
// and those expectations go together.
const Bytes kSps = {0x67, 0x64, 0x00, 0x0d, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
                    0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0x99, 0x60};

// Appends the low n bytes of v, highest first, and drops anything above them.
void Be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Flag 4 announces audio and 1 video. The 9 is the header's own length, and the last four zeros
// are the size of the tag before the first one, which does not exist. The first tag therefore
// starts at byte 13.
Bytes Header(bool audio, bool video) { return {'F', 'L', 'V', 1, static_cast<uint8_t>((audio ? 4 : 0) | (video ? 1 : 0)), 0, 0, 0, 9, 0, 0, 0, 0}; }

// The type, three bytes each of size and time, one more byte of time and three of stream id make a
// tag header of 11 bytes.
void Tag(Bytes& file, uint8_t type, uint32_t ms, const Bytes& data) {
  file.push_back(type);
  Be(file, data.size(), 3);
  Be(file, ms & 0xFFFFFF, 3);
  // The time stamp's top eight bits come after its low 24, so the four bytes are not one plain
  // big-endian number.
  file.push_back(static_cast<uint8_t>(ms >> 24));
  Be(file, 0, 3);
  file.insert(file.end(), data.begin(), data.end());
  // The trailing size counts the tag's header as well, so 600 bytes of data give 611. It lets a
  // reader step backwards from the end of the file.
  Be(file, data.size() + 11, 4);
}

// A length and the letters with no type marker, as object keys are written. For a string value the
// caller puts the marker 2 in front.
Bytes AmfName(const std::string& s) {
  Bytes b;
  Be(b, s.size(), 2);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

Bytes AmfNumber(double d) {
  Bytes b = {0};
  uint64_t bits;
  // Copies the bits of the double into an integer, so that Be can write them highest byte first
  // whatever the machine's own order.
  std::memcpy(&bits, &d, sizeof bits);
  Be(b, bits, 8);
  return b;
}

// onMetaData as an ECMA array, with a nested object and a strict array that
// the reader passes over.
Bytes Metadata(const std::vector<std::pair<std::string, double>>& numbers) {
  Bytes b = {2};
  const Bytes name = AmfName("onMetaData");
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(8);
  // The two extra entries are encoder and keyframes, written below ahead of the numbers.
  Be(b, numbers.size() + 2, 4);
  const auto add = [&b](const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); };
  add(AmfName("encoder"));
  b.push_back(2);
  add(AmfName("Lavf"));
  add(AmfName("keyframes"));
  b.push_back(3);
  add(AmfName("times"));
  // Type 10, a strict array, with a 32-bit count of two. Its elements are bare values without
  // names, and it has no end marker.
  b.insert(b.end(), {10, 0, 0, 0, 2});
  add(AmfNumber(0));
  add(AmfNumber(1));
  // An empty name and the marker 9 close the keyframes object. The same three bytes at the end of
  // the function close the outer array.
  b.insert(b.end(), {0, 0, 9});
  for (const auto& [key, value] : numbers) {
    add(AmfName(key));
    add(AmfNumber(value));
  }
  b.insert(b.end(), {0, 0, 9});
  return b;
}

Bytes AvcConfigTag() {
  // 0x17 is a key frame of codec 7, and the 0 after it marks a configuration and not a picture;
  // three bytes of time offset follow. The decoder record starts at the 1, repeats bytes 1 to 3 of
  // kSps, and announces one parameter set with 0xE1.
  Bytes d = {0x17, 0, 0, 0, 0, 1, 0x64, 0x00, 0x0d, 0xFF, 0xE1};
  Be(d, kSps.size(), 2);
  d.insert(d.end(), kSps.begin(), kSps.end());
  d.insert(d.end(), {1, 0, 4, 0x68, 0xEB, 0xE3, 0xCB});
  return d;
}

// A Sorenson H.263 picture header after the tag's first byte: the start
// code, version 0, temporal reference 0, the size code and, for the custom
// sizes 0 and 1, the width and height in 8 or 16 bits.
Bytes H263(uint8_t first, uint32_t sizeCode, uint32_t width = 0, uint32_t height = 0) {
  std::vector<bool> bits(16, false);  // the start code: sixteen zeros and a one
  const auto put = [&bits](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  };
  put(1, 1);
  put(0, 5);
  put(0, 8);
  put(sizeCode, 3);
  // Only codes 0 and 1 carry their size in the header; for the others width and height are
  // ignored. Code 0 has eight bits for each, so a width of 720 needs code 1.
  if (sizeCode < 2) {
    const int n = sizeCode == 0 ? 8 : 16;
    put(width, n);
    put(height, n);
  }
  Bytes b = {first};
  // Packs the bits highest first. The header does not end on a byte boundary, and the bits left in
  // the last byte stay zero.
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 8 == 0) b.push_back(0);
    if (bits[i]) b.back() |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return b;
}

struct Result {
  int rc = -1;
  ParsedFile file;
  ReaderReport report;
  std::size_t requested = 0;
};

Result Parse(const Bytes& bytes) {
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  Result r;
  r.rc = analysis::DescribeFlv(counting, r.file, r.report);
  r.requested = counting.requested();
  return r;
}

// H.264 and AAC for two seconds; the metadata when given.
Bytes H264Aac(const std::vector<std::pair<std::string, double>>& meta) {
  Bytes f = Header(true, true);
  // An empty list leaves out the script tag altogether, which is how the test without metadata
  // gets its file.
  if (!meta.empty()) Tag(f, 18, 0, Metadata(meta));
  Tag(f, 9, 0, AvcConfigTag());
  Tag(f, 8, 0, {0xAF, 0x00, 0x12, 0x10});  // AudioSpecificConfig: LC, 44.1 kHz, stereo
  int audio = 0;
  for (int i = 0; i < 50; ++i) {
    // Every 25th picture, at 0 and 1000 ms, is a key frame. The 1 after this byte marks picture
    // data, where AvcConfigTag has 0.
    Bytes frame = {static_cast<uint8_t>(i % 25 ? 0x27 : 0x17), 1, 0, 0, 0};
    frame.resize(600, 0x11);
    Tag(f, 9, static_cast<uint32_t>(i * 40), frame);
    // Writes the audio frames that are due by this picture's time, so the tags interleave. After
    // the last picture, at 1960 ms, come frames 83 and 84, the latter at 84 * 1024000 / 44100 =
    // 1950 ms.
    for (; audio * 1024 * 1000 / 44100 <= i * 40; ++audio) {
      Bytes a = {0xAF, 0x01};
      a.resize(2 + 250, 0x22);
      Tag(f, 8, static_cast<uint32_t>(audio * 1024 * 1000 / 44100), a);
    }
  }
  return f;
}

TEST(Flv, ReadsMetadataAndTheCodecConfigurations) {
  const Result r = Parse(H264Aac({{"duration", 2.0}, {"width", 640}, {"height", 360}, {"framerate", 29.97},
                                  {"videodatarate", 800}, {"audiodatarate", 96}}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "video/x-flv");
  EXPECT_DOUBLE_EQ(r.file.duration, 2.0);
  ASSERT_EQ(r.file.streams.size(), 2u);
  const analysis::ParsedStream& v = r.file.streams[0];
  EXPECT_EQ(v.caps.rfind("video/x-h264, stream-format=(string)avc, codec_data=(buffer)0164000dffe10019676400", 0), 0u)
      << v.caps;
  EXPECT_EQ(v.width, 320);  // the SPS over the metadata
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.fpsNum, 30000u);  // the metadata's rate over the SPS's
  EXPECT_EQ(v.fpsDen, 1001u);
  // The metadata gives its data rates in thousands of bits a second, so 800 becomes 800000.
  EXPECT_EQ(v.bitRate, 800000u);
  const analysis::ParsedStream& a = r.file.streams[1];
  EXPECT_EQ(a.caps,
            "audio/mpeg, mpegversion=(int)4, framed=(boolean)true, stream-format=(string)raw, rate=(int)44100, "
            "channels=(int)2, codec_data=(buffer)1210, base-profile=(string)lc, profile=(string)lc");
  EXPECT_EQ(a.sampleRate, 44100u);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.bitRate, 96000u);
}

TEST(Flv, WithoutMetadataTheLastTagAndTheTagsGiveDurationAndRates) {
  const Bytes file = H264Aac({});
  const Result r = Parse(file);
  ASSERT_EQ(r.rc, 0);
  // The last tag in the file decides, not the greatest time: the picture just before it is stamped
  // 1960 ms.
  EXPECT_DOUBLE_EQ(r.file.duration, 1.950);  // the last tag's time stamp: audio frame 84
  const analysis::ParsedStream& v = r.file.streams[0];
  EXPECT_EQ(v.fpsNum, 25u);  // the SPS
  const analysis::ParsedStream& a = r.file.streams[1];
  // 250 bytes of AAC per 1024 samples: 86 kbit/s, from the tags walked.
  EXPECT_NEAR(a.bitRate, 250 * 8 * 44100 / 1024.0, 250 * 8 * 44100 / 1024.0 * 0.02);
}

TEST(Flv, VideoCodecIdsGiveCapsCodesAndSizes) {
  struct Case {
    Bytes first;  // the first video tag's bytes
    const char* caps;
    uint32_t code;
    // Zero where the first tag holds no size, as in the hvc1 row. In the screen video row the size
    // lies in the low 12 bits of two 16-bit words: 0x2080 gives 128 and 0x3060 gives 96.
    int32_t width, height;
  } cases[] = {
      {H263(0x22, 0, 176, 120), "video/x-flash-video, flvversion=(int)1, width=(int)176, height=(int)120",
       0x31564C46, 176, 120},
      {H263(0x22, 1, 720, 480), "video/x-flash-video, flvversion=(int)1, width=(int)720, height=(int)480",
       0x31564C46, 720, 480},
      {H263(0x22, 5), "video/x-flash-video, flvversion=(int)1, width=(int)320, height=(int)240", 0x31564C46, 320,
       240},
      // VP6: adjustment 0x00, a key frame of 20 x 15 macroblocks.
      {{0x14, 0x00, 0x00, 0x06, 0x0F, 0x14, 0x0F, 0x14}, "video/x-vp6-flash", 0x46365056, 320, 240},
      {{0x15, 0x00, 0, 0, 0, 0x00, 0x06, 0x0F, 0x14}, "video/x-vp6-alpha", 0x41365056, 320, 240},
      {{0x13, 0x20, 0x80, 0x30, 0x60}, "video/x-flash-screen", 0x31565346, 128, 96},
      {{0x90, 'h', 'v', 'c', '1'}, "video/x-h265, stream-format=(string)hvc1, alignment=(string)au", 0x43564548, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes f = Header(false, true);
    Tag(f, 9, 0, c.first);
    // A second tag at 40 ms, so the last time stamp in the file is not zero.
    Tag(f, 9, 40, c.first);
    const Result r = Parse(f);
    ASSERT_EQ(r.rc, 0) << c.caps;
    ASSERT_EQ(r.file.streams.size(), 1u) << c.caps;
    EXPECT_EQ(r.file.streams[0].caps, c.caps);
    EXPECT_EQ(r.file.streams[0].code, c.code) << c.caps;
    EXPECT_EQ(r.file.streams[0].width, c.width) << c.caps;
    EXPECT_EQ(r.file.streams[0].height, c.height) << c.caps;
  }
}

TEST(Flv, AudioCodecIdsGiveCapsAndCodes) {
  struct Case {
    // The first byte holds four bits of codec, two of rate, one of sample size and one for stereo.
    // 0x3E reads 3, 3, 1, 0: 44100 Hz, 16 bits, mono. Some codecs overrule it: 0x52 has rate bits
    // of 0 but means 8000 Hz, and the MP3 row takes its two channels from the frame header behind
    // 0x2E.
    Bytes first;
    const char* caps;
    uint32_t code;
    // Worked out where the sample size fixes it, as 44100 * 16 = 705600 or 5512 * 8 = 44096, or
    // read from the MP3 header. It is zero for the codecs whose first tag does not tell.
    uint32_t bitRate;
  } cases[] = {
      {{0x2E, 0xFF, 0xFB, 0x90, 0x64}, "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)1, layer=(int)3, rate=(int)44100, channels=(int)2, parsed=(boolean)true", 0, 128000},
      {{0x3E, 0, 0}, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)44100, channels=(int)1", 1, 705600},
      {{0x08, 0, 0}, "audio/x-raw, format=(string)U8, layout=(string)interleaved, rate=(int)22050, channels=(int)1", 1, 176400},
      {{0x12, 0}, "audio/x-adpcm, layout=(string)swf, rate=(int)5512, channels=(int)1", 0, 0},
      {{0x52, 0}, "audio/x-nellymoser, rate=(int)8000, channels=(int)1", 0, 0},
      {{0x72, 0}, "audio/x-alaw, rate=(int)5512, channels=(int)1", 0, 44096},
      {{0xB2, 0}, "audio/x-speex, rate=(int)16000, channels=(int)1", 0xA109, 0},
  };
  for (const Case& c : cases) {
    Bytes f = Header(true, false);
    Tag(f, 8, 0, c.first);
    const Result r = Parse(f);
    ASSERT_EQ(r.rc, 0) << c.caps;
    ASSERT_EQ(r.file.streams.size(), 1u) << c.caps;
    EXPECT_EQ(r.file.streams[0].caps, c.caps);
    EXPECT_EQ(r.file.streams[0].code, c.code) << c.caps;
    EXPECT_EQ(r.file.streams[0].bitRate, c.bitRate) << c.caps;
  }
}

TEST(Flv, TruncatedAndMalformedFilesGiveARowOrNothing) {
  const Bytes good = H264Aac({{"duration", 2.0}});
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{13}, std::size_t{20},
                          std::size_t{60}, std::size_t{200}, good.size() / 2, good.size() - 3}) {
    const Result r = Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(!r.report.error) << cut;
    // The nine header bytes are enough for a result, even when no whole tag follows.
    EXPECT_EQ(r.rc, cut < 9 ? -1 : 0) << cut;
  }
  // Metadata nested deeper than is read, a string longer than the tag, a
  // huge array count: passed over, the tags still read.
  for (const Bytes& body : {Bytes{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 3, 0, 1, 'a', 3, 0, 1,
                                  'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 3, 0, 1,
                                  'a', 3, 0, 1, 'a', 3, 0, 1, 'a', 0},
                            Bytes{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 8,
                                  'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 2, 0xFF, 0xFF},
                            Bytes{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 10, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0}}) {
    Bytes f = Header(true, false);
    Tag(f, 18, 0, body);
    Tag(f, 8, 0, {0x2E, 0xFF, 0xFB, 0x90, 0x64});
    const Result r = Parse(f);
    ASSERT_EQ(r.rc, 0);
    // The one stream is the MP3 tag after the damaged metadata. The tag's own size leads past the
    // body, however badly the values inside it are formed.
    EXPECT_EQ(r.file.streams.size(), 1u);
  }
  EXPECT_EQ(Parse(Bytes{'F', 'L', 'V', 2, 5, 0, 0, 0, 9}).rc, -1);  // an unknown version
}

TEST(Flv, FilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string av =
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=sample_rate=44100:duration=3 ";
  const std::string h264 = testutil::CachedMedia("flv_h264_aac.flv", av + "-c:v libx264 -c:a aac -b:a 64k");
  const std::string flv1 = testutil::CachedMedia("flv_flv1_mp3.flv", av + "-c:v flv1 -c:a libmp3lame -b:a 64k");
  // The two files reach the same 320 x 240 by different ways, a parameter set in the first and a
  // picture header in the second.
  for (const std::string& path : {h264, flv1}) {
    ASSERT_FALSE(path.empty());
    const Result r = Parse(testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << path;
    ASSERT_EQ(r.file.streams.size(), 2u) << path;
    EXPECT_EQ(r.file.streams[0].width, 320);
    EXPECT_EQ(r.file.streams[0].height, 240);
    EXPECT_EQ(r.file.streams[0].fpsNum, 25u);
    EXPECT_EQ(r.file.streams[1].sampleRate, 44100u);
    EXPECT_NEAR(r.file.streams[1].bitRate, 64000, 7000) << path;
    EXPECT_NEAR(r.file.duration, 3.0, 0.1);
    // A fixed limit of 64 KiB and a little more, whatever the length of the file.
    EXPECT_LE(r.requested, 65536u + 64);
  }
}

}  // namespace
