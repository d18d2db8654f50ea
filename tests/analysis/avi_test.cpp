#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/testutil.h"

namespace {

using namespace texts;
using analysis::MediaInfo;
using Bytes = std::vector<uint8_t>;
using testutil::PutTag;
using testutil::PutU16;
using testutil::PutU32;

// ---- Fixture builders -------------------------------------------------------

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// A chunk with its pad byte when the body is odd.
Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes b;
  PutTag(b, tag);
  PutU32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// A chunk header that declares size whatever follows.
Bytes ChunkHeader(const char* tag, uint32_t size) {
  Bytes b;
  PutTag(b, tag);
  PutU32(b, size);
  return b;
}

Bytes List(const char* type, const Bytes& body) {
  Bytes b;
  PutTag(b, "LIST");
  PutU32(b, static_cast<uint32_t>(body.size() + 4));
  PutTag(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

uint32_t Code(const char* c) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

// The 56-byte AVISTREAMHEADER.
Bytes Strh(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length) {
  Bytes b;
  PutTag(b, type);
  PutTag(b, handler);
  PutU32(b, 0);  // dwFlags
  PutU32(b, 0);  // wPriority, wLanguage
  PutU32(b, 0);  // dwInitialFrames
  PutU32(b, scale);
  PutU32(b, rate);
  PutU32(b, 0);  // dwStart
  PutU32(b, length);
  PutU32(b, 0);  // dwSuggestedBufferSize
  PutU32(b, 0xFFFFFFFF);  // dwQuality
  PutU32(b, 0);  // dwSampleSize
  PutU32(b, 0);  // rcFrame
  PutU32(b, 0);
  return b;
}

// The 40-byte BITMAPINFOHEADER.
Bytes Bitmap(int32_t width, int32_t height, uint32_t compression) {
  Bytes b;
  PutU32(b, 40);
  PutU32(b, static_cast<uint32_t>(width));
  PutU32(b, static_cast<uint32_t>(height));
  PutU16(b, 1);
  PutU16(b, 24);
  PutU32(b, compression);
  b.resize(40, 0);
  return b;
}

// The 18-byte WAVEFORMATEX (cbSize 0).
Bytes Wave(uint16_t tag, uint16_t channels, uint32_t sampleRate, uint32_t byteRate) {
  Bytes b;
  PutU16(b, tag);
  PutU16(b, channels);
  PutU32(b, sampleRate);
  PutU32(b, byteRate);
  PutU16(b, 4);   // nBlockAlign
  PutU16(b, 16);  // wBitsPerSample
  PutU16(b, 0);   // cbSize
  return b;
}

Bytes Strl(const Bytes& strh, const Bytes& strf, const Bytes& extra = {}) {
  return List("strl", Cat({Chunk("strh", strh), Chunk("strf", strf), extra}));
}

Bytes VideoStrl(const char* handler = "XVID", uint32_t compression = Code("XVID"), int32_t w = 640,
                int32_t h = 480, uint32_t scale = 1, uint32_t rate = 25, uint32_t length = 250) {
  return Strl(Strh("vids", handler, scale, rate, length), Bitmap(w, h, compression));
}

Bytes AudioStrl(uint16_t tag = 0x55, uint32_t sampleRate = 44100, uint32_t byteRate = 16000,
                uint32_t scale = 1152, uint32_t rate = 44100, uint32_t length = 383, uint16_t channels = 2) {
  // Two bytes of extra format data keep the chunks on a four-byte grid.
  Bytes format = Wave(tag, channels, sampleRate, byteRate);
  format[16] = 2;
  format.resize(20, 0);
  return Strl(Strh("auds", "\0\0\0\0", scale, rate, length), format);
}

// RIFF "AVI " with the header list, what follows it and a "movi" list; the
// movi body is padded so that the file has at least minSize bytes.
Bytes Avi(const Bytes& strls, const Bytes& afterHdrl = {}, std::size_t minSize = 600) {
  const Bytes head = Cat({List("hdrl", Cat({Chunk("avih", Zeros(56)), strls})), afterHdrl});
  const std::size_t used = 12 + head.size() + 12;
  const std::size_t pad = minSize > used ? (minSize - used + 3) / 4 * 4 : 0;
  const Bytes body = Cat({head, List("movi", Zeros(pad))});
  Bytes b;
  PutTag(b, "RIFF");
  PutU32(b, static_cast<uint32_t>(body.size() + 4));
  PutTag(b, "AVI ");
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

void SetU32(Bytes& b, std::size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::size_t Find(const Bytes& b, const char* tag, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= b.size(); ++i)
    if (std::memcmp(b.data() + i, tag, 4) == 0) return i;
  return std::string::npos;
}

std::string Fourcc(const MediaInfo& mi) { return std::string(platform::GetText(mi.videoFourcc)); }

// ---- Test fixture -----------------------------------------------------------
// The record is packed: its fields are read as values (`+field`), since the
// assertion macros bind their arguments to references.

class AviReader : public testutil::ReaderFileTest {
 protected:
  void SetUp() override {
    ReaderFileTest::SetUp();
    LangStrings[8] = "The file is too short.";
    LangStrings[9] = "The file %s is truncated.";
    LangStrings[10] = "Not an AVI file.";
    LangStrings[11] = "No stream header found.";
  }

  int Read(const Bytes& bytes, const std::string& name = "clip.avi") { return analysis::ReadAvi(Write(bytes, name)); }

  MediaInfo& mi() { return mi_; }
};

// ---- Results and their texts ------------------------------------------------

TEST_F(AviReader, FailuresGiveTheirResultAndText) {
  const Bytes good = Avi(VideoStrl());
  Bytes notAvi = good;
  std::memcpy(notAvi.data() + 8, "AVIX", 4);
  Bytes midiFirst = Avi(Cat({Strl(Strh("mids", "\0\0\0\0", 1, 1, 1), Zeros(8)), VideoStrl()}));
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    std::string text;
  } cases[] = {
      {"511 bytes", Bytes(good.begin(), good.begin() + 511), -2, LangStrings[8]},
      {"form type not AVI", notAvi, -4, LangStrings[10]},
      {"no stream header", Avi({}), -5, LangStrings[11]},
      {"first stream is MIDI", midiFirst, -3, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texts::SetLastErrorText("default");
    EXPECT_EQ(Read(c.bytes), c.result);
    EXPECT_EQ(std::string(texts::LastErrorText), c.text);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(AviReader, FileOf512BytesIsScanned) {
  const Bytes b = Avi(VideoStrl(), {}, 512);
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(Fourcc(mi()), "XVID");
  EXPECT_EQ(+mi().containerSize, 512u);
  EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
}

// ---- Truncation notice ------------------------------------------------------

TEST_F(AviReader, RiffSizeBeyondTheFileGivesOneNotice) {
  Bytes b = Avi(VideoStrl());
  SetU32(b, 4, 100000);
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().containerSize, 100008u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], analysis::FormatText(LangStrings[9], {path_}));
  EXPECT_EQ(Fourcc(mi()), "XVID");  // the analysis goes on
}

TEST_F(AviReader, TruncationNoticeIsSuppressed) {
  Bytes b = Avi(VideoStrl());
  SetU32(b, 4, 100000);
  for (const char* name : {"clip.avi.hdr", "x.head.avi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(b, name), 0);
  }
  analysis::SilentMode = true;
  EXPECT_EQ(Read(b), 0);
  EXPECT_TRUE(messages_.empty());
  // A RIFF size equal to the file's is no truncation.
  analysis::SilentMode = false;
  EXPECT_EQ(Read(Avi(VideoStrl())), 0);
  EXPECT_TRUE(messages_.empty());
}

// containerSize wraps at 32 bits, but the comparison with the file size does
// not: a RIFF size near 4 GiB in a small file is a truncation.
TEST_F(AviReader, WrappingRiffSizeStillGivesTheNotice) {
  Bytes b = Avi(VideoStrl());
  SetU32(b, 4, 0xFFFFFFFC);
  mi().fileSize = static_cast<uint32_t>(b.size());
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().containerSize, 4u);
  EXPECT_EQ(messages_.size(), 1u);
}

// A 5 GiB file whose first RIFF holds 2 GiB is not truncated, although the low
// 32 bits of its size (1 GiB) are smaller than the RIFF size + 8.
TEST_F(AviReader, FileOf5GiBIsNotTakenAsTruncated) {
  Bytes b = Avi(VideoStrl());
  SetU32(b, 4, (2u << 30) - 8);
  path_ = dir_.File("big.avi");
  testutil::WriteFile(path_, b);
  std::filesystem::resize_file(path_, 5ull << 30);  // sparse
  mi().fileSize = 1u << 30;
  EXPECT_EQ(analysis::ReadAvi(path_), 0);
  EXPECT_EQ(+mi().containerSize, 2u << 30);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
}

// ---- Video stream -----------------------------------------------------------

TEST_F(AviReader, VideoCodeFromCompressionOrHandler) {
  struct Case {
    const char* handler;
    uint32_t compression;
    std::string code;
  } cases[] = {
      {"divx", Code("XVID"), "XVID"},
      {"DIB ", 0, "DIB "},       // BI_RGB: the handler's code
      {"mrle", 1, "mrle"},       // BI_RLE8
      {"abcd", 0x19FFFFFE, "abcd"},
      {"abcd", 0x19FFFFFF, "\xFF\xFF\xFF\x19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Fresh();
    EXPECT_EQ(Read(Avi(VideoStrl(c.handler, c.compression, 720, -576))), 0);
    EXPECT_EQ(Fourcc(mi()), c.code);
    EXPECT_EQ(+mi().videoFourcc[4], 0);
    EXPECT_EQ(+mi().width, 720);
    EXPECT_EQ(+mi().height, -576);  // signed as stored
    EXPECT_EQ(+mi().frameCount, 250u);
  }
}

TEST_F(AviReader, FrameRateInThousandths) {
  struct Case {
    uint32_t rate, scale, frameRate;
  } cases[] = {
      {30000, 1001, 29970}, {25, 1, 25000},  {24000, 1001, 23976}, {2997, 100, 29970},
      {25, 0, 0},           {0, 1, 0},       {4000000000u, 1, static_cast<uint32_t>(4000000000000ull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale);
    Fresh();
    EXPECT_EQ(Read(Avi(VideoStrl("XVID", Code("XVID"), 640, 480, c.scale, c.rate))), 0);
    EXPECT_EQ(+mi().frameRate, c.frameRate);
  }
}

TEST_F(AviReader, DvTypeOneStreamTakesTheHandler) {
  // "iavs" with a DVINFO format: no bitmap fields are taken.
  Bytes dvinfo = Zeros(32);
  dvinfo[4] = 0x40;
  EXPECT_EQ(Read(Avi(Strl(Strh("iavs", "dvsd", 1, 25, 100), dvinfo))), 0);
  EXPECT_EQ(Fourcc(mi()), "dvsd");
  EXPECT_EQ(+mi().width, 0);
  EXPECT_EQ(+mi().height, 0);
  EXPECT_EQ(+mi().frameCount, 100u);
  EXPECT_EQ(+mi().frameRate, 25000u);
  EXPECT_EQ(+mi().audioStreamCount, 0);
  EXPECT_EQ(+mi().audio[0].formatTag, 0);
}

// ---- Audio streams ----------------------------------------------------------

TEST_F(AviReader, AudioTrackFields) {
  EXPECT_EQ(Read(Avi(Cat({VideoStrl(), AudioStrl(0x55, 48000, 24000, 1152, 48000, 12500, 0x0102)}))), 0);
  const analysis::AudioTrackInfo& a = mi().audio[0];
  EXPECT_EQ(+mi().audioStreamCount, 1);
  EXPECT_EQ(+a.formatTag, 0x55);
  EXPECT_EQ(+a.channels, 2);  // low byte of nChannels
  EXPECT_EQ(+a.sampleRate, 48000u);
  EXPECT_EQ(+a.byteRate, 24000u);
  EXPECT_EQ(+a.lengthUnits, 12500u);
  EXPECT_EQ(+a.duration, 300u);  // 12500 * 1152 / 48000
}

TEST_F(AviReader, AudioDurationIn32BitArithmetic) {
  struct Case {
    uint32_t scale, rate, length, duration;
  } cases[] = {
      {1152, 48000, 12500, 300},
      {1, 44100, 88200, 2},
      {4, 176400, 88200, 2},
      {1152, 0, 12500, 0},
      {1152, 48000, 4000000, 6521},  // 4 608 000 000 wraps to 313 032 704
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << "*" << c.scale << "/" << c.rate);
    Fresh();
    EXPECT_EQ(Read(Avi(AudioStrl(0x55, 44100, 16000, c.scale, c.rate, c.length))), 0);
    EXPECT_EQ(+mi().audio[0].duration, c.duration);
  }
}

TEST_F(AviReader, AudioTracksInTheOrderMet) {
  const Bytes b = Avi(Cat({AudioStrl(0x55, 44100), VideoStrl("DX50", Code("DX50")), AudioStrl(0x2000, 48000)}));
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().audioStreamCount, 2);
  EXPECT_EQ(+mi().audio[0].formatTag, 0x55);
  EXPECT_EQ(+mi().audio[0].sampleRate, 44100u);
  EXPECT_EQ(+mi().audio[1].formatTag, 0x2000);
  EXPECT_EQ(+mi().audio[1].sampleRate, 48000u);
  EXPECT_EQ(Fourcc(mi()), "DX50");
  EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
}

// The scan ends at the fourth stream header: a fifth is never met, a fourth
// audio stream is counted but fills no track.
TEST_F(AviReader, FiveStreamsKeepFour) {
  Bytes strls;
  for (uint16_t i = 0; i < 5; ++i) strls = Cat({strls, AudioStrl(static_cast<uint16_t>(0x50 + i), 8000u * (i + 1))});
  const Bytes b = Avi(strls);
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().audioStreamCount, 4);
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(+mi().audio[k].formatTag, static_cast<int>(0x50 + k));
    EXPECT_EQ(+mi().audio[k].sampleRate, 8000u * (k + 1));
  }
  // Stopped at the body of the fourth format chunk.
  std::size_t strf = 0;
  for (int i = 0; i < 4; ++i) strf = Find(b, "strf", strf + 1);
  EXPECT_EQ(+mi().headerSize, strf + 8);
}

TEST_F(AviReader, VideoAndFourStreamsStopBeforeTheFifth) {
  const Bytes b = Avi(Cat({VideoStrl(), AudioStrl(1), AudioStrl(2), AudioStrl(0x55), AudioStrl(0x2000)}));
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().audioStreamCount, 3);
  EXPECT_EQ(+mi().audio[2].formatTag, 0x55);
}

// ---- Tag scan ---------------------------------------------------------------

TEST_F(AviReader, JunkAndStrnAreSkippedWithTheirPadByte) {
  // A fake stream header inside JUNK is not met; odd sizes keep the grid
  // through their pad byte, so the audio stream after them is found.
  const Bytes fake = Cat({ChunkHeader("strh", 56), Strh("auds", "\0\0\0\0", 1, 1, 1), Zeros(1)});
  const Bytes strn = Chunk("strn", Bytes{'C', 'a', 'm', ' ', 'o', 'n', 'e', 0, 'x'});
  const Bytes b =
      Avi(Cat({Strl(Strh("vids", "XVID", 1, 25, 10), Bitmap(320, 240, Code("XVID")), strn), Chunk("JUNK", fake),
               AudioStrl(0x55)}));
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().audioStreamCount, 1);
  EXPECT_EQ(+mi().audio[0].formatTag, 0x55);
  EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
}

