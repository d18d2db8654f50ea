/*
 * Builds MPEG audio files in memory, runs DescribeMpegAudio on them through Parse and compares the
 * reported stream with figures worked out here. An Hdr passes through HeaderWord for the four
 * header bytes and through Length for the frame's size; Frame joins the two, and the Xing and VBRI
 * builders write their fields over such a frame's zeros. Other helpers make the tags put around
 * the audio. A wrong table or formula in these helpers moves the next header away from where the
 * previous one says it is, so it can fail tests on quite other subjects. The last test takes its
 * files from ffmpeg instead.
 */
#include "analysis/mpegaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeMpegAudio;

// One frame header's fields; the body is zeros.
struct Hdr {
  // Tests also fill an Hdr by position, so the order of the fields matters: {2, 3, 8, 0, false,
  // true} is MPEG-2, Layer III, bit rate index 8, rate index 0, unpadded, mono.
  int version = 1;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  int layer = 3;
  int bitrateIndex = 9;  // 128 kbit/s for MPEG-1 Layer III
  int rateIndex = 0;     // 44100 Hz for MPEG-1
  bool padded = false;
  bool mono = false;
};

// Eleven sync bits, then the fields. Layers are coded backwards, hence 4 - layer, and the set bit
// 16 says that no CRC follows. Channel mode is 3 for mono, otherwise 1, joint stereo. The default
// Hdr gives 0xFFFB9040.
uint32_t HeaderWord(const Hdr& h) {
  const uint32_t versionBits = h.version == 1 ? 3 : h.version == 2 ? 2 : 0;
  return 0xFFE00000u | versionBits << 19 | static_cast<uint32_t>(4 - h.layer) << 17 | 1u << 16 |
         static_cast<uint32_t>(h.bitrateIndex) << 12 | static_cast<uint32_t>(h.rateIndex) << 10 |
         (h.padded ? 1u : 0u) << 9 | (h.mono ? 3u : 1u) << 6;
}

// Bit rate in kbit/s from index 0 to 14; 15 would run past the tables. Index 0 is free format and
// yields 0, so no frame length can be derived from it.
int Kbps(const Hdr& h) {
  static const int v1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  static const int v2l1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
  static const int v2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  // MPEG-1 has a row for each layer. MPEG-2 and 2.5 share their tables, and there Layers II and
  // III share one too.
  if (h.version == 1) return v1[h.layer - 1][h.bitrateIndex];
  return h.layer == 1 ? v2l1[h.bitrateIndex] : v2[h.bitrateIndex];
}

// The MPEG-1 rate halved for MPEG-2 and quartered for MPEG-2.5: rate index 2 gives 32000, 16000
// and 8000 Hz. The index must stay below 3.
int Rate(const Hdr& h) {
  static const int base[3] = {44100, 48000, 32000};
  return base[h.rateIndex] >> (h.version - 1);
}

int Samples(const Hdr& h) { return h.layer == 1 ? 384 : (h.layer == 2 || h.version == 1) ? 1152 : 576; }

// Bytes from one header to the next, header included. The division must truncate as the format
// does: the default Hdr has 144 * 128000 / 44100 = 417.96, so 417 bytes, or 418 when padded.
int Length(const Hdr& h) {
  const int bps = Kbps(h) * 1000, rate = Rate(h);
  if (h.layer == 1) return (12 * bps / rate + h.padded) * 4;
  return Samples(h) / 8 * bps / rate + h.padded;
}

// A length of 0 means the one Length works out. Free format has to pass its own, since Length
// would give 0 or 1 and the resize would cut into the header.
Bytes Frame(const Hdr& h, int length = 0) {
  Bytes b = Be32(HeaderWord(h));
  b.resize(length ? length : Length(h), 0);
  return b;
}

