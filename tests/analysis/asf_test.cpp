#include "analysis/asf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/testutil.h"

using analysis::DescribeAsf;
using analysis::MediaInfo;
using platform::GetText;
using testutil::PutU16;
using testutil::PutU32;

namespace {

using Bytes = std::vector<uint8_t>;

// A GUID in its text form, written in the file's byte order.
Bytes Guid(const char* text) {
  unsigned d1, d2, d3, d4[8];
  const int n = std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &d4[0], &d4[1], &d4[2],
                            &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]);
  EXPECT_EQ(n, 11) << text;
  Bytes b;
  PutU32(b, d1);
  PutU16(b, static_cast<uint16_t>(d2));
  PutU16(b, static_cast<uint16_t>(d3));
  for (unsigned v : d4) b.push_back(static_cast<uint8_t>(v));
  return b;
}

const char* const kHeader = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
const char* const kData = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
const char* const kFileProperties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
const char* const kStreamProperties = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
const char* const kHeaderExtension = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
const char* const kCodecList = "86D15240-311D-11D0-A3A4-00A0C90348F6";
const char* const kStreamBitrates = "7BF875CE-468D-11D1-8D82-006097C9A2B2";
const char* const kAudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
const char* const kVideoMedia = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
const char* const kNoErrorCorrection = "20FB5700-5B55-11CF-A8FD-00805F5C442B";

void PutU64(Bytes& b, uint64_t v) {
  PutU32(b, static_cast<uint32_t>(v));
  PutU32(b, static_cast<uint32_t>(v >> 32));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An object; size overrides the declared size when given.
Bytes Object(const char* guid, const Bytes& body, int64_t size = -1) {
  Bytes b = Guid(guid);
  PutU64(b, size >= 0 ? static_cast<uint64_t>(size) : 24 + body.size());
  Append(b, body);
  return b;
}

Bytes Header(const std::vector<Bytes>& children, int64_t size = -1) {
  Bytes body;
  std::size_t length = 30;
  for (const Bytes& c : children) length += c.size();
  PutU32(body, static_cast<uint32_t>(children.size()));
  body.push_back(1);
  body.push_back(2);
  for (const Bytes& c : children) Append(body, c);
  Bytes b = Guid(kHeader);
  PutU64(b, size >= 0 ? static_cast<uint64_t>(size) : length);
  Append(b, body);
  return b;
}

Bytes FileProperties(uint32_t fileSize, uint32_t packets, uint64_t sendDuration, uint32_t maxBitRate) {
  Bytes b = Guid("01234567-89AB-CDEF-0123-456789ABCDEF");  // file id
  PutU64(b, fileSize);
  PutU64(b, 127000000000000000ull);  // creation date
  PutU64(b, packets);
  PutU64(b, sendDuration + 30000000);  // play duration, with preroll
  PutU64(b, sendDuration);
  PutU64(b, 3000);  // preroll, ms
  PutU32(b, 2);     // flags: seekable
  PutU32(b, 3200);  // minimum packet size
  PutU32(b, 3200);  // maximum packet size
  PutU32(b, maxBitRate);
  return Object(kFileProperties, b);
}

Bytes StreamProperties(const char* type, uint16_t flags, const Bytes& typeData) {
  Bytes b = Guid(type);
  Append(b, Guid(kNoErrorCorrection));
  PutU64(b, 0);  // time offset
  PutU32(b, static_cast<uint32_t>(typeData.size()));
  PutU32(b, 0);  // error correction data length
  PutU16(b, flags);
  PutU32(b, 0);  // reserved
  Append(b, typeData);
  return Object(kStreamProperties, b);
}

Bytes AudioStream(uint16_t number, uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate) {
  Bytes w;  // WAVEFORMATEX
  PutU16(w, tag);
  PutU16(w, channels);
  PutU32(w, rate);
  PutU32(w, byteRate);
  PutU16(w, 2048);  // block align
  PutU16(w, 16);    // bits per sample
  PutU16(w, 0);     // extra bytes
  return StreamProperties(kAudioMedia, number, w);
}

Bytes VideoStream(uint16_t number, uint32_t width, uint32_t height, const char* fourcc) {
  Bytes v;
  PutU32(v, width);
  PutU32(v, height);
  v.push_back(2);  // reserved flags
  PutU16(v, 40);   // format data size
  PutU32(v, 40);   // BITMAPINFOHEADER
  PutU32(v, width);
  PutU32(v, height);
  PutU16(v, 1);
  PutU16(v, 24);
  testutil::PutTag(v, fourcc);
  for (int i = 0; i < 5; ++i) PutU32(v, 0);
  return StreamProperties(kVideoMedia, number, v);
}

Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) PutU16(b, static_cast<uint16_t>(c));
  return b;
}