TEST_F(AviReader, MoviTwoBytesOffTheGridIsFound) {
  // A 6-byte chunk moves the grid by two.
  const Bytes b = Avi(VideoStrl(), Chunk("ABCD", Zeros(6)));
  ASSERT_EQ(Find(b, "movi") % 4, 2u);
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().headerSize, Find(b, "movi") - 2);
}

TEST_F(AviReader, JunkRunningPastTheBufferEndsTheScan) {
  struct Case {
    uint32_t size, stop;  // stop: relative to the JUNK tag
  } cases[] = {
      {20000, 20000 + 8 - 4},
      {20001, 20002 + 8 - 4},  // with its pad byte
      {0xFFFFFFFF, 4},         // 2^32 + 8 - 4 keeps its low 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Fresh();
    const Bytes b = Avi(VideoStrl(), Cat({ChunkHeader("JUNK", c.size), AudioStrl()}));
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(+mi().headerSize, Find(b, "JUNK") + c.stop);
    EXPECT_EQ(+mi().audioStreamCount, 0);
    EXPECT_EQ(Fourcc(mi()), "XVID");
  }
}

TEST_F(AviReader, StreamHeaderRunningPastTheBufferEndsTheScan) {
  Bytes b = Avi(Cat({VideoStrl("mjpg", 0), AudioStrl()}));
  const std::size_t strh = Find(b, "strh");
  SetU32(b, strh + 4, 0xFFFFFFF0);
  EXPECT_EQ(Read(b), 0);
  // The header is kept from the bytes there; its format lies outside.
  EXPECT_EQ(Fourcc(mi()), "mjpg");
  EXPECT_EQ(+mi().width, 0);
  EXPECT_EQ(+mi().frameRate, 25000u);
  EXPECT_EQ(+mi().audioStreamCount, 0);
  EXPECT_EQ(+mi().headerSize, static_cast<uint32_t>(strh + 8 + 0xFFFFFFF0ull + 8));
}