Bytes Frames(const Hdr& h, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) {
    const Bytes f = Frame(h);
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// A first frame that carries a Xing or Info header with frame and byte counts.
Bytes XingFrame(const Hdr& h, const char* tag, uint32_t frames, uint32_t bytes) {
  Bytes f = Frame(h);
  // The tag comes after the header and the side information, whose size depends on version and
  // channels: offset 36 for MPEG-1 stereo, 21 for MPEG-1 mono or MPEG-2 stereo, 13 for MPEG-2
  // mono.
  const std::size_t at = 4 + (h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17));
  // Flags 3 announce the first two optional fields, frames and bytes, in that order. These 16
  // bytes must fit in the frame, as the copy does not check.
  const Bytes x = Cat({Text(tag), Be32(3), Be32(frames), Be32(bytes)});
  std::copy(x.begin(), x.end(), f.begin() + static_cast<long>(at));
  return f;
}

Bytes VbriFrame(const Hdr& h, uint32_t frames, uint32_t bytes) {
  Bytes f = Frame(h);
  // VBRI has its byte count before its frame count, the reverse of Xing, and sits at offset 36
  // whatever the version or channel mode.
  const Bytes v = Cat({Text("VBRI"), Be16(1), Be16(0), Be16(75), Be32(bytes), Be32(frames)});
  std::copy(v.begin(), v.end(), f.begin() + 36);
  return f;
}

Bytes Id3v1() {
  Bytes b = Text("TAG");
  b.resize(128, ' ');
  return b;
}

// An APEv2 tag with its header and footer around one item.
Bytes ApeTag() {
  const Bytes item = Cat({Le32(5), Le32(0), Text("Title"), Bytes{0}, Text("hello")});
  // The size counts the item and the footer but not the header: 19 + 32 = 51, though the whole tag
  // takes 83 bytes.
  const uint32_t size = static_cast<uint32_t>(item.size() + 32);
  const auto frame = [&](uint32_t flags) {
    return Cat({Text("APETAGEX"), Le32(2000), Le32(size), Le32(1), Le32(flags), Bytes(8, 0)});
  };
  // Both ends share one layout. Bit 31 says that the tag has a header, and bit 29 marks the block
  // that is the header.
  return Cat({frame(0xA0000000u), item, frame(0x80000000u)});
}

// The size field counts from LYRICSBEGIN up to the field itself: 11 + 8 + 5 = 24, written as
// 000024. The LYR field claims five characters, so the text passed in must have at least five.
Bytes Lyrics3v2(const std::string& lyrics) {
  const Bytes body = Cat({Text("LYRICSBEGIN"), Text("LYR00005"), Text(lyrics.substr(0, 5))});
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return Cat({body, Text(size), Text("LYRICS200")});
}

// Version 1 stores no size, so a reader has to search backwards for LYRICSBEGIN.
Bytes Lyrics3v1() { return Cat({Text("LYRICSBEGIN"), Text("some words"), Text("LYRICSEND")}); }

TEST(MpegAudioReader, ConstantRateStreamIsMeasuredByItsSizeAndFirstFrame) {
  const Hdr h;
  const Bytes file = Frames(h, 40);
  const Result r = Parse(DescribeMpegAudio, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)false");
  EXPECT_EQ(r.file.formatName, "MPEG Audio");
  ASSERT_EQ(r.file.streams.size(), 1u);
  const analysis::ParsedStream& s = r.stream();
  EXPECT_EQ(s.caps,
            "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)1, layer=(int)3, parsed=(boolean)true");
  EXPECT_EQ(s.major, platform::media::MajorType::Audio);
  EXPECT_EQ(s.bitRate, 128000u);
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.sampleRate, 44100u);
  EXPECT_EQ(s.bytes, file.size());
  EXPECT_EQ(s.bitsPerSample, 0);
  // The length comes from the nominal rate, not from counting frames: 40 frames of 417 bytes are
  // 16680 bytes, or 1.0425 s, while their samples last 1.0449 s.
  EXPECT_DOUBLE_EQ(s.duration, file.size() * 8.0 / 128000);
  EXPECT_DOUBLE_EQ(r.file.duration, s.duration);
}