struct CodecEntry {
  uint16_t type;
  std::u16string name;  // written with its terminating zero
  Bytes info;
};

Bytes CodecList(const std::vector<CodecEntry>& entries) {
  Bytes b = Guid("86D15241-311D-11D0-A3A4-00A0C90348F6");  // reserved
  PutU32(b, static_cast<uint32_t>(entries.size()));
  for (const CodecEntry& e : entries) {
    PutU16(b, e.type);
    PutU16(b, static_cast<uint16_t>(e.name.size() + 1));
    Append(b, Utf16(e.name + u'\0'));
    PutU16(b, 4);
    Append(b, Utf16(std::u16string(u"x y\0", 4)));  // description
    PutU16(b, static_cast<uint16_t>(e.info.size()));
    Append(b, e.info);
  }
  return Object(kCodecList, b);
}

Bytes StreamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& records) {
  Bytes b;
  PutU16(b, static_cast<uint16_t>(records.size()));
  for (const auto& [number, bitRate] : records) {
    PutU16(b, number);
    PutU32(b, bitRate);
  }
  return Object(kStreamBitrates, b);
}

Bytes DataObject() {
  Bytes b = Guid("01234567-89AB-CDEF-0123-456789ABCDEF");
  PutU64(b, 1000);
  b.push_back(1);
  b.push_back(1);
  return Object(kData, b, 50 + 3200 * 1000);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) Append(all, p);
  return all;
}

struct Result {
  int rc;
  MediaInfo mi;
};

Result Describe(const Bytes& bytes) {
  Result r{0, MediaInfo{}};
  analysis::ReaderReport report;
  r.rc = DescribeAsf(analysis::MemorySource(bytes), r.mi, report);
  return r;
}

// Stream 1 WMA 48 kHz stereo, stream 2 WMV3 640 x 480, one hour.
Bytes TypicalFile(bool withBitrates = true) {
  std::vector<Bytes> children = {
      FileProperties(5000000, 1234, 36000000000ull, 1200000),
      Object(kHeaderExtension, Bytes(22, 0)),
      AudioStream(1, 0x0161, 2, 48000, 16000),
      VideoStream(2, 640, 480, "WMV3"),
      CodecList({{1, u"Windows Media Video 9", {'W', 'M', 'V', '3'}},
                 {2, u"Windows Media Audio 9.2", {0x61, 0x01}}}),
  };
  if (withBitrates) children.push_back(StreamBitrates({{1, 128000}, {2, 1000000}}));
  return Join({Header(children), DataObject()});
}

}  // namespace

TEST(Asf, DescribesHeaderObjects) {
  const Bytes file = TypicalFile();
  const Result r = Describe(file);
  ASSERT_EQ(r.rc, 0);
  const MediaInfo& mi = r.mi;
  EXPECT_EQ(mi.headerSize, file.size() - DataObject().size());
  EXPECT_EQ(mi.containerSize, 5000000u);
  EXPECT_EQ(mi.frameCount, 1234u);  // data packets
  EXPECT_EQ(mi.fileDuration, 3600u);

  EXPECT_EQ(GetText(mi.videoFourcc), "WMV3");
  EXPECT_EQ(mi.width, 640);
  EXPECT_EQ(mi.height, 480);
  EXPECT_EQ(GetText(mi.videoCodecName), "Windows Media Video 9");
  EXPECT_EQ(mi.videoByteRate, 125000u);

  ASSERT_EQ(mi.audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi.audio[0];
  EXPECT_EQ(a.formatTag, 0x0161);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.byteRate, 16000u);
  EXPECT_EQ(GetText(a.codecName), "Windows Media Audio 9.2");
}