TEST_F(AviReader, FormatCutByTheEndOfTheFileReadsZeros) {
  // The only stream header closes the file, its bitmap cut after two bytes
  // of biWidth.
  Bytes b = Cat({Avi({}), ChunkHeader("strh", 56), Strh("vids", "mjpg", 1, 25, 9), ChunkHeader("strf", 40),
                 Bytes{40, 0, 0, 0, 0x04, 0x03}});
  SetU32(b, 4, static_cast<uint32_t>(b.size() - 8));
  b[Find(b, "movi")] = 'x';
  EXPECT_EQ(Read(b), 0);
  EXPECT_EQ(+mi().width, 0x0304);
  EXPECT_EQ(+mi().height, 0);
  EXPECT_EQ(Fourcc(mi()), "mjpg");
}

// Without "movi" the scan walks to the end of the file, reading it in
// overlapping buffers, and stops at the first grid position past size - 2.
TEST_F(AviReader, ScanWithoutMoviEndsAtTheEndOfTheFile) {
  for (std::size_t size : {600u, 16384u, 16386u, 16484u, 40001u, 1u << 20}) {
    SCOPED_TRACE(size);
    Fresh();
    Bytes b = Avi(VideoStrl());
    b[Find(b, "movi")] = 'x';
    b.resize(size, 0);
    SetU32(b, 4, static_cast<uint32_t>(size - 8));
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(+mi().headerSize, (size - 2 + 3) / 4 * 4);
    EXPECT_EQ(Fourcc(mi()), "XVID");
  }
}

