/*
 * Builds RealMedia files byte by byte in memory, runs them through the reader and compares the
 * filled record with values worked out from the bytes. Small writers append big-endian fields to a
 * buffer, Chunk wraps a body in a tag and a size, and Join strings chunks into a file. Describe
 * then hands those bytes to DescribeRealMedia with a zeroed record, so a field the reader did not
 * touch compares as 0. The fixture tests go through ReadRealMedia and a file on disk instead, and
 * read the results from mi_. Expected header sizes come from DataOffset or from 884, the value the
 * record holds when no "DATA" chunk was reached.
 */
#include "analysis/realmedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/testutil.h"

using analysis::DescribeRealMedia;
using analysis::MediaInfo;
using platform::GetText;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the low 16 bits of v and drops the rest, high byte first: 0x1234 is appended as 0x12,
// 0x34.
void Be16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
// Writes a big-endian 16-bit value at off, growing b as needed.
void Be16At(Bytes& b, std::size_t off, uint32_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<uint8_t>(v >> 8);
  b[off + 1] = static_cast<uint8_t>(v);
}
void TextAt(Bytes& b, std::size_t off, const std::string& s) {
  if (b.size() < off + s.size()) b.resize(off + s.size());
  std::memcpy(b.data() + off, s.data(), s.size());
}