// Byte rates come from the bit-rate object for streams 1, 2, ... in turn, up to
// the first stream without an entry or a rate; without a rate for stream 1 the
// video gets the maximum bit rate less the first audio track's rate.
TEST(Asf, AssignsStreamByteRates) {
  struct Case {
    const char* what;
    std::vector<Bytes> streams;
    std::vector<std::pair<uint16_t, uint32_t>> rates;  // empty: no bit-rate object
    uint32_t maxBitRate;
    uint32_t video;
    uint32_t audio0;
    uint32_t audio1;
  } cases[] = {
      {"both listed", {AudioStream(1, 0x161, 2, 48000, 16000), VideoStream(2, 640, 480, "WMV3")},
       {{1, 128000}, {2, 1000000}}, 1200000, 125000, 16000, 0},
      {"video first", {VideoStream(1, 640, 480, "WMV3"), AudioStream(2, 0x161, 2, 48000, 12000)},
       {{2, 96000}, {1, 800000}}, 1200000, 100000, 12000, 0},
      {"no bit-rate object", {AudioStream(1, 0x161, 2, 48000, 16000), VideoStream(2, 640, 480, "WMV3")}, {}, 1200000,
       134000, 16000, 0},
      {"stream 1 not listed", {AudioStream(1, 0x161, 2, 48000, 16000), VideoStream(2, 640, 480, "WMV3")},
       {{2, 1000000}}, 1200000, 134000, 16000, 0},
      {"stream number from the low 7 bits", {AudioStream(0x8001, 0x161, 2, 48000, 16000)}, {{1, 64000}}, 64000, 0,
       8000, 0},
      {"gap at stream 2", {AudioStream(1, 0x161, 2, 48000, 16000), VideoStream(3, 640, 480, "WMV3")},
       {{1, 128000}, {3, 1000000}}, 1200000, 0, 16000, 0},
      {"two audio tracks", {AudioStream(1, 0x161, 2, 44100, 0), AudioStream(2, 0x161, 1, 22050, 0)},
       {{1, 128000}, {2, 32000}}, 160000, 0, 16000, 4000},
      {"stream 10 not tracked", {AudioStream(1, 0x161, 2, 44100, 16000), VideoStream(10, 320, 240, "WMV2")},
       {{1, 128000}, {10, 500000}}, 700000, 0, 16000, 0},
      {"audio above the maximum", {AudioStream(1, 0x161, 2, 44100, 24000)}, {}, 128000, 0, 24000, 0},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> children = {FileProperties(1000000, 10, 10000000, c.maxBitRate)};
    children.insert(children.end(), c.streams.begin(), c.streams.end());
    if (!c.rates.empty()) children.push_back(StreamBitrates(c.rates));
    const Result r = Describe(Join({Header(children), DataObject()}));
    ASSERT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.mi.videoByteRate, c.video) << c.what;
    EXPECT_EQ(r.mi.audio[0].byteRate, c.audio0) << c.what;
    EXPECT_EQ(r.mi.audio[1].byteRate, c.audio1) << c.what;
  }
}

TEST(Asf, CountsEveryAudioStreamButFillsThreeTracks) {
  std::vector<Bytes> children;
  const uint32_t rates[] = {8000, 16000, 32000, 44100};
  for (uint16_t i = 0; i < 4; ++i) children.push_back(AudioStream(static_cast<uint16_t>(i + 1), 0x160, 1, rates[i], 0));
  children.push_back(StreamBitrates({{1, 8000}, {2, 16000}, {3, 24000}, {4, 32000}}));
  const Result r = Describe(Header(children));
  EXPECT_EQ(r.mi.audioStreamCount, 4);
  EXPECT_EQ(r.mi.audio[2].sampleRate, 32000u);
  EXPECT_EQ(r.mi.audio[2].byteRate, 3000u);
  EXPECT_EQ(r.mi.audio[0].formatTag, 0x160);
}

// Names are UTF-16 in the file and UTF-8 in the record, cut to their field
// at a character boundary; the first video entry names the video, the others
// the audio tracks in order; a four-byte video information is its code.
TEST(Asf, ReadsTheCodecList) {
  // 36 ASCII characters, then "é" (2 bytes) and "😀" (4 bytes): the emoji
  // would cross the 39-byte limit and is left out whole.
  const std::u16string longName = std::u16string(36, u'a') + u"\u00e9\U0001F600 tail";
  const Result r = Describe(Header({
      VideoStream(1, 320, 240, "WMV2"),
      CodecList({{2, u"Audio one", {}},
                 {1, longName, {'W', 'M', 'V', '3'}},
                 {0, u"Unknown kind", {}},
                 {1, u"Second video", {'X', 'V', 'I', 'D', 0}},
                 {2, u"Audio three", {}},
                 {2, u"Audio four", {}}}),
  }));
  const MediaInfo& mi = r.mi;
  EXPECT_EQ(GetText(mi.videoCodecName), std::string(36, 'a') + "\xc3\xa9");
  EXPECT_EQ(GetText(mi.videoFourcc), "WMV3");  // the list's code overwrites the stream's
  EXPECT_EQ(GetText(mi.audio[0].codecName), "Audio one");
  EXPECT_EQ(GetText(mi.audio[1].codecName), "Unknown kind");
  EXPECT_EQ(GetText(mi.audio[2].codecName), "Audio three");
  EXPECT_EQ(mi.audioStreamCount, 0);  // names alone make no stream

  // An entry that does not fit in its object ends the list.
  Bytes list = CodecList({{2, u"First", {}}, {2, u"Second", {}}});
  list[44 + 28 + 2] = 0xFF;  // the second entry's name length: 44 + the first entry + its type
  const Result cut = Describe(Header({list}));
  EXPECT_EQ(GetText(cut.mi.audio[0].codecName), "First");
  EXPECT_EQ(GetText(cut.mi.audio[1].codecName), "");
}