// Streams on both sides of the first 16384 bytes are found, and so is "movi".
TEST_F(AviReader, RefillAcrossTheBufferBoundary) {
  for (std::size_t at : {16000u, 16276u, 16280u, 16284u, 16288u, 16380u, 16384u, 20000u}) {
    SCOPED_TRACE(at);
    // The second stream header starts at offset `at`.
    const Bytes first = VideoStrl();
    const std::size_t fillerAt = 24 + 64 + first.size();
    const Bytes b = Avi(Cat({first, Chunk("ABCD", Zeros(at - 12 - fillerAt - 8)),
                             AudioStrl(0x55, 44100, 16000, 1152, 44100, 383)}));
    ASSERT_EQ(Find(b, "strh", 200), at);
    Fresh();
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(Fourcc(mi()), "XVID");
    EXPECT_EQ(+mi().audioStreamCount, 1);
    EXPECT_EQ(+mi().audio[0].sampleRate, 44100u);
    EXPECT_EQ(+mi().audio[0].duration, 10u);
    EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
  }
}

// A JUNK chunk right after a format chunk, with its header cut by the end of
// the first buffer, is still skipped: its body holds a stream header that must
// not be met.
TEST_F(AviReader, JunkHeaderCutByTheBufferEnd) {
  const Bytes first = VideoStrl();
  const std::size_t fillerAt = 24 + 64 + first.size();
  const std::size_t strh = 16276;
  const Bytes fake = Cat({ChunkHeader("strh", 56), Strh("auds", "\0\0\0\0", 1, 1, 1)});
  // Format sizes that put the JUNK tag at 16380 (size cut), 16382 (tag cut)
  // and 16384 (all of it in the next buffer).
  for (std::size_t formatSize : {32u, 34u, 36u}) {
    SCOPED_TRACE(formatSize);
    Fresh();
    const Bytes format = Cat({Wave(1, 1, 8000, 16000), Zeros(formatSize - 18)});
    const Bytes b = Avi(Cat({first, Chunk("ABCD", Zeros(strh - 12 - fillerAt - 8)),
                             Strl(Strh("auds", "\0\0\0\0", 1, 8000, 16000), format,
                                  Chunk("JUNK", Cat({Zeros(64), fake})))}));
    ASSERT_EQ(Find(b, "JUNK"), strh + 64 + 8 + formatSize);
    EXPECT_EQ(Read(b), 0);
    EXPECT_EQ(+mi().audioStreamCount, 1);
    EXPECT_EQ(+mi().audio[0].sampleRate, 8000u);
    EXPECT_EQ(+mi().headerSize, Find(b, "movi"));
  }
}