// A chunk; size overrides the declared size when given.
Bytes Chunk(const char* tag, const Bytes& body, int64_t size = -1) {
  Bytes b;
  Text(b, std::string(tag, 4));
  // The declared size counts the 8 bytes of tag and size as well as the body, so an empty body
  // gives 8. The parameter is a signed 64-bit number so that -1 can mean "work it out" while 0 and
  // 0xFFFFFFFF both remain usable as deliberately bad sizes.
  Be32(b, size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(8 + body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// 8 bytes of chunk header and a 10-byte body make 18 bytes, so the first chunk after it starts at
// offset 18. The header count stays 4 however many chunks a fixture adds, and the test with 300
// streams expects the reader to go on past it.
Bytes FileHeader() {
  Bytes body;
  Be16(body, 0);  // object version
  Be32(body, 0);  // file version
  Be32(body, 4);  // number of headers
  return Chunk(".RMF", body);
}

// The body is 42 bytes, all zero but for the version and the duration in milliseconds at body
// offset 22. With its header the chunk takes 50 bytes. A version other than 0 makes the reader
// pass over the chunk without taking the duration.
Bytes Prop(uint32_t durationMs, uint16_t version = 0) {
  Bytes body(42, 0);
  Be16At(body, 0, version);
  body[22] = static_cast<uint8_t>(durationMs >> 24);
  body[23] = static_cast<uint8_t>(durationMs >> 16);
  body[24] = static_cast<uint8_t>(durationMs >> 8);
  body[25] = static_cast<uint8_t>(durationMs);
  return Chunk("PROP", body);
}

// The fixed fields take 32 bytes, so the name length sits at body offset 32 and the name at 33.
// What follows moves with the name and MIME type, and the damage tests below compute their offsets
// from this layout. Both lengths are written as one byte, so neither string may be longer than
// 255.
Bytes Mdpr(const std::string& name, const std::string& mime, uint32_t bitRate, uint32_t durationMs,
           const Bytes& typeData) {
  Bytes body;
  Be16(body, 0);  // object version
  Be16(body, 0);  // stream number
  // The maximum differs from the average rate, so a reader that took the wrong field would be
  // caught: 801000 / 8 gives 100125 bytes per second where the tests expect 100000.
  Be32(body, bitRate + 1000);  // maximum bit rate
  Be32(body, bitRate);
  Be32(body, 1000);  // maximum packet size
  Be32(body, 500);   // average packet size
  Be32(body, 0);     // start time
  Be32(body, 0);     // preroll
  Be32(body, durationMs);
  body.push_back(static_cast<uint8_t>(name.size()));
  Text(body, name);
  body.push_back(static_cast<uint8_t>(mime.size()));
  Text(body, mime);
  Be32(body, static_cast<uint32_t>(typeData.size()));
  body.insert(body.end(), typeData.begin(), typeData.end());
  return Chunk("MDPR", body);
}

// RealAudio headers; offsets below are counted from the signature at 8.
Bytes RealAudio4(uint16_t sampleRate, uint16_t channels, uint16_t flavor, const std::string& interleaver,
                 const std::string& codec) {
  // Eight bytes precede the signature, and the fixed part ends 48 bytes after its start. From
  // there the interleaver and the codec are strings with a length byte each, so the codec's
  // position depends on the interleaver's length. The three zero bytes at the end matter to the
  // test that finds the codec length by counting back from the end.
  Bytes t;
  Text(t, ".ra\xfd");
  Be16(t, 4);
  Be16(t, 0);
  Text(t, ".ra4");
  t.resize(8 + 48, 0);
  Be16At(t, 8 + 14, flavor);
  Be16At(t, 8 + 40, sampleRate);
  Be16At(t, 8 + 44, 16);  // sample size
  Be16At(t, 8 + 46, channels);
  t.push_back(static_cast<uint8_t>(interleaver.size()));
  Text(t, interleaver);
  t.push_back(static_cast<uint8_t>(codec.size()));
  Text(t, codec);
  t.resize(t.size() + 3, 0);
  return t;
}

Bytes RealAudio5(uint16_t sampleRate, uint16_t channels, uint16_t flavor, const std::string& codec,
                 const char* signature = ".ra5") {
  // Unlike version 4, the codec stands at a fixed offset, 58 bytes after the signature, with no
  // length byte before it. The signature can be replaced while the layout stays the same, which is
  // how an unknown version is imitated.
  Bytes t;
  Text(t, ".ra\xfd");
  Be16(t, 5);
  Be16(t, 0);
  Text(t, signature);
  t.resize(8 + 70, 0);
  Be16At(t, 8 + 14, flavor);
  Be16At(t, 8 + 42, sampleRate);  // 16.16 fixed point: the whole part
  Be16At(t, 8 + 46, sampleRate);
  Be16At(t, 8 + 50, 16);
  Be16At(t, 8 + 52, channels);
  TextAt(t, 8 + 54, "genr");
  TextAt(t, 8 + 58, codec);
  return t;
}

Bytes RealVideo(const std::string& fourcc, uint16_t width, uint16_t height, uint16_t fps) {
  Bytes t;
  // The first field is the size of the whole block, itself included, so it has to agree with the
  // final resize to 34. The fields written here end at 26 and zeros fill the rest.
  Be32(t, 34);
  Text(t, "VIDO");
  Text(t, fourcc);
  Be16(t, width);
  Be16(t, height);
  Be16(t, 12);  // bits per pixel
  Be16(t, 0);
  Be16(t, 0);
  Be16(t, fps);  // 16.16 fixed point: the whole part
  Be16(t, 0);
  t.resize(34, 0);
  return t;
}

// Declares 100000 bytes but holds 18, as if the packets had been left out. The reader therefore
// has to stop at the tag before it checks the size against the data, or each fixture ending in
// this chunk would count as damaged.
Bytes DataChunk() {
  Bytes body(10, 0);
  return Chunk("DATA", body, 100000);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The return code and the report are dropped, so a failure shows up here only through what is or
// is not in the record.
MediaInfo Describe(const Bytes& bytes) {
  MediaInfo mi{};
  analysis::ReaderReport report;
  DescribeRealMedia(analysis::MemorySource(bytes), mi, report);
  return mi;
}

// A full header: video 25 fps RV40 at 800 kbit/s, RealAudio 8 (cook) at 64 kbit/s.
Bytes TypicalFile() {
  return Join({FileHeader(), Prop(5400000),
               Mdpr("Video Stream", "video/x-pn-realvideo", 800000, 5400000, RealVideo("RV40", 640, 480, 25)),
               Mdpr("Audio Stream", "audio/x-pn-realaudio", 64000, 5400000, RealAudio5(44100, 2, 7, "cook")),
               Chunk("CONT", Bytes(20, 'x')), DataChunk()});
}

// Position of the "DATA" chunk in a fixture.
std::size_t DataOffset(const Bytes& b) {
  // Finds the first "DATA" anywhere in the bytes, not just at a chunk boundary, so fixture names
  // and payloads must not contain that word. Without a match it returns npos, so callers use it on
  // files that have the chunk.
  const std::string s(b.begin(), b.end());
  return s.find("DATA");
}

}  // namespace

TEST(RealMedia, DescribesFilePropertiesAndStreams) {
  const Bytes file = TypicalFile();
  const MediaInfo mi = Describe(file);
  EXPECT_EQ(mi.headerSize, DataOffset(file));
  EXPECT_EQ(mi.fileDuration, 5400u);

  EXPECT_EQ(GetText(mi.videoFourcc), "RV40");
  EXPECT_EQ(mi.width, 640);
  EXPECT_EQ(mi.height, 480);
  // Frame rates are held in thousandths: 25 fps is 25000.
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.videoByteRate, 100000u);
  EXPECT_EQ(mi.videoDuration, 5400u);
  // Byte rate times whole seconds: 800000 / 8 = 100000, times 5400 is 540000000. The chunk itself
  // carries no stream size.
  EXPECT_EQ(mi.videoSize, 540000000u);
  EXPECT_EQ(mi.videoSupported, analysis::kDecodable);

  ASSERT_EQ(mi.audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi.audio[0];
  // The label is made of the signature, the codec and the flavor. The signature ".ra5" is worded
  // as "RealAudio 8", while others appear as they stand, as the layout test below shows.
  EXPECT_EQ(GetText(a.codecName), "RealAudio 8,cook-7");
  EXPECT_EQ(a.formatTag, 0);  // RealAudio has no wave format tag
  EXPECT_EQ(a.byteRate, 8000u);
  EXPECT_EQ(a.duration, 5400u);
  EXPECT_EQ(a.sampleRate, 44100u);
  EXPECT_EQ(a.channels, 2);
  // Length in samples: 44100 per second times 5400 seconds.
  EXPECT_EQ(a.lengthUnits, 238140000u);
  EXPECT_EQ(a.supported, analysis::kDecodable);
}

// Version 4 headers have their own layout; every other signature is read at
// the version 5 offsets.
TEST(RealMedia, ReadsEachRealAudioHeaderLayout) {
  // The interleavers of 4, 10 and 0 characters move the codec in the version 4 header, so a fixed
  // codec offset would fail. Flavor 300 does not fit in a byte and shows that both bytes are read.
  // Each stream lasts 10000 ms, hence the length of ten times the sample rate.
  struct Case {
    const char* what;
    Bytes header;
    const char* label;
    uint32_t sampleRate;
    uint8_t channels;
  } cases[] = {
      {".ra4 (AC-3)", RealAudio4(44100, 2, 2, "Int4", "dnet"), ".ra4,dnet-2", 44100, 2},
      {".ra4 (RealAudio 1)", RealAudio4(8000, 1, 3, "Int0", "lpcJ"), ".ra4,lpcJ-3", 8000, 1},
      {".ra4 long interleaver", RealAudio4(22050, 1, 11, "interleave", "28_8"), ".ra4,28_8-11", 22050, 1},
      {".ra4 no interleaver", RealAudio4(11025, 2, 0, "", "dnet"), ".ra4,dnet-0", 11025, 2},
      {".ra5", RealAudio5(48000, 2, 300, "sipr"), "RealAudio 8,sipr-300", 48000, 2},
      {"other signature", RealAudio5(32000, 1, 1, "atrc", ".ra9"), ".ra9,atrc-1", 32000, 1},
  };
  for (const Case& c : cases) {
    const MediaInfo mi = Describe(Join({FileHeader(), Mdpr("Audio Stream", "", 64000, 10000, c.header), DataChunk()}));
    ASSERT_EQ(mi.audioStreamCount, 1) << c.what;
    EXPECT_EQ(GetText(mi.audio[0].codecName), c.label) << c.what;
    EXPECT_EQ(mi.audio[0].sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ(mi.audio[0].channels, c.channels) << c.what;
    EXPECT_EQ(mi.audio[0].lengthUnits, c.sampleRate * 10) << c.what;
  }
}

// Streams are known by a name beginning "Audio" or "Video", or else by the
// RealAudio or RealVideo MIME type.
TEST(RealMedia, RecognisesStreamsByNameOrMimeType) {
  // The name is compared by its beginning and with case, so "audio stream" and "Aud" are not
  // recognised. The MIME type has to match as a whole: the "-encrypted" variant starts with the
  // known type and is still ignored.
  struct Case {
    const char* name;
    const char* mime;
    int audio;
    bool video;
  } cases[] = {
      {"Audio Stream", "audio/x-pn-realaudio", 1, false},
      {"Audio", "", 1, false},
      {"Video", "", 0, true},
      {"The Audio Stream", "audio/x-pn-realaudio", 1, false},
      {"The Video Stream", "video/x-pn-realvideo", 0, true},
      {"Audio", "video/x-pn-realvideo", 1, false},  // the name decides first
      {"The Audio Stream", "audio/x-pn-realaudio-encrypted", 0, false},
      {"audio stream", "", 0, false},
      {"Aud", "", 0, false},
      {"", "logical-fileinfo", 0, false},
  };
  for (const Case& c : cases) {
    const Bytes typeData = c.video ? RealVideo("RV20", 320, 240, 15) : RealAudio4(44100, 2, 2, "Int4", "dnet");
    const MediaInfo mi = Describe(Join({FileHeader(), Mdpr(c.name, c.mime, 96000, 3000, typeData), DataChunk()}));
    EXPECT_EQ(mi.audioStreamCount, c.audio) << c.name << " / " << c.mime;
    EXPECT_EQ(GetText(mi.videoFourcc), c.video ? "RV20" : "") << c.name << " / " << c.mime;
    EXPECT_EQ(mi.audio[0].sampleRate, c.audio ? 44100u : 0u) << c.name << " / " << c.mime;
  }
}

TEST(RealMedia, CountsEveryAudioStreamButFillsThreeTracks) {
  Bytes file = FileHeader();
  const uint16_t rates[] = {8000, 11025, 22050, 44100};
  for (uint16_t rate : rates) {
    const Bytes s = Mdpr("Audio", "", rate * 2u, 4000, RealAudio4(rate, 1, 1, "Int4", "dnet"));
    file.insert(file.end(), s.begin(), s.end());
  }
  const MediaInfo mi = Describe(file);
  EXPECT_EQ(mi.audioStreamCount, 4);
  EXPECT_EQ(mi.audio[0].sampleRate, 8000u);
  EXPECT_EQ(mi.audio[2].sampleRate, 22050u);
  // The bit rate is 22050 * 2 = 44100, and 44100 / 8 = 5512.5 is rounded down.
  EXPECT_EQ(mi.audio[2].byteRate, 5512u);
  EXPECT_EQ(mi.headerSize, 884u);  // no "DATA" chunk

  // The 8-bit count stops at 255 rather than wrapping onto the first track.
  Bytes many = FileHeader();
  // The first three streams fill the tracks. The others have empty type-specific data, which keeps
  // the file small, and they are still counted.
  for (int i = 0; i < 300; ++i) {
    const Bytes s = Mdpr("Audio", "", 1000, 1000, i < 3 ? RealAudio4(8000, 1, 1, "", "lpcJ") : Bytes());
    many.insert(many.end(), s.begin(), s.end());
  }
  // If the fixture outgrew the read size, the reader would miss the last streams and the count
  // could stop for the wrong reason. Here it takes 18 + 3 * 116 + 297 * 51 = 15513 bytes.
  ASSERT_LE(many.size(), analysis::kRealMediaReadSize);
  const MediaInfo m2 = Describe(many);
  EXPECT_EQ(m2.audioStreamCount, 255);
  EXPECT_EQ(m2.audio[0].sampleRate, 8000u);
  EXPECT_EQ(GetText(m2.audio[0].codecName), ".ra4,lpcJ-1");
}

TEST(RealMedia, LaterVideoStreamOverwritesEarlier) {
  const MediaInfo mi = Describe(Join({FileHeader(), Mdpr("Video 1", "", 80000, 1000, RealVideo("RV10", 176, 144, 10)),
                                      Mdpr("Video 2", "", 400000, 2000, RealVideo("RV30", 352, 288, 30)), DataChunk()}));
  EXPECT_EQ(GetText(mi.videoFourcc), "RV30");
  EXPECT_EQ(mi.width, 352);
  EXPECT_EQ(mi.frameRate, 30000u);
  // Taken wholly from the second stream: 400000 / 8 = 50000 bytes per second for 2 seconds.
  // Nothing is added up over the two.
  EXPECT_EQ(mi.videoSize, 100000u);
}

// Where the walk ends and what it has gathered by then.
TEST(RealMedia, WalkEndsAtBadOrTruncatedChunks) {
  const Bytes audio = Mdpr("Audio", "", 64000, 2000, RealAudio4(44100, 2, 2, "Int4", "dnet"));
  Bytes nameTooLong = audio;
  nameTooLong[8 + 32] = 250;  // stream name length beyond the chunk
  Bytes typeDataShort = Mdpr("Audio", "", 64000, 2000, RealAudio4(44100, 2, 2, "Int4", "dnet"));
  // Name length, five letters of "Audio" and an empty MIME type put the 4-byte data length at body
  // offset 39. This is its lowest byte, at 42.
  typeDataShort[8 + 33 + 5 + 1 + 3] = 20;  // type-specific data says 20 bytes: header cut
  const Bytes prop = Prop(7000);
  Bytes codecTooLong = audio;
  // Counting back from the end, three zero bytes and the four letters of the codec follow its
  // length byte.
  codecTooLong[codecTooLong.size() - 8] = 200;  // codec name length beyond the data
  // A header size of 0 in a row means "where DATA is"; 884 means the walk ended earlier. What was
  // gathered before the bad chunk stays, as in "name too long", which keeps the 7 seconds. In
  // "size into the next chunk" the step of 20 instead of 12 lands in the zeros of the PROP body,
  // which read as a chunk of size 0. The last row needs no more than the four letters of the tag.
  struct Case {
    const char* what;
    Bytes file;
    uint32_t headerSize;
    uint32_t fileDuration;
    int audioStreams;
  } cases[] = {
      {"complete", Join({FileHeader(), Prop(7000), audio, DataChunk()}), 0, 7, 1},
      {"size 0", Join({FileHeader(), Chunk("CONT", {}, 0), Prop(7000), DataChunk()}), 884, 0, 0},
      {"size 7", Join({FileHeader(), Chunk("CONT", {}, 7), Prop(7000), DataChunk()}), 884, 0, 0},
      {"size beyond the data", Join({FileHeader(), Chunk("CONT", {}, 0xFFFFFFFF), Prop(7000), DataChunk()}), 884, 0, 0},
      {"size into the next chunk", Join({FileHeader(), Chunk("CONT", Bytes(4, 0), 20), Prop(7000), DataChunk()}), 884,
       0, 0},
      {"PROP cut", Join({FileHeader(), Bytes(prop.begin(), prop.begin() + 20)}), 884, 0, 0},
      {"PROP version 1 skipped", Join({FileHeader(), Prop(7000, 1), audio, DataChunk()}), 0, 0, 1},
      {"name too long", Join({FileHeader(), Prop(7000), nameTooLong, DataChunk()}), 884, 7, 0},
      {"type data too short", Join({FileHeader(), typeDataShort, DataChunk()}), 884, 0, 0},
      {"codec name too long", Join({FileHeader(), codecTooLong, DataChunk()}), 884, 0, 0},
      {"header cut", Join({FileHeader(), Bytes{'P', 'R', 'O', 'P', 0, 0}}), 884, 0, 0},
      {"DATA tag alone", Join({FileHeader(), Bytes{'D', 'A', 'T', 'A'}}), 18, 0, 0},
  };
  for (const Case& c : cases) {
    const MediaInfo mi = Describe(c.file);
    const uint32_t headerSize = c.headerSize ? c.headerSize : static_cast<uint32_t>(DataOffset(c.file));
    EXPECT_EQ(mi.headerSize, headerSize) << c.what;
    EXPECT_EQ(mi.fileDuration, c.fileDuration) << c.what;
    EXPECT_EQ(mi.audioStreamCount, c.audioStreams) << c.what;
  }
}

// Every prefix and many damaged copies of a full header are described
// without a read past the bytes (the sanitizer build checks that).
TEST(RealMedia, SurvivesTruncationAndDamage) {
  const Bytes file = TypicalFile();
  const std::size_t data = DataOffset(file);
  for (std::size_t n = 0; n <= file.size(); ++n) {
    const MediaInfo mi = Describe(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    // Nothing to read is a failure that leaves the record as it was.
    EXPECT_EQ(mi.headerSize, n == 0 ? 0u : n >= data + 4 ? data : 884u) << n;
    EXPECT_LE(mi.audioStreamCount, 1) << n;
  }
  // The fixed seed makes a failing copy come back on each run. The damage can hit tags, sizes and
  // string lengths alike, so only what must hold for any input is checked: index 39 of both codec
  // names is still 0.
  std::mt19937 rng(6);
  for (int i = 0; i < 3000; ++i) {
    Bytes damaged = file;
    for (int k = 0; k < 4; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
    const MediaInfo mi = Describe(damaged);
    EXPECT_EQ(mi.videoCodecName[39], 0);
    EXPECT_EQ(mi.audio[0].codecName[39], 0);
  }
}

class RealMediaFile : public testutil::ReaderFileTest {};

// Only the first 16384 bytes are read: a "DATA" chunk beyond them is not seen.
TEST_F(RealMediaFile, ReadsOnlyTheFirst16KiB) {
  const Bytes head = Join({FileHeader(), Prop(9000)});
  for (std::size_t pad : {std::size_t{16000}, std::size_t{17000}}) {
    // The 8 bytes of chunk header are taken off the filler, so "DATA" starts exactly at pad. With
    // 17000 the filler's declared size runs past the 16384 bytes read, and the walk ends there.
    const Bytes file = Join({head, Chunk("CONT", Bytes(pad - head.size() - 8, 'c')), DataChunk()});
    const std::string name = dir_.File("pad.rm");
    testutil::WriteFile(name, file);
    // The record is cleared before each file, so values from the previous one cannot satisfy the
    // checks.
    mi_ = MediaInfo{};
    ASSERT_EQ(analysis::ReadRealMedia(name), 0);
    EXPECT_EQ(mi_.headerSize, pad < analysis::kRealMediaReadSize ? pad : 884u) << pad;
    EXPECT_EQ(mi_.fileDuration, 9u);
  }
}

// Files made by ffmpeg: RealVideo with AC-3 ("dnet", version 4 header) or
// RealAudio 1 ("lpcJ"), streams named "The Video Stream" and "The Audio Stream".
TEST_F(RealMediaFile, DescribesFilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not available";
  const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ";
  // The byte rates follow from the encoder arguments: 300k / 8 = 37500, 200k / 8 = 25000 and 128k
  // / 8 = 16000. The label is checked up to the hyphen, which leaves the flavor number open.
  struct Case {
    const char* name;
    std::string args;
    const char* fourcc;
    uint32_t videoByteRate;
    const char* labelPrefix;
    uint32_t sampleRate;
    uint8_t channels;
    uint32_t audioByteRate;
  } cases[] = {
      {"rv10-ac3.rm",
       video + "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -shortest "
               "-c:v rv10 -b:v 300k -c:a ac3 -ac 2 -b:a 128k",
       "RV10", 37500, ".ra4,dnet-", 44100, 2, 16000},
      {"rv20-real144.rm",
       video + "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -shortest "
               "-c:v rv20 -b:v 200k -c:a real_144 -ac 1",
       "RV20", 25000, ".ra4,lpcJ-", 8000, 1, 1000},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    mi_ = MediaInfo{};
    ASSERT_EQ(analysis::ReadRealMedia(path), 0) << c.name;
    // The file is read back to find where "DATA" really starts, and the same bytes are then cut at
    // every seventh length below 1200. Those calls have no expectations of their own; they
    // exercise the reader's bounds on real headers.
    const Bytes bytes = testutil::ReadFile(path);
    EXPECT_EQ(mi_.headerSize, DataOffset(bytes)) << c.name;
    EXPECT_EQ(mi_.fileDuration, 2u) << c.name;
    EXPECT_EQ(GetText(mi_.videoFourcc), c.fourcc) << c.name;
    EXPECT_EQ(mi_.width, 320) << c.name;
    EXPECT_EQ(mi_.height, 240) << c.name;
    EXPECT_EQ(mi_.frameRate, 25000u) << c.name;
    EXPECT_EQ(mi_.videoByteRate, c.videoByteRate) << c.name;
    EXPECT_EQ(mi_.videoDuration, 2u) << c.name;
    EXPECT_EQ(mi_.videoSupported, analysis::kDecodable) << c.name;
    ASSERT_EQ(mi_.audioStreamCount, 1) << c.name;
    const analysis::AudioTrackInfo& a = mi_.audio[0];
    EXPECT_TRUE(GetText(a.codecName).starts_with(c.labelPrefix)) << c.name << ": " << GetText(a.codecName);
    EXPECT_EQ(a.sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(a.channels, c.channels) << c.name;
    EXPECT_EQ(a.byteRate, c.audioByteRate) << c.name;
    EXPECT_EQ(a.lengthUnits, a.sampleRate * a.duration) << c.name;

    // Truncated copies at many lengths.
    for (std::size_t n = 0; n < 1200 && n <= bytes.size(); n += 7)
      Describe(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}