TEST(Asf, ConvertsUtf16ToUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"wmv2", "wmv2"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u20ac5", "\xe2\x82\xac" "5"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800)}, "a\xef\xbf\xbd"},           // high surrogate at the end
      {std::u16string{char16_t(0xD83D), u'b'}, "\xef\xbf\xbd" "b"},        // high surrogate, no low
      {std::u16string{char16_t(0xDE00), u'c'}, "\xef\xbf\xbd" "c"},        // low surrogate alone
      {std::u16string{u'd', u'\0', u'e'}, "d"},                            // ends at the zero
  };
  for (const Case& c : cases) {
    const Bytes b = Utf16(c.in);
    EXPECT_EQ(analysis::Utf16LeToUtf8(analysis::ByteView(b.data(), b.size())), c.out);
  }
  const uint8_t odd[] = {'x', 0, 'y'};  // the odd last byte is no character
  EXPECT_EQ(analysis::Utf16LeToUtf8(analysis::ByteView(odd, sizeof odd)), "x");
}

// Where the walk ends and what it has gathered by then.
TEST(Asf, WalkEndsAtBadOrTruncatedObjects) {
  const Bytes props = FileProperties(777, 5, 20000000, 64000);
  const Bytes audio = AudioStream(1, 0x161, 2, 44100, 8000);
  const Bytes shortAudio = Object(kStreamProperties, Bytes(audio.begin() + 24, audio.begin() + 24 + 60));
  const Bytes huge = Object(kHeaderExtension, {}, 0x100000018ll);  // low 32 bits say 24
  const Bytes whole = Header({props, audio});
  struct Case {
    const char* what;
    Bytes file;
    uint32_t containerSize;
    int audioStreams;
  } cases[] = {
      {"complete", Header({props, audio}), 777, 1},
      {"size 0", Header({Object(kHeaderExtension, {}, 0), props, audio}), 0, 0},
      {"size below the object header", Header({Object(kHeaderExtension, Bytes(8, 0), 16), props, audio}), 0, 0},
      {"size beyond the header", Header({props, Object(kHeaderExtension, {}, 5000), audio}), 777, 0},
      {"64-bit size", Header({props, huge, audio}), 777, 0},
      {"data object inside", Header({Object(kData, Bytes(26, 0)), props, audio}), 0, 0},
      {"header size stops the walk", Header({props, audio}, 30 + 104), 777, 0},
      {"header smaller than its fields", Header({props, audio}, 16), 0, 0},
      {"header larger than the bytes", Header({props, audio}, 100000), 777, 1},
      {"stream object too short", Header({props, shortAudio, audio}), 777, 1},
      {"header cut in an object", Bytes(whole.begin(), whole.end() - 1), 777, 0},
  };
  for (const Case& c : cases) {
    const Result r = Describe(c.file);
    EXPECT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(r.mi.containerSize, c.containerSize) << c.what;
    EXPECT_EQ(r.mi.audioStreamCount, c.audioStreams) << c.what;
  }

  Bytes notAsf = TypicalFile();
  notAsf[15] ^= 1;
  const Result bad = Describe(notAsf);
  EXPECT_EQ(bad.rc, -1);
  EXPECT_EQ(bad.mi.headerSize, 0u);
  EXPECT_EQ(Describe(Bytes(notAsf.begin(), notAsf.begin() + 15)).rc, -1);
}