// ---- Real files made by ffmpeg -------------------------------------------------

constexpr const char* kVideo25 = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ";
constexpr const char* kSine44 = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";

std::size_t MoviOffset(const std::string& path) { return Find(testutil::ReadFile(path), "movi"); }

TEST_F(AviReader, RealXvidWithMp3) {
  // MP3 priming would make the muxer count one frame more unless time stamps stay as they are.
  const std::string file = testutil::CachedMedia(
      "xvid_mp3.avi", std::string(kVideo25) + kSine44 +
                          "-c:v mpeg4 -vtag XVID -c:a libmp3lame -ac 2 -b:a 128k -avoid_negative_ts disabled");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(analysis::ReadAvi(file), 0);
  EXPECT_EQ(+mi().containerSize, std::filesystem::file_size(file));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Fourcc(mi()), "XVID");
  EXPECT_EQ(+mi().width, 320);
  EXPECT_EQ(+mi().height, 240);
  EXPECT_EQ(+mi().frameCount, 50u);
  EXPECT_EQ(+mi().frameRate, 25000u);
  const std::size_t movi = MoviOffset(file);
  EXPECT_TRUE(mi().headerSize == movi || mi().headerSize == movi - 2) << +mi().headerSize << " " << movi;
  EXPECT_EQ(+mi().audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi().audio[0];
  EXPECT_EQ(+a.formatTag, 0x55);
  EXPECT_EQ(+a.channels, 2);
  EXPECT_EQ(+a.sampleRate, 44100u);
  EXPECT_EQ(+a.byteRate, 16000u);  // 128 kbit/s
  EXPECT_EQ(+a.duration, 2u);
}