TEST(MpegAudioReader, VersionsAndLayersGiveTheirRatesAndFrameLengths) {
  struct Case {
    Hdr h;
    int parserVersion;
    uint32_t rate;
    uint32_t bitRate;
  } cases[] = {
      {{1, 1, 4, 0, false, false}, 1, 44100, 128000},  // MP1
      {{1, 2, 10, 1, false, true}, 1, 48000, 192000},  // MP2, mono
      {{1, 3, 14, 2, true, false}, 1, 32000, 320000},  // padded frames
      {{2, 3, 8, 0, false, false}, 2, 22050, 64000},
      {{2, 2, 8, 1, false, false}, 2, 24000, 64000},
      {{2, 1, 4, 2, false, false}, 2, 16000, 64000},
      {{3, 3, 2, 2, false, true}, 3, 8000, 16000},  // MPEG-2.5
  };
  for (const Case& c : cases) {
    const Bytes file = Frames(c.h, 12);
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0) << c.parserVersion << " layer " << c.h.layer;
    const auto& s = r.stream();
    EXPECT_EQ(s.caps, "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)" + std::to_string(c.parserVersion) +
                          ", layer=(int)" + std::to_string(c.h.layer) + ", parsed=(boolean)true");
    EXPECT_EQ(s.sampleRate, c.rate) << s.caps;
    EXPECT_EQ(s.bitRate, c.bitRate) << s.caps;
    EXPECT_EQ(s.channels, c.h.mono ? 1 : 2) << s.caps;
    // Whole frames: the size-based length is the frames' own time.
    const double frameTime = static_cast<double>(Samples(c.h)) / c.rate;
    // The 3% allows for truncated frame lengths. The MP1 case is the worst: 136 bytes at 128
    // kbit/s are 8.5 ms, but 384 samples last 8.71 ms, a gap of 2.4%.
    EXPECT_NEAR(s.duration, 12 * frameTime, 0.03 * 12 * frameTime) << s.caps;
  }
}

TEST(MpegAudioReader, TagsAtBothEndsAreLeftOutOfTheAudio) {
  const Hdr h;
  const Bytes audio = Frames(h, 20);
  struct Case {
    const char* name;
    Bytes front, back;
  } cases[] = {
      {"id3v2.3", Id3v2(300), {}},
      {"two id3v2 tags, v2.4 with footer", Cat({Id3v2(100, 4, true), Id3v2(50, 2)}), {}},
      {"id3v1", {}, Id3v1()},
      {"apev2", {}, ApeTag()},
      {"apev2 then id3v1", {}, Cat({ApeTag(), Id3v1()})},
      {"lyrics3 v2 then id3v1", {}, Cat({Lyrics3v2("words"), Id3v1()})},
      {"lyrics3 v1 then id3v1", {}, Cat({Lyrics3v1(), Id3v1()})},
      {"appended id3v2.4", {}, Id3v2(64, 4, true)},
      {"everything", Id3v2(1000), Cat({Lyrics3v2("words"), ApeTag(), Id3v1()})},
  };
  for (const Case& c : cases) {
    // An empty front or back adds nothing. Where several tags are stacked at the end, the reader
    // has to take off one to find the next.
    const Result r = Parse(DescribeMpegAudio, Cat({c.front, audio, c.back}));
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.stream().bytes, audio.size()) << c.name;
    EXPECT_DOUBLE_EQ(r.stream().duration, audio.size() * 8.0 / 128000) << c.name;
    // The type of the frames behind the tags, for which the splitter is named.
    EXPECT_EQ(r.file.containerCaps, "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)false") << c.name;
  }
}

