#include "analysis/ogg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "catalogue/codecnames.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/testutil.h"

using analysis::AudioTrackInfo;
using analysis::ByteView;
using analysis::MediaInfo;
using analysis::ogg::kReadSize;
using analysis::ogg::ReadPlayingTime;
using analysis::ogg::ReadStreamHeaders;
using analysis::ogg::StreamMap;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kBos = 2;
constexpr uint8_t kEos = 4;

// Writes v little-endian in width bytes at off, growing b when needed.
void Put(Bytes& b, std::size_t off, uint64_t v, std::size_t width) {
  if (b.size() < off + width) b.resize(off + width);
  for (std::size_t i = 0; i < width; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutText(Bytes& b, std::size_t off, std::string_view s) {
  if (b.size() < off + s.size()) b.resize(off + s.size());
  std::memcpy(b.data() + off, s.data(), s.size());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A stream header packet: type byte 1, the type text, zeros up to size.
Bytes HeaderPacket(std::string_view type, std::size_t size) {
  Bytes p(size);
  p[0] = 1;
  PutText(p, 1, type);
  return p;
}

// OGM stream header: 1 type[8] subtype[4] size(4) time_unit(8)
// samples_per_unit(8) default_len(4) buffersize(4) bits_per_sample(2)
// padding(2), then video width(4) height(4) or audio channels(2)
// blockalign(2) avgbytespersec(4).
Bytes OgmVideo(const char* fourcc, uint64_t timePerFrame, uint32_t width, uint32_t height) {
  Bytes p = HeaderPacket(std::string_view("video\0\0\0", 8), 53);
  PutText(p, 9, fourcc);
  Put(p, 13, 52, 4);
  Put(p, 17, timePerFrame, 8);
  Put(p, 25, 1, 8);
  Put(p, 33, 1, 4);
  Put(p, 37, 0x10000, 4);
  Put(p, 41, 24, 2);
  Put(p, 45, width, 4);
  Put(p, 49, height, 4);
  return p;
}

Bytes OgmAudio(const char* tagText, uint32_t sampleRate, uint16_t channels, uint32_t avgBytes) {
  Bytes p = HeaderPacket(std::string_view("audio\0\0\0", 8), 53);
  PutText(p, 9, tagText);
  Put(p, 13, 52, 4);
  Put(p, 17, 10'000'000, 8);
  Put(p, 25, sampleRate, 8);
  Put(p, 33, 1, 4);
  Put(p, 37, 0x10000, 4);
  Put(p, 41, 16, 2);
  Put(p, 45, channels, 2);
  Put(p, 47, 4, 2);
  Put(p, 49, avgBytes, 4);
  return p;
}

Bytes OgmText() { return HeaderPacket(std::string_view("text\0\0\0\0", 8), 53); }

// Vorbis identification header: 1 "vorbis" version(4) channels(1) rate(4)
// bitrate maximum(4) nominal(4) minimum(4) blocksizes(1) framing(1).
Bytes VorbisId(uint8_t channels, uint32_t sampleRate, uint32_t nominal) {
  Bytes p = HeaderPacket("vorbis", 30);
  p[11] = channels;
  Put(p, 12, sampleRate, 4);
  Put(p, 16, 0xFFFFFFFF, 4);
  Put(p, 20, nominal, 4);
  Put(p, 24, 0xFFFFFFFF, 4);
  p[28] = 0xB8;
  p[29] = 1;
  return p;
}

// Writes v big-endian in width bytes at off, growing b when needed.
void PutBe(Bytes& b, std::size_t off, uint64_t v, std::size_t width) {
  if (b.size() < off + width) b.resize(off + width);
  for (std::size_t i = 0; i < width; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

// Theora identification header (42 bytes, big-endian fields).
Bytes TheoraId(uint32_t width, uint32_t height, uint32_t rateNum, uint32_t rateDen, uint32_t bitRate,
               unsigned keyframeShift) {
  Bytes p(42, 0);
  PutText(p, 0, "\x80theora");
  p[7] = 3, p[8] = 2, p[9] = 1;
  PutBe(p, 10, (width + 15) / 16, 2);
  PutBe(p, 12, (height + 15) / 16, 2);
  PutBe(p, 14, width, 3);
  PutBe(p, 17, height, 3);
  PutBe(p, 22, rateNum, 4);
  PutBe(p, 26, rateDen, 4);
  PutBe(p, 30, 1, 3);
  PutBe(p, 33, 1, 3);
  PutBe(p, 37, bitRate, 3);
  // Quality 10 (6 bits), then the 5-bit shift and 5 bits of format and padding.
  PutBe(p, 40, 10u << 10 | (keyframeShift & 31u) << 5, 2);
  return p;
}

Bytes OpusHead(uint8_t channels, uint16_t preSkip, uint32_t inputRate) {
  Bytes p;
  PutText(p, 0, "OpusHead");
  p.push_back(1);
  p.push_back(channels);
  Put(p, 10, preSkip, 2);
  Put(p, 12, inputRate, 4);
  Put(p, 16, 0, 3);  // output gain, mapping family 0
  return p;
}

// FLAC-in-Ogg first packet with its STREAMINFO block.
Bytes FlacHead(uint32_t sampleRate, unsigned channels, unsigned bitsPerSample) {
  Bytes p;
  PutText(p, 0, "\x7F" "FLAC");
  Put(p, 5, 0x0001, 2);   // mapping 1.0
  PutBe(p, 7, 1, 2);      // one header packet follows
  PutText(p, 9, "fLaC");
  PutBe(p, 13, 34, 4);    // STREAMINFO, last block flag clear, 34 bytes
  PutBe(p, 17, 4096, 2);  // block sizes
  PutBe(p, 19, 4096, 2);
  PutBe(p, 27, uint64_t{sampleRate} << 44 | uint64_t{channels - 1} << 41 | uint64_t{bitsPerSample - 1} << 36, 8);
  p.resize(51, 0);
  return p;
}

Bytes SpeexHeader(uint32_t rate, uint32_t channels, int32_t bitRate) {
  Bytes p(80, 0);
  PutText(p, 0, "Speex   1.2.1");
  Put(p, 28, 1, 4);
  Put(p, 32, 80, 4);
  Put(p, 36, rate, 4);
  Put(p, 48, channels, 4);
  Put(p, 52, static_cast<uint32_t>(bitRate), 4);
  return p;
}

// A DirectShow media type embedded in Ogg: subtype at 68, time per frame at
// 164, width at 176, height at 180.
Bytes DirectShowType(const char* fourcc, int64_t timePerFrame, uint32_t width, uint32_t height) {
  Bytes p = HeaderPacket("Direct Show Samples embedded in Ogg", 188);
  PutText(p, 68, fourcc);
  Put(p, 164, static_cast<uint64_t>(timePerFrame), 8);
  Put(p, 176, width, 4);
  Put(p, 180, height, 4);
  return p;
}

// One Ogg page holding the packets, laced as RFC 3533 says.
Bytes Page(uint32_t serial, uint8_t type, uint64_t granule, std::initializer_list<Bytes> packets) {
  Bytes lacing, body;
  for (const Bytes& p : packets) {
    std::size_t n = p.size();
    for (; n >= 255; n -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<uint8_t>(n));
    body.insert(body.end(), p.begin(), p.end());
  }
  Bytes page;
  PutText(page, 0, "OggS");
  page.push_back(0);  // version
  page.push_back(type);
  Put(page, 6, granule, 8);
  Put(page, 14, serial, 4);
  Put(page, 18, 0, 4);  // sequence number
  Put(page, 22, 0, 4);  // checksum (not verified)
  page.push_back(static_cast<uint8_t>(lacing.size()));
  return Cat({page, lacing, body});
}

Bytes Bos(uint32_t serial, Bytes packet) { return Page(serial, kBos, 0, {packet}); }

// The first data page ends the stream headers; zeros push the tail pages past
// the first block.
const Bytes kDataPage = Page(0, 0, 0, {Bytes(100, 0x55)});
const Bytes kPadding(20000, 0);

Bytes OggFile(const Bytes& head, const Bytes& tail) { return Cat({head, kDataPage, kPadding, tail}); }

class OggTest : public testutil::ReaderFileTest {
 protected:
  void SetUp() override {
    ReaderFileTest::SetUp();
    texts::LangStrings[12] = "Unknown stream type \"%s\" in %s";
    texts::LangStrings[13] = "Cannot read the end of the file.";
  }

  int ReadBytes(const Bytes& bytes, const std::string& name = "clip.ogm") { return analysis::ReadOgg(Write(bytes, name)); }

  // Walks a head of exactly these bytes (a heap block of that size, so a read
  // past it is seen by the address sanitizer).
  std::size_t Walk(const Bytes& head, StreamMap& map) {
    const Bytes exact(head);
    analysis::ReaderReport report;
    return ReadStreamHeaders(ByteView(exact.data(), exact.size()), mi_, map, report, "clip.ogm");
  }
};

std::string Fourcc(const MediaInfo& mi) { return std::string(platform::GetText(mi.videoFourcc)); }

// --- Stream headers ---------------------------------------------------------

// Video at 25 fps, two audio streams and subtitles; the file's last page is
// the text stream's, so the playing time comes from the video page before it.
TEST_F(OggTest, OgmVideoAudioAndTextStreams) {
  const Bytes head = Cat({Bos(0, OgmVideo("DIVX", 400000, 640, 480)), Bos(1, OgmAudio("0055", 44100, 2, 16000)),
                          Bos(2, OgmAudio("2000", 48000, 6, 56000)), Bos(3, OgmText())});
  const Bytes tail = Cat({Page(1, 0, 4410000, {Bytes(40, 1)}), Page(0, kEos, 2513, {Bytes(40, 2)}),
                          Page(3, kEos, 99999, {Bytes(40, 3)})});
  ASSERT_EQ(ReadBytes(OggFile(head, tail)), 0);

  EXPECT_EQ(Fourcc(mi_), "DIVX");
  EXPECT_EQ(mi_.width, 640);
  EXPECT_EQ(mi_.height, 480);
  EXPECT_EQ(mi_.frameRate, 25000u);
  ASSERT_EQ(mi_.audioStreamCount, 2);
  const AudioTrackInfo& a0 = mi_.audio[0];
  EXPECT_EQ(a0.formatTag, 0x55);
  EXPECT_EQ(a0.sampleRate, 44100u);
  EXPECT_EQ(a0.channels, 2);
  EXPECT_EQ(a0.byteRate, 16000u);
  const AudioTrackInfo& a1 = mi_.audio[1];
  EXPECT_EQ(a1.formatTag, 0x2000);
  EXPECT_EQ(a1.sampleRate, 48000u);
  EXPECT_EQ(a1.channels, 6);
  EXPECT_EQ(a1.byteRate, 56000u);
  EXPECT_EQ(mi_.audio[2].formatTag, 0);
  // 27 bytes into the first page that begins no stream.
  EXPECT_EQ(mi_.headerSize, head.size() + 27);
  // Frame 2513 at 25 fps: 100.52 s, rounded.
  EXPECT_EQ(mi_.videoDuration, 101u);
  EXPECT_EQ(mi_.audio[0].duration, 101u);
  EXPECT_EQ(mi_.fileDuration, 101u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OggTest, VorbisIdentificationHeader) {
  struct Case {
    uint32_t nominal;
    uint32_t byteRate;
  } cases[] = {{128000, 16000}, {0xFFFFFFFF, 0}, {0, 0}, {96001, 12000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nominal);
    std::memset(&mi_, 0, sizeof mi_);
    // A random serial number, as encoders choose: map entry 0.
    const uint32_t serial = 0x8555E3B5;
    const Bytes head = Bos(serial, VorbisId(2, 44100, c.nominal));
    ASSERT_EQ(ReadBytes(OggFile(head, Page(serial, kEos, 13'230'000, {Bytes(50, 7)}))), 0);
    ASSERT_EQ(mi_.audioStreamCount, 1);
    EXPECT_EQ(mi_.audio[0].formatTag, 0x674F);
    EXPECT_EQ(mi_.audio[0].channels, 2);
    EXPECT_EQ(mi_.audio[0].sampleRate, 44100u);
    EXPECT_EQ(mi_.audio[0].byteRate, c.byteRate);
    EXPECT_EQ(mi_.fileDuration, 300u);
    EXPECT_EQ(mi_.videoDuration, 300u);
    EXPECT_EQ(mi_.audio[0].duration, 300u);
    EXPECT_EQ(Fourcc(mi_), "");
  }
}

TEST_F(OggTest, EmbeddedDirectShowMediaTypeNeverGivesTheDuration) {
  const Bytes head = Cat({Bos(0, DirectShowType("XVID", 333667, 720, 576)), Bos(1, VorbisId(1, 0, 0))});
  ASSERT_EQ(ReadBytes(OggFile(head, Page(0, kEos, 5000, {Bytes(30, 0)}))), 0);
  EXPECT_EQ(Fourcc(mi_), "XVID");
  EXPECT_EQ(mi_.frameRate, 29970u);
  EXPECT_EQ(mi_.width, 720);
  EXPECT_EQ(mi_.height, 576);
  EXPECT_EQ(mi_.fileDuration, 0u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(OggTest, HeaderFieldEdges) {
  StreamMap map;
  // Tags as hexadecimal text; a time per frame of 0 or one whose rate does not
  // fit leaves the frame rate unknown; a negative embedded one as well.
  Walk(Cat({Bos(0, OgmAudio("00ff", 8000, 1, 1000)), Bos(1, OgmAudio("161x", 8000, 1, 1000)),
            Bos(2, OgmAudio("zz55", 8000, 1, 1000))}),
       map);
  EXPECT_EQ(mi_.audio[0].formatTag, 0xFF);
  EXPECT_EQ(mi_.audio[1].formatTag, 0x161);
  EXPECT_EQ(mi_.audio[2].formatTag, 0);

  for (uint64_t tpf : {uint64_t{0}, uint64_t{1}}) {
    Walk(Bos(4, OgmVideo("DX50", tpf, 320, 240)), map);
    EXPECT_EQ(mi_.frameRate, 0u) << tpf;
  }
  Walk(Bos(5, DirectShowType("DIV3", -400000, 320, 240)), map);
  EXPECT_EQ(mi_.frameRate, 0u);

  // Fields outside the first packet read as 0, not from the next packet.
  const Bytes id = VorbisId(2, 44100, 128000);
  const Bytes shortHeader(id.begin(), id.begin() + 11);
  std::memset(&mi_, 0, sizeof mi_);
  Walk(Page(6, kBos, 0, {shortHeader, Bytes(30, 0x22)}), map);
  EXPECT_EQ(mi_.audioStreamCount, 1);
  EXPECT_EQ(mi_.audio[0].channels, 0);
  EXPECT_EQ(mi_.audio[0].sampleRate, 0u);
}

TEST_F(OggTest, FourVorbisStreamsFillThreeTracks) {
  Bytes head;
  for (uint32_t s = 0; s < 4; ++s) head = Cat({head, Bos(s, VorbisId(2, 8000 * (s + 1), 64000))});
  // The last page is the fourth stream's, which has no track: passed over.
  const Bytes tail = Cat({Page(2, kEos, 2'400'000, {Bytes(30, 0)}), Page(3, kEos, 3'200'000, {Bytes(30, 0)})});
  ASSERT_EQ(ReadBytes(OggFile(head, tail)), 0);
  EXPECT_EQ(mi_.audioStreamCount, 4);
  EXPECT_EQ(mi_.audio[2].sampleRate, 24000u);
  EXPECT_EQ(mi_.fileDuration, 100u);
}

TEST_F(OggTest, StreamCountStopsAt255) {
  Bytes head;
  for (int i = 0; i < 300; ++i) head = Cat({head, Bos(0, OgmAudio("0001", 8000, 1, 16000))});
  StreamMap map;
  Walk(head, map);
  EXPECT_EQ(mi_.audioStreamCount, 255);
  EXPECT_EQ(mi_.audio[0].sampleRate, 8000u);
}

// --- Theora, Opus, FLAC and Speex ---------------------------------------------

// One stream of each kind, each file closed by a page of that stream.
TEST_F(OggTest, TheoraOpusFlacAndSpeexIdentificationHeaders) {
  struct Case {
    const char* name;
    Bytes header;
    uint64_t granule;
    std::string fourcc;
    int width, height;
    uint32_t frameRate, videoByteRate;
    uint16_t tag;
    uint32_t sampleRate;
    int channels;
    uint32_t byteRate;
    uint32_t seconds;
  } cases[] = {
      // Frame 1000 << 6 plus 23 frames: 1023 frames at 29.97 fps.
      {"theora", TheoraId(640, 360, 30000, 1001, 800000, 6), (1000u << 6) + 23, "THEO", 640, 360, 29970, 100000, 0,
       0, 0, 0, 34},
      // 480 312 samples at 48 kHz less a pre-skip of 312; the input rate is
      // for information only.
      {"opus", OpusHead(2, 312, 44100), 480312, "", 0, 0, 0, 0, 0x704F, 48000, 2, 0, 10},
      {"flac", FlacHead(96000, 6, 24), 960000, "", 0, 0, 0, 0, 0xF1AC, 96000, 6, 0, 10},
      {"speex", SpeexHeader(16000, 1, 27800), 160000, "", 0, 0, 0, 0, 0xA109, 16000, 1, 3475, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Two streams, so that no byte rate is derived from the file's size.
    const uint32_t serial = 0x4D2C1A07;
    const Bytes head = Cat({Bos(serial, c.header), Bos(3, OgmText())});
    ASSERT_EQ(ReadBytes(OggFile(head, Page(serial, kEos, c.granule, {Bytes(40, 9)}))), 0);
    EXPECT_EQ(Fourcc(mi_), c.fourcc);
    EXPECT_EQ(mi_.width, c.width);
    EXPECT_EQ(mi_.height, c.height);
    EXPECT_EQ(mi_.frameRate, c.frameRate);
    EXPECT_EQ(mi_.videoByteRate, c.videoByteRate);
    EXPECT_EQ(mi_.audioStreamCount, c.tag ? 1 : 0);
    EXPECT_EQ(mi_.audio[0].formatTag, c.tag);
    EXPECT_EQ(mi_.audio[0].sampleRate, c.sampleRate);
    EXPECT_EQ(mi_.audio[0].channels, c.channels);
    EXPECT_EQ(mi_.audio[0].byteRate, c.byteRate);
    EXPECT_EQ(mi_.fileDuration, c.seconds);
    EXPECT_EQ(mi_.videoDuration, c.seconds);
    EXPECT_EQ(mi_.headerSize, head.size() + 27);
    EXPECT_TRUE(messages_.empty());
  }
}

// A Theora granule position holds the last keyframe's number above the
// keyframe shift and the frames since it below.
TEST_F(OggTest, TheoraGranuleWithTheKeyframeShift) {
  struct Case {
    unsigned shift;
    uint64_t granule;
    uint32_t seconds;
  } cases[] = {
      {0, 250, 10},                           // a plain frame count
      {6, 250, 2},                            // keyframe 3 and 58 frames on: 61 frames
      {6, (240u << 6) + 10, 10},              // 250 frames
      {6, (240u << 6) + 22, 10},              // 262 frames: 10.48 s
      {6, (240u << 6) + 23, 11},              // 263 frames: 10.52 s
      {31, (uint64_t{250} << 31) + 0, 10},    // the largest shift
      {6, (uint64_t{100000} << 6) + 50, 4002},  // beyond the low 32 bits
      {0, uint64_t{1} << 62, UINT32_MAX},       // too long for the field: its largest value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shift << " " << c.granule);
    Fresh();
    const Bytes head = Bos(5, TheoraId(320, 240, 25, 1, 0, c.shift));
    ASSERT_EQ(ReadBytes(OggFile(head, Page(5, kEos, c.granule, {Bytes(20, 1)}))), 0);
    EXPECT_EQ(mi_.frameRate, 25000u);
    EXPECT_EQ(mi_.fileDuration, c.seconds);
  }
  // A frame rate of 0/0 gives neither a rate nor a time.
  Fresh();
  ASSERT_EQ(ReadBytes(OggFile(Bos(5, TheoraId(320, 240, 0, 0, 0, 6)), Page(5, kEos, 640, {Bytes(20, 1)}))), 0);
  EXPECT_EQ(mi_.frameRate, 0u);
  EXPECT_EQ(mi_.fileDuration, 0u);
}

// The only stream of a file, with no bit rate in its header: the bytes after
// the headers over the playing time. Vorbis and OGM keep theirs.
TEST_F(OggTest, ByteRateOfALoneStreamWithoutABitRate) {
  const uint32_t serial = 0x77;
  const Bytes opus = Bos(serial, OpusHead(1, 0, 48000));
  const Bytes tail = Page(serial, kEos, 480000, {Bytes(40, 9)});  // 10 s
  const Bytes skeleton = Bos(4, Bytes{'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0});
  struct Case {
    const char* name;
    Bytes head;
    bool derived;
  } cases[] = {
      {"opus alone", opus, true},
      {"opus and a skeleton", Cat({skeleton, opus}), true},
      {"opus and flac", Cat({opus, Bos(5, FlacHead(44100, 2, 16))}), false},
      {"opus and subtitles", Cat({opus, Bos(6, OgmText())}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const Bytes file = OggFile(c.head, tail);
    ASSERT_EQ(ReadBytes(file), 0);
    ASSERT_EQ(mi_.fileDuration, 10u);
    EXPECT_EQ(mi_.audio[0].byteRate, c.derived ? (file.size() - mi_.headerSize) / 10 : 0u);
  }

  // Theora without a nominal bit rate: the video's rate.
  Fresh();
  Bytes file = OggFile(Bos(serial, TheoraId(320, 240, 25, 1, 0, 6)), Page(serial, kEos, 125u << 6, {Bytes(40, 9)}));
  ASSERT_EQ(ReadBytes(file), 0);
  ASSERT_EQ(mi_.fileDuration, 5u);
  EXPECT_EQ(mi_.videoByteRate, (file.size() - mi_.headerSize) / 5);

  // A Speex header's own bit rate stays.
  Fresh();
  file = OggFile(Bos(serial, SpeexHeader(8000, 1, 8000)), Page(serial, kEos, 80000, {Bytes(40, 9)}));
  ASSERT_EQ(ReadBytes(file), 0);
  EXPECT_EQ(mi_.audio[0].byteRate, 1000u);
}

// --- Unknown stream types ---------------------------------------------------

TEST_F(OggTest, UnknownStreamTypeIsAnnouncedOncePerStream) {
  const Bytes head = Cat({
      Bos(100, HeaderPacket(std::string_view("subtitle", 8), 40)),
      Bos(100, HeaderPacket(std::string_view("subtitle", 8), 40)),  // the same stream again
      Bos(7, HeaderPacket(std::string_view("ab\0cdef", 7), 40)),
      Bos(8, HeaderPacket("\xC3\x01x", 40)),
      // Not stream header packets: passed over without a word (Skeleton, Kate).
      Bos(9, Bytes{'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0}),
      Bos(10, Bytes{0x80, 'k', 'a', 't', 'e', 0, 0, 0, 0}),
  });
  ASSERT_EQ(ReadBytes(OggFile(head, {}), "odd.ogg"), 0);
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_EQ(messages_[0], "Unknown stream type \"subtit\" in " + path_);
  EXPECT_EQ(messages_[1], "Unknown stream type \"ab\" in " + path_);
  EXPECT_EQ(messages_[2], "Unknown stream type \"??x\" in " + path_);
  EXPECT_EQ(mi_.audioStreamCount, 0);
  EXPECT_EQ(Fourcc(mi_), "");

  messages_.clear();
  analysis::SilentMode = true;
  ASSERT_EQ(ReadBytes(OggFile(head, {}), "odd.ogg"), 0);
  EXPECT_TRUE(messages_.empty());
}

// --- Page walk --------------------------------------------------------------

// Where the walk stops over heads that end, lie or are cut short. Nothing
// may be read past the bytes given.
TEST_F(OggTest, PageWalkStopsAtWhatTheDataHolds) {
  const Bytes vorbis = Bos(0x1234, VorbisId(2, 44100, 128000));
  Bytes hugeTable = Page(1, kBos, 0, {VorbisId(1, 8000, 0)});
  hugeTable[26] = 255;  // a segment table longer than the data
  Bytes hugeBody = Page(1, kBos, 0, {VorbisId(1, 8000, 0)});
  hugeBody[27] = 255;  // a first segment longer than the data
  const Bytes noSegments = Page(2, kBos, 0, {});
  const Bytes maxPage = Page(3, kBos, 0, {Bytes(255 * 255 - 1, 0)});  // 255 segments

  struct Case {
    const char* name;
    Bytes head;
    std::size_t headerSize;
    int streams;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"three bytes", {'O', 'g', 'g'}, 0, 0},
      {"garbage first", Cat({Bytes{'x', 'y', 'z', 'w'}, vorbis}), 4, 0},
      {"header cut short", Bytes(vorbis.begin(), vorbis.begin() + 20), 0, 0},
      {"segment table cut short", Bytes(vorbis.begin(), vorbis.begin() + 27), 0, 0},
      {"body cut short", Bytes(vorbis.begin(), vorbis.end() - 1), 0, 0},
      {"page then a cut page", Cat({vorbis, Bytes(vorbis.begin(), vorbis.begin() + 40)}), vorbis.size(), 1},
      {"segment table past the data", Cat({vorbis, hugeTable}), vorbis.size(), 1},
      {"body past the data", Cat({vorbis, hugeBody}), vorbis.size(), 1},
      {"page of no segments", Cat({noSegments, vorbis}), noSegments.size() + vorbis.size(), 1},
      {"largest page", Cat({maxPage, vorbis}), maxPage.size() + vorbis.size(), 1},
      {"first page begins no stream", Cat({kDataPage, vorbis}), 27, 0},
      {"headers end at the data's end", Cat({vorbis, vorbis}), 2 * vorbis.size(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&mi_, 0, sizeof mi_);
    StreamMap map;
    EXPECT_EQ(Walk(c.head, map), c.headerSize);
    EXPECT_EQ(mi_.audioStreamCount, c.streams);
  }
}

// Every cut of a stream-opening block and every damaged byte is walked
// without a read past the block (checked by the sanitizer build).
TEST_F(OggTest, CutAndDamagedHeadsAreWalkedSafely) {
  const Bytes head = Cat({Bos(0, OgmVideo("DIVX", 400000, 640, 480)), Bos(1, OgmAudio("0055", 44100, 2, 16000)),
                          Bos(2, DirectShowType("XVID", 400000, 320, 240)), Bos(3, OgmText()),
                          Bos(4, VorbisId(2, 44100, 128000)), kDataPage});
  analysis::SilentMode = true;
  for (std::size_t n = 0; n <= head.size(); ++n) {
    StreamMap map;
    EXPECT_LE(Walk(Bytes(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(n)), map), n);
  }
  uint32_t state = 12345;
  for (int round = 0; round < 2000; ++round) {
    Bytes damaged = head;
    for (int k = 0; k < 4; ++k) {
      state = state * 1103515245u + 12345u;
      damaged[(state >> 8) % damaged.size()] = static_cast<uint8_t>(state >> 24);
    }
    StreamMap map;
    Walk(damaged, map);
  }
}

// --- Playing time from the last page ----------------------------------------

TEST_F(OggTest, PlayingTimeFromTheLastPageOfAKnownStream) {
  constexpr uint32_t kVorbisSerial = 0x51AB7E11, kTheoraSerial = 0x3543B9E5;
  struct Tail {
    uint32_t serial;
    uint64_t granule;
  };
  struct Case {
    const char* name;
    std::vector<Tail> pages;  // in file order, the last one at the end of the block
    bool decided;
    uint32_t seconds;
  } cases[] = {
      {"audio track 1", {{1, 480000}}, true, 10},
      {"audio rounds to nearest", {{1, 23999}, {9, 0}}, true, 0},
      {"audio rounds up at half", {{1, 24000}}, true, 1},
      {"video frame number", {{2, 2512}}, true, 100},
      {"later mapped page decides", {{2, 2512}, {1, 480000}}, true, 10},
      {"blank entries are passed over", {{1, 96000}, {5, 1}, {9, 1}}, true, 2},
      {"track 3 has no record", {{1, 96000}, {3, 1}}, true, 2},
      {"no packet ends on the page", {{1, 96000}, {1, ~uint64_t{0}}}, true, 2},
      {"low 32 bits of the granule", {{1, 0x100000000ULL + 48000}}, true, 1},
      {"zero sample rate", {{4, 500000}}, true, 0},
      {"another stream sharing entry 0", {{kVorbisSerial, 441000}, {kTheoraSerial, 7748}}, true, 10},
      {"nothing mapped", {{6, 1}, {7, 1}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(&mi_, 0, sizeof mi_);
    mi_.frameRate = 25000;
    mi_.audio[1].sampleRate = 48000;
    mi_.audio[0].sampleRate = 44100;
    StreamMap map;
    map.Set(2, StreamMap::Kind::Video);
    map.Set(1, StreamMap::Kind::Audio, 1);
    map.Set(3, StreamMap::Kind::Audio, 3);
    map.Set(4, StreamMap::Kind::Audio, 2);  // a track whose rate is unknown
    map.Set(kVorbisSerial, StreamMap::Kind::Audio, 0);
    Bytes tail;
    for (const Tail& t : c.pages) tail = Cat({tail, Page(t.serial, 0, t.granule, {Bytes(60, 0)})});
    tail = Cat({Bytes(kReadSize - tail.size(), 0), tail});
    EXPECT_EQ(ReadPlayingTime(ByteView(tail.data(), tail.size()), mi_, map), c.decided);
    EXPECT_EQ(mi_.fileDuration, c.seconds);
    EXPECT_EQ(mi_.videoDuration, c.seconds);
    EXPECT_EQ(mi_.audio[0].duration, c.seconds);
  }
}

TEST_F(OggTest, BackwardSearchBounds) {
  StreamMap map;
  map.Set(1, StreamMap::Kind::Audio, 0);
  mi_.audio[0].sampleRate = 1000;
  const Bytes page = Page(1, 0, 5000, {});

  // A page at offset 0 of the block is not taken; one at offset 1 is.
  Bytes block = Cat({page, Bytes(kReadSize - page.size(), 0)});
  EXPECT_FALSE(ReadPlayingTime(ByteView(block.data(), block.size()), mi_, map));
  block.insert(block.begin(), 0);
  block.pop_back();
  EXPECT_TRUE(ReadPlayingTime(ByteView(block.data(), block.size()), mi_, map));
  EXPECT_EQ(mi_.fileDuration, 5u);

  // The search starts 20 bytes before the end: the position and serial number
  // of a page there are still inside the block; a page later is not seen.
  for (std::size_t at : {kReadSize - 20, kReadSize - 19, kReadSize - 4}) {
    SCOPED_TRACE(at);
    Bytes late(kReadSize, 0);
    std::copy(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(kReadSize - at), late.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes exact(late);
    mi_.fileDuration = 0;
    EXPECT_EQ(ReadPlayingTime(ByteView(exact.data(), exact.size()), mi_, map), at == kReadSize - 20);
  }

  // Short blocks and every cut of a block of pages are searched safely.
  Bytes pages;
  for (int i = 0; i < 40; ++i) pages = Cat({pages, Page(1, 0, 1000u * i, {Bytes(i, 1)})});
  for (std::size_t n = 0; n <= pages.size(); ++n) {
    const Bytes cut(pages.end() - static_cast<std::ptrdiff_t>(n), pages.end());
    ReadPlayingTime(ByteView(cut.data(), cut.size()), mi_, map);
  }
}

// --- Failures ---------------------------------------------------------------

TEST_F(OggTest, FilesShorterThanTheTailBlock) {
  // Shorter than the tail block: the whole file is the last block.
  Bytes small = Cat({Bos(0x77, VorbisId(2, 44100, 128000)), kDataPage, Page(0x77, kEos, 441000, {})});
  EXPECT_EQ(ReadBytes(small), 0);
  EXPECT_EQ(mi_.audioStreamCount, 1);
  EXPECT_EQ(mi_.audio[0].sampleRate, 44100u);
  EXPECT_EQ(mi_.fileDuration, 10u);

  // Exactly one block long: both reads succeed.
  std::memset(&mi_, 0, sizeof mi_);
  small.resize(kReadSize - 30, 0);
  small = Cat({small, Page(0x77, kEos, 441000, {})});
  small.resize(kReadSize, 0);
  EXPECT_EQ(ReadBytes(small), 0);
  EXPECT_EQ(mi_.fileDuration, 10u);
}

// --- Files made by ffmpeg ---------------------------------------------------

const std::string kSine5 = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=5";

TEST_F(OggTest, VorbisFilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not available";
  struct Case {
    const char* name;
    std::string args;
    int streams;
    uint32_t sampleRate;
    int channels;
    uint32_t byteRate;
    uint32_t seconds;
  } cases[] = {
      {"vorbis.ogg", kSine5 + " -c:a libvorbis -b:a 128k", 1, 44100, 1, 16000, 5},
      {"vorbis-stereo.ogg",
       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=7 -ac 2 -c:a libvorbis -b:a 96k", 1, 48000, 2,
       12000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(file.empty());
    std::memset(&mi_, 0, sizeof mi_);
    ASSERT_EQ(analysis::ReadOgg(file), 0);
    EXPECT_EQ(mi_.audioStreamCount, c.streams);
    EXPECT_EQ(mi_.audio[0].formatTag, c.streams ? 0x674F : 0);
    EXPECT_EQ(mi_.audio[0].sampleRate, c.sampleRate);
    EXPECT_EQ(mi_.audio[0].channels, c.channels);
    EXPECT_EQ(mi_.audio[0].byteRate, c.byteRate);
    EXPECT_EQ(mi_.fileDuration, c.seconds);
    EXPECT_EQ(mi_.audio[0].duration, c.seconds);
    EXPECT_EQ(Fourcc(mi_), "");
    EXPECT_EQ(mi_.width, 0);
    EXPECT_GT(mi_.headerSize, 27u);
    EXPECT_TRUE(messages_.empty());
  }
}

// Theora, Opus, FLAC and Speex as ffmpeg writes them; their codes resolve to
// names through codecs.xml.
TEST_F(OggTest, TheoraOpusFlacAndSpeexFilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not available";
  testutil::LoadShippedTexts();
  const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=5 ";
  const std::string sine48 = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5";
  struct Case {
    const char* name;
    std::string args;
    int width;              // 0: no video
    uint32_t videoByteRate;
    int streams;
    uint16_t tag;
    uint32_t sampleRate;
    int channels;
    uint32_t byteRate;  // asked for; 0: lossless, checked against the file's size
    uint32_t tolerance;
  } cases[] = {
      {"theora-vorbis.ogg", video + kSine5 + " -shortest -c:v libtheora -b:v 400k -c:a libvorbis -b:a 64k", 320,
       50000, 1, 0x674F, 44100, 1, 8000, 0},
      {"theora.ogv", video + "-c:v libtheora -b:v 400k", 320, 50000, 0, 0, 0, 0, 0, 0},
      {"opus.opus", sine48 + " -ac 2 -c:a libopus -b:a 64k -vbr off", 0, 0, 1, 0x704F, 48000, 2, 8000, 400},
      {"opus-from-44100.ogg", kSine5 + " -c:a libopus -b:a 32k -vbr off", 0, 0, 1, 0x704F, 48000, 1, 4000, 200},
      {"flac.oga", kSine5 + " -c:a flac", 0, 0, 1, 0xF1AC, 44100, 1, 0, 0},
      {"speex.spx", kSine5 + " -ar 16000 -c:a libspeex", 0, 0, 1, 0xA109, 16000, 1, 3475, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(file.empty());
    Fresh();
    ASSERT_EQ(analysis::ReadOgg(file), 0);
    EXPECT_EQ(mi_.fileDuration, 5u);
    EXPECT_EQ(mi_.width, c.width);
    if (c.width) {
      EXPECT_EQ(Fourcc(mi_), "THEO");
      EXPECT_EQ(mi_.height, 240);
      EXPECT_EQ(mi_.frameRate, 25000u);
      EXPECT_EQ(mi_.videoByteRate, c.videoByteRate);
      EXPECT_EQ(std::string(catalogue::VideoCodecName("THEO")), "Theora");
    }
    ASSERT_EQ(mi_.audioStreamCount, c.streams);
    if (!c.streams) continue;
    const AudioTrackInfo& a = mi_.audio[0];
    EXPECT_EQ(a.formatTag, c.tag);
    EXPECT_EQ(a.sampleRate, c.sampleRate);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.duration, 5u);
    const uint32_t whole = static_cast<uint32_t>((std::filesystem::file_size(file) - mi_.headerSize) / 5);
    const uint32_t expected = c.byteRate ? c.byteRate : whole;
    EXPECT_NEAR(a.byteRate, expected, c.tolerance + expected / 50);
    EXPECT_TRUE(messages_.empty());
  }
  EXPECT_EQ(std::string(catalogue::AudioCodecName(0x704F)), "Opus");
  EXPECT_EQ(std::string(catalogue::AudioCodecName(0xF1AC)), "FLAC");
  EXPECT_EQ(std::string(catalogue::AudioCodecName(0xA109)), "Speex");
}

// Copies of a real file cut at many lengths: read without a fault, each with
// both reads.
TEST_F(OggTest, CutCopiesOfARealFile) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not available";
  const std::string file = testutil::CachedMedia("vorbis.ogg", kSine5 + " -c:a libvorbis -b:a 128k");
  ASSERT_FALSE(file.empty());
  const Bytes whole = testutil::ReadFile(file);
  for (std::size_t n = 1; n < whole.size(); n += 1499) {
    SCOPED_TRACE(n);
    std::memset(&mi_, 0, sizeof mi_);
    const int result = ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(result, 0);
    EXPECT_LE(mi_.audioStreamCount, 1);
  }
}

}  // namespace