TEST_F(AviReader, RealMjpegWithPcm) {
  const std::string file = testutil::CachedMedia(
      "mjpeg_pcm.avi", "-f lavfi -i testsrc2=size=352x288:rate=30000/1001:duration=2 "
                       "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 "
                       "-c:v mjpeg -c:a pcm_s16le -ac 2");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(analysis::ReadAvi(file), 0);
  EXPECT_EQ(Fourcc(mi()), "MJPG");
  EXPECT_EQ(+mi().width, 352);
  EXPECT_EQ(+mi().height, 288);
  EXPECT_EQ(+mi().frameRate, 29970u);
  EXPECT_EQ(+mi().frameCount, 60u);  // 2 s at 29.97 fps
  const std::size_t movi = MoviOffset(file);
  EXPECT_TRUE(mi().headerSize == movi || mi().headerSize == movi - 2) << +mi().headerSize << " " << movi;
  ASSERT_EQ(mi().audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi().audio[0];
  EXPECT_EQ(+a.formatTag, 1);
  EXPECT_EQ(+a.channels, 2);
  EXPECT_EQ(+a.sampleRate, 22050u);
  EXPECT_EQ(+a.byteRate, 88200u);
  EXPECT_EQ(+a.lengthUnits, 44100u);
  EXPECT_EQ(+a.duration, 2u);
}

TEST_F(AviReader, RealVideoWithTwoAudioStreams) {
  const std::string file = testutil::CachedMedia(
      "two_audio.avi", std::string(kVideo25) + kSine44 +
                           "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2 "
                           "-map 0:v -map 1:a -map 2:a -c:v mpeg4 -vtag XVID "
                           "-c:a:0 libmp3lame -ac:a:0 1 -b:a:0 64k -c:a:1 pcm_s16le -ac:a:1 2 "
                           "-avoid_negative_ts disabled");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(analysis::ReadAvi(file), 0);
  EXPECT_EQ(Fourcc(mi()), "XVID");
  EXPECT_EQ(+mi().frameCount, 50u);
  EXPECT_EQ(+mi().audioStreamCount, 2);
  EXPECT_EQ(+mi().audio[0].formatTag, 0x55);
  EXPECT_EQ(+mi().audio[0].channels, 1);
  EXPECT_EQ(+mi().audio[0].sampleRate, 44100u);
  EXPECT_EQ(+mi().audio[0].byteRate, 8000u);  // 64 kbit/s
  EXPECT_EQ(+mi().audio[0].duration, 2u);
  EXPECT_EQ(+mi().audio[1].formatTag, 1);
  EXPECT_EQ(+mi().audio[1].channels, 2);
  EXPECT_EQ(+mi().audio[1].sampleRate, 48000u);
  EXPECT_EQ(+mi().audio[1].byteRate, 192000u);
  EXPECT_EQ(+mi().audio[1].duration, 2u);
  EXPECT_EQ(+mi().audio[2].formatTag, 0);
}

}  // namespace