TEST(MpegAudioReader, XingInfoAndVbriHeadersCountTheStream) {
  Hdr h;
  h.bitrateIndex = 5;  // the header frame at 64 kbit/s
  Hdr loud = h;
  loud.bitrateIndex = 11;  // 192 kbit/s
  // Ten frames of 208 bytes and ten of 626, so the first frame's rate is far from the average.
  const Bytes vbrFrames = Cat({Frames(h, 10), Frames(loud, 10)});
  const double frameTime = 1152.0 / 44100;
  {
    // Xing: the length from the frame count (the header frame is not one),
    // the rate from its byte count over that length.
    const Bytes file = Cat({XingFrame(h, "Xing", 1000, 500000), vbrFrames});
    // The header claims 1000 frames where 20 follow, so 26.12 s and about 153125 bit/s can come
    // from nowhere but its counts. The stream's byte size still has to be the file's.
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_DOUBLE_EQ(r.stream().duration, 1000 * frameTime);
    EXPECT_EQ(r.stream().bitRate, static_cast<uint32_t>(500000 * 8 / (1000 * frameTime)));
    EXPECT_EQ(r.stream().bytes, file.size());
  }
  {
    // Info (constant rate): the frames' own rate.
    const Bytes file = Cat({XingFrame(h, "Info", 20, 0), Frames(h, 20)});
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_DOUBLE_EQ(r.stream().duration, 20 * frameTime);
    EXPECT_EQ(r.stream().bitRate, 64000u);
  }
  {
    // Mono MPEG-2 has its Xing header nine bytes into the side information.
    Hdr m{2, 3, 8, 0, false, true};
    const Bytes file = Cat({XingFrame(m, "Xing", 300, 60000), Frames(m, 8)});
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_DOUBLE_EQ(r.stream().duration, 300 * 576.0 / 22050);
  }
  {
    const Bytes file = Cat({VbriFrame(h, 800, 300000), vbrFrames});
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_DOUBLE_EQ(r.stream().duration, 800 * frameTime);
    EXPECT_EQ(r.stream().bitRate, static_cast<uint32_t>(300000 * 8 / (800 * frameTime)));
  }
  {
    // Variable rate without a header: the average of the frames read, not
    // the first frame's rate.
    const Result r = Parse(DescribeMpegAudio, vbrFrames);
    ASSERT_EQ(r.rc, 0);
    // 8340 bytes over 20 frame times give about 127706 bit/s, close to the mean of 64000 and
    // 192000.
    EXPECT_NEAR(r.stream().bitRate, 128000u, 1000);
    EXPECT_NEAR(r.stream().duration, 20 * frameTime, 1e-3);
  }
}

TEST(MpegAudioReader, FreeFormatFramesAreMeasuredByTheirDistance) {
  Hdr h;
  h.bitrateIndex = 0;
  Hdr padded = h;
  padded.padded = true;
  // 1200 bytes a frame: 1200 * 44100 / 144 bits a second.
  Bytes file;
  for (int i = 0; i < 10; ++i) {
    // Frames 1, 4 and 7 are one byte longer and have the padding bit set, so distances between
    // headers differ and agree only once padding is taken off.
    const Bytes f = i % 3 == 1 ? Frame(padded, 1201) : Frame(h, 1200);
    file.insert(file.end(), f.begin(), f.end());
  }
  const Result r = Parse(DescribeMpegAudio, file);
  ASSERT_EQ(r.rc, 0);
  // The tolerance leaves room for the three padding bytes: 12003 bytes over ten frames come to
  // about 367592 bit/s against 367500.
  EXPECT_NEAR(r.stream().bitRate, 1200 * 44100 / 144, 200);
  EXPECT_NEAR(r.stream().duration, 10 * 1152.0 / 44100, 1e-3);
}