// Every prefix and many damaged copies of a full header are described
// without a read past the bytes (the sanitizer build checks that).
TEST(Asf, SurvivesTruncationAndDamage) {
  const Bytes file = TypicalFile();
  for (std::size_t n = 0; n <= file.size(); ++n) {
    const Result r = Describe(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(r.rc, n >= 16 ? 0 : -1) << n;
    EXPECT_LE(r.mi.audioStreamCount, 1) << n;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    Bytes damaged = file;
    for (int k = 0; k < 4; ++k) damaged[16 + rng() % (damaged.size() - 16)] = static_cast<uint8_t>(rng());
    const Result r = Describe(damaged);
    EXPECT_EQ(r.mi.videoCodecName[39], 0);
    EXPECT_EQ(r.mi.videoFourcc[4], 0);
  }
}

class AsfFile : public testutil::ReaderFileTest {};

// Anything but the Header Object keeps the default text.
TEST_F(AsfFile, OtherDataKeepsTheDefaultText) {
  testutil::WriteFile(dir_.File("other.wmv"), std::string("0&\xb2u not a header object at all"));
  EXPECT_EQ(analysis::ReadAsf(dir_.File("other.wmv")), -1);
  EXPECT_STREQ(texts::LastErrorText, "default");
}

// Only the first 16384 bytes are read: a header reaching beyond them is
// walked as far as they go.
TEST_F(AsfFile, ReadsOnlyTheFirst16KiB) {
  const std::string name = dir_.File("big.wmv");
  testutil::WriteFile(name, Header({FileProperties(999, 1, 10000000, 8000), Object(kHeaderExtension, Bytes(16300, 0)),
                                    AudioStream(1, 0x161, 1, 8000, 1000)}));
  ASSERT_EQ(analysis::ReadAsf(name), 0);
  EXPECT_EQ(mi_.containerSize, 999u);
  EXPECT_EQ(mi_.headerSize, 30u + 104 + 16324 + AudioStream(1, 0x161, 1, 8000, 1000).size());
  EXPECT_EQ(mi_.audioStreamCount, 0);
}

// Files made by ffmpeg (which writes no bit-rate object: the video rate is
// the maximum bit rate less the audio's).
TEST_F(AsfFile, DescribesFilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ";
  const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
  struct Case {
    const char* name;
    std::string args;
    const char* fourcc;
    const char* videoName;
    uint16_t formatTag;
    uint32_t audioByteRate;
    uint32_t videoByteRate;
  } cases[] = {
      {"wmv2-wmav2.wmv", video + audio + "-shortest -c:v wmv2 -b:v 400k -c:a wmav2 -ac 2 -b:a 128k", "WMV2", "wmv2",
       0x0161, 16000, 50000},
      {"wmv1-wmav1.asf", video + audio + "-shortest -c:v wmv1 -b:v 300k -c:a wmav1 -ac 2 -b:a 64k", "WMV1", "wmv1",
       0x0160, 8000, 37500},
      {"wmav2.wma", audio + "-c:a wmav2 -ac 2 -b:a 64k", "", "", 0x0161, 8000, 0},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    mi_ = MediaInfo{};
    ASSERT_EQ(analysis::ReadAsf(path), 0) << c.name;
    const Bytes bytes = testutil::ReadFile(path);
    const analysis::ByteView view(bytes.data(), bytes.size());
    EXPECT_EQ(mi_.headerSize, view.U32LE(16)) << c.name;
    EXPECT_EQ(mi_.containerSize, bytes.size()) << c.name;
    EXPECT_EQ(mi_.frameCount, view.U32LE(mi_.headerSize + 40)) << c.name;  // the Data Object's packet count
    EXPECT_EQ(mi_.fileDuration, 2u) << c.name;
    EXPECT_EQ(GetText(mi_.videoFourcc), c.fourcc) << c.name;
    EXPECT_EQ(GetText(mi_.videoCodecName), c.videoName) << c.name;
    EXPECT_EQ(mi_.width, c.fourcc[0] ? 320 : 0) << c.name;
    EXPECT_EQ(mi_.height, c.fourcc[0] ? 240 : 0) << c.name;
    EXPECT_EQ(mi_.videoByteRate, c.videoByteRate) << c.name;
    ASSERT_EQ(mi_.audioStreamCount, 1) << c.name;
    const analysis::AudioTrackInfo& a = mi_.audio[0];
    EXPECT_EQ(a.formatTag, c.formatTag) << c.name;
    EXPECT_EQ(a.channels, 2) << c.name;
    EXPECT_EQ(a.sampleRate, 44100u) << c.name;
    EXPECT_EQ(a.byteRate, c.audioByteRate) << c.name;
    EXPECT_NE(GetText(a.codecName), "") << c.name;

    // Truncated copies at many lengths.
    for (std::size_t n = 0; n < 1200 && n <= bytes.size(); n += 5)
      Describe(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}