TEST(MpegAudioReader, OnlyAChainOfAgreeingFramesIsMpegAudio) {
  const Hdr h;
  Hdr other = h;
  other.rateIndex = 1;
  Bytes random(20000);
  uint32_t state = 12345;
  // A fixed seed gives the same bytes on every run. The unsigned product wraps harmlessly, and the
  // byte is taken from bit 16 up because the low bits of such a generator repeat quickly.
  for (uint8_t& b : random) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
  // The sync bits match MPEG audio, but the layer bits are 0, which no MPEG audio layer uses.
  Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
  adts.resize(400, 0);
  Bytes headers;  // headers with no frame lengths between them
  // Each header announces a frame of 417 bytes, yet the next one comes after four, and the whole
  // array is 200 bytes long.
  for (int i = 0; i < 50; ++i) headers.insert(headers.end(), {0xFF, 0xFB, 0x90, 0x44});
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"random bytes", random},
      {"one frame and more bytes", Cat({Frame(h), Bytes(2000, 0)})},
      {"two frames and more bytes", Cat({Frames(h, 2), Bytes(2000, 0)})},
      {"sample rate changes", Cat({Frames(h, 2), Frames(other, 2), Bytes(100, 0)})},
      {"three frames after junk", Cat({Bytes(7, 1), Frames(h, 3), Bytes(3000, 0)})},
      {"frames that break off after junk", Cat({Bytes(7, 1), Frames(h, 6), Bytes(3000, 0), Frames(h, 6)})},
      {"back-to-back headers", headers},
      {"ADTS AAC", Cat({adts, adts, adts, adts})},
      {"an ID3v2 tag only", Id3v2(500)},
      {"free format after junk", Cat({Bytes(5, 7), Frame(Hdr{1, 3, 0, 0, false, false}, 500),
                                      Frame(Hdr{1, 3, 0, 0, false, false}, 500),
                                      Frame(Hdr{1, 3, 0, 0, false, false}, 500),
                                      Frame(Hdr{1, 3, 0, 0, false, false}, 500), Bytes(100, 0)})},
  };
  for (const Case& c : cases) {
    const Result r = Parse(DescribeMpegAudio, c.bytes);
    // A refusal is a plain -1: no error reported and no stream left in the result.
    EXPECT_EQ(r.rc, -1) << c.name;
    EXPECT_TRUE(!r.report.error) << c.name;
    EXPECT_TRUE(r.file.streams.empty()) << c.name;
  }
  // Four frames after junk, frames to the end of a short file, and a file of
  // one frame.
  EXPECT_EQ(Parse(DescribeMpegAudio, Cat({Bytes(100, 0), Frames(h, 4)})).rc, 0);
  // Six frames before a gap were refused above; here 40 come first, so the shorter gap at the end
  // is tolerated.
  EXPECT_EQ(Parse(DescribeMpegAudio, Cat({Bytes(100, 0), Frames(h, 40), Bytes(300, 0)})).rc, 0);  // a damaged end
  // Two frames are enough when they reach the end of the file; with 2000 more bytes behind them
  // they were refused above.
  EXPECT_EQ(Parse(DescribeMpegAudio, Frames(h, 2)).rc, 0);
  EXPECT_EQ(Parse(DescribeMpegAudio, Cat({Id3v2(20), Frame(h), Id3v1()})).rc, 0);
}

TEST(MpegAudioReader, CutFilesAndDamagedTagsNeverReadOutside) {
  const Hdr h;
  const Bytes whole = Cat({Id3v2(200, 4, true), XingFrame(h, "Xing", 30, 12000), Frames(h, 30), ApeTag(),
                           Lyrics3v2("words"), Id3v1()});
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("fixture.mp3"), whole);  // kept among the fuzz corpus's starting inputs
  // Steps of one byte cover the tag and the start of the Xing frame at each offset; later cuts are
  // 97 bytes apart to keep the run short.
  for (std::size_t cut = 0; cut <= whole.size(); cut += cut < 300 ? 1 : 97) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
    const Result r = Parse(DescribeMpegAudio, part);
    EXPECT_TRUE(r.rc == 0 || r.rc == -1) << cut;
    // 220 bytes of ID3v2 tag and three frames, with 417 rounded up to 418: from 1474 bytes on, the
    // Xing frame and two more are whole, and the file must be recognised.
    if (cut >= 220 + 3 * 418) {
      EXPECT_EQ(r.rc, 0) << cut;
    }
    if (r.rc == 0) {
      EXPECT_LE(r.stream().bytes, cut) << cut;
    }
    EXPECT_TRUE(!r.report.error) << cut;
  }
  // Tag sizes that claim more than the file, and a Lyrics3 size that is no number.
  Bytes hugeApe = ApeTag();
  // The footer is the last 32 bytes and its size field starts 12 bytes in, so these are the two
  // low bytes. The size becomes 65535, against a file of 4253 bytes.
  hugeApe[hugeApe.size() - 20] = 0xFF;
  hugeApe[hugeApe.size() - 19] = 0xFF;
  Bytes badLyrics = Lyrics3v2("words");
  // The fourth of the six digits, which stand before the nine characters of LYRICS200.
  badLyrics[badLyrics.size() - 12] = 'x';
  // An ID3v2.4 footer whose four 7-bit size bytes are all at their maximum, 268435455.
  const Bytes hugeId3Footer = {'3', 'D', 'I', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
  for (const Bytes& tail : {hugeApe, badLyrics, hugeId3Footer}) {
    const Bytes file = Cat({Frames(h, 10), tail});
    const Result r = Parse(DescribeMpegAudio, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_LE(r.stream().bytes, file.size());
  }
}

TEST(MpegAudioReader, ReadsTheHeadAndTheTagsOnly) {
  const Hdr h;
  const Bytes file = Cat({Id3v2(4000), Frames(h, 12000), Lyrics3v1(), ApeTag(), Id3v1()});  // about 5 MB
  const Result r = Parse(DescribeMpegAudio, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_DOUBLE_EQ(r.stream().duration, 12000 * 417 * 8 / 128000.0);  // unpadded frames of 417 bytes
  // Right figures are not enough: the number of reads, their total and the largest one must keep
  // to the reader's own limits, even with a Lyrics3 v1 tag whose start must be searched for.
  EXPECT_LE(r.reads, analysis::kMpegAudioMaxReads);
  EXPECT_LE(r.requested, analysis::kMpegAudioMaxBytes);
  EXPECT_LE(r.largest, analysis::kMpegAudioHeadRead);
}

TEST(MpegAudioReader, FilesOfTheEncoderAgreeWithTheirFrameCounts) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
  struct Case {
    const char* name;
    std::string args;
    double duration;  // as ffprobe and mediainfo give it
    // 0 means that the rate varies and is tested for a lower bound alone.
    uint32_t bitRate;
    uint16_t channels;
  } cases[] = {
      // LAME writes an Info frame (not counted) and 78 frames of 1152 samples.
      {"lame-cbr.mp3", tone + "-ac 2 -c:a libmp3lame -b:a 128k", 78 * 1152.0 / 44100, 128000, 2},
      {"lame-vbr.mp3", tone + "-c:a libmp3lame -q:a 4", 78 * 1152.0 / 44100, 0, 1},
      {"plain-cbr.mp3", tone + "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0", 2.0375, 64000, 1},
      {"mp2.mpga", tone + "-c:a mp2 -b:a 192k -f mp2", 2.011417, 192000, 1},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    const Result r = Parse(DescribeMpegAudio, testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << c.name;
    // Without a Xing header the expected time follows from the size: 2.0375 s at 64 kbit/s are
    // 16300 bytes.
    EXPECT_NEAR(r.stream().duration, c.duration, 1e-4) << c.name;
    if (c.bitRate) {
      EXPECT_EQ(r.stream().bitRate, c.bitRate) << c.name;
    } else {
      EXPECT_GT(r.stream().bitRate, 20000u) << c.name;
    }
    EXPECT_EQ(r.stream().channels, c.channels) << c.name;
    EXPECT_EQ(r.stream().sampleRate, 44100u) << c.name;
  }
}

}  // namespace
