/*
 * Builds small files with chosen bytes, runs container detection or the whole analysis on them,
 * and checks what ends up in the record, in the header capture and in the message boxes. Detection
 * writes into the record that the global CurrentMediaInfo points to, so a test that calls it
 * directly needs a live Detection first, while AnalyzeFile is called without one and hands its
 * records to a host. SilentMode and FastAnalyze are globals as well and change what later calls
 * show or mark. Message boxes are recorded instead of shown, and a test can choose the answer they
 * give.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "support/analysisstate.h"
#include "support/recording.h"
#include "support/testutil.h"

using namespace analysis;
using namespace texts;
using testutil::TempDir;

namespace {

// The filler byte occurs in none of the magics' first positions, so a scan finds only what a test
// puts in.
std::vector<uint8_t> Filler(std::size_t n) { return std::vector<uint8_t>(n, 0xEE); }

// A record to detect into.
struct Detection {
  std::unique_ptr<MediaInfo> mi = NewMediaInfo();
  // Detection works through the global pointer. The destructor body runs before mi is freed, so
  // the pointer is cleared while the record still exists.
  Detection() { CurrentMediaInfo = mi.get(); }
  ~Detection() { CurrentMediaInfo = nullptr; }
};

// Only the kind comes back, as the record is gone on return. Calls with the default name write the
// same file again.
ContainerKind DetectBytes(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name = "f.bin") {
  const std::string path = dir.File(name);
  testutil::WriteFile(path, bytes);
  Detection d;
  return DetectContainer(path, 0);
}

// The copy is not bounds-checked: offset plus the magic's length must fit in total. A magic with
// zero bytes must come as a std::string of explicit length, because a plain literal would end at
// the first zero.
std::vector<uint8_t> At(std::size_t offset, const std::string& magic, std::size_t total = 512) {
  std::vector<uint8_t> b = Filler(total);
  std::memcpy(b.data() + offset, magic.data(), magic.size());
  return b;
}

// What a test changes of the analysis comes back when its saved state goes,
// so that no test leaves a flag or text to the next one.
TEST(AnalysisStateTest, PutsBackEverythingItGuards) {
  // Declared outside the block, so that it outlives the time in which CurrentMediaInfo points to
  // it.
  analysis::MediaInfo record{};
  const bool silent = SilentMode, fast = FastAnalyze, several = RunOfSeveralFiles;
  // Held as string copies, since the block below changes the texts themselves.
  const std::string text = LangStrings[1], lastError = LastErrorText;
  MediaInfo* const current = CurrentMediaInfo;
  {
    // Saves on construction and restores at the closing brace, so it has to stand before the first
    // change.
    const testutil::AnalysisState state;
    // Negating the old value guarantees a change whatever the flag was, so a restore that did
    // nothing would show.
    SilentMode = !silent;
    FastAnalyze = !fast;
    RunOfSeveralFiles = !several;
    LangStrings[1] = text + " changed";
    SetLastErrorText(lastError + " changed");
    CurrentMediaInfo = &record;
  }
  EXPECT_EQ(SilentMode, silent);
  EXPECT_EQ(FastAnalyze, fast);
  EXPECT_EQ(RunOfSeveralFiles, several);
  EXPECT_EQ(LangStrings[1], text);
  EXPECT_EQ(LastErrorText, lastError);
  EXPECT_EQ(CurrentMediaInfo, current);
}

}  // namespace

// GoogleTest makes a new fixture for each test, so folder and recorded messages start empty. The
// texts are loaded first because tests compare messages with LangStrings.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { testutil::LoadShippedTexts(); }
  TempDir dir;
  testutil::MessageRecorder messages;
};

// A magic must lie wholly in the first 128 bytes: at 124 it ends at byte 128 and counts, at 125 it
// would need byte 129. An unknown RIFF form type does not end the scan, so OggS standing in its
// place at offset 8 is still found.
TEST_F(PipelineTest, MagicScanFindsTheFirstMagicInTheWindow) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ContainerKind kind;
  } cases[] = {
      {"avi", At(0, std::string("RIFF\x10\0\0\0AVI LIST", 16)), Avi},
      {"pack header", At(0, std::string("\0\0\1\xBA", 4)), Mpeg},
      {"sequence header", At(0, std::string("\0\0\1\xB3", 4)), Mpeg},
      {"ogg after garbage", At(10, "OggS"), Ogg},
      {"realmedia", At(0, ".RMF"), RealMedia},
      {"asf", At(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"), Asf},
      {"matroska", At(0, "\x1A\x45\xDF\xA3"), Matroska},
      {"magic at 100", At(100, "OggS"), Ogg},
      {"magic at 124", At(124, "OggS"), Ogg},
      {"magic at 125 is outside", At(125, "OggS"), Undetected},
      {"first in file order wins", At(40, ".RMF", 512), RealMedia},
      {"riff wave goes to the fallback", At(0, std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), Undetected},
      {"riff form type is compared once", At(0, std::string("RIFF\x10\0\0\0OggS", 12)), Ogg},
      {"video cd track", At(0, std::string("RIFF\x10\0\0\0CDXA", 12)), Undetected},
      {"short file", {'O', 'g', 'g'}, Undetected},
  };
  // Index 10 is the row "first in file order wins". It gets a second magic at 60 behind the one at
  // 40, and the earlier one must decide. A row inserted above it shifts this index.
  cases[10].bytes = At(40, ".RMF");
  std::memcpy(cases[10].bytes.data() + 60, "OggS", 4);
  for (const Case& c : cases) EXPECT_EQ(DetectBytes(dir, c.bytes), c.kind) << c.what;
}

// A box type after a 32-bit size at the start is an ISO base media file:
// whatever follows in the window, it goes to the media framework.
TEST_F(PipelineTest, IsoMediaFilesTakeNoMagic) {
  const std::string sequence("\0\0\1\xB3", 4);
  for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide"}) {
    SCOPED_TRACE(type);
    // A big-endian box size of 32, then the type at offset 4. The two magics added below would
    // each be detected on their own.
    std::vector<uint8_t> b = At(0, std::string("\0\0\0\x20", 4) + type);
    std::memcpy(b.data() + 40, sequence.data(), 4);
    std::memcpy(b.data() + 80, "OggS", 4);
    EXPECT_EQ(DetectBytes(dir, b, "clip.mp4"), Undetected);
  }
  // The type must stand at offset 4; a magic before it is taken as ever.
  EXPECT_EQ(DetectBytes(dir, At(0, sequence + "xftyp")), Mpeg);
  // One letter off, ftyq is no known box type, so the scan goes on and finds the sequence header
  // at offset 8.
  EXPECT_EQ(DetectBytes(dir, At(0, std::string("\0\0\0\x20", 4) + "ftyq" + sequence)), Mpeg);
}

// ffmpeg's default MP4 layout puts mdat before moov, so MPEG-4 Part 2 video
// (with its 00 00 01 B3) begins within the first 128 bytes.
TEST_F(PipelineTest, Mp4WithMpeg4VideoFirstGoesToTheFramework) {
  const std::string path = testutil::CachedMedia(
      "mpeg4-mdat-first.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v mpeg4 -b:v 400k");
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> head = testutil::ReadFile(path);
  // These checks guard the test's own premise: if ffmpeg laid the file out differently, the result
  // below would prove nothing.
  ASSERT_EQ(std::string(head.begin() + 4, head.begin() + 8), "ftyp");
  bool sequenceInWindow = false;
  // The last start tried is 124, the last at which four bytes fit in the window.
  for (std::size_t i = 0; i + 4 <= 128; ++i)
    sequenceInWindow |= std::memcmp(head.data() + i, "\0\0\1\xB3", 4) == 0;
  ASSERT_TRUE(sequenceInWindow);

  EXPECT_EQ(MagicOf(path), Undetected);
  testutil::RecordingHost host;
  FastAnalyze = true;
  ASSERT_EQ(AnalyzeFile(path, 0, &host), 0) << LastErrorText;
  ASSERT_EQ(host.records.size(), 1u);
  const MediaInfo& mi = *host.records[0];
  // The scan left the kind Undetected; it becomes DirectShow when the framework reads the file.
  EXPECT_EQ(mi.containerKind, DirectShow);
  EXPECT_STREQ(mi.containerLabel, "DSH");
  EXPECT_EQ(mi.width, 320);
  EXPECT_EQ(mi.height, 240);
  // Frame rates are kept in thousandths, so 25 frames a second are 25000.
  EXPECT_EQ(mi.frameRate, 25000u);
  EXPECT_EQ(mi.fileDuration, 2u);
  EXPECT_TRUE(messages.messages.empty());
}

// Unlike an unknown form type, CDXA ends the scan: the OggS at offset 20 is inside the window and
// would otherwise give Ogg.
TEST_F(PipelineTest, CdxaStopsTheScanEvenWithAMagicBehindIt) {
  std::vector<uint8_t> b = At(0, std::string("RIFF\x10\0\0\0CDXA", 12));
  std::memcpy(b.data() + 20, "OggS", 4);
  EXPECT_EQ(DetectBytes(dir, b), Undetected);
}

TEST_F(PipelineTest, DetectionFillsTheFileFields) {
  const std::string path = dir.File("clip.ogg");
  testutil::WriteFile(path, At(0, "OggS", 3000));
  // 2004-12-31 23:30:00 UTC, read whatever the local time zone says.
  const struct timespec times[2] = {{1104535800, 0}, {1104535800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Tokyo is nine hours ahead of UTC, so a date in local time would read 2005-01-01 08:30:00.
  // tzset() makes the C library take up the change.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  Detection d;
  EXPECT_EQ(DetectContainer(path, 0), Ogg);
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(d.mi->containerKind, Ogg);
  EXPECT_STREQ(d.mi->containerLabel, "OGG");
  EXPECT_STREQ(d.mi->fileDate, "2004-12-31 23:30:00");
  EXPECT_EQ(d.mi->fileSize, 3000u);
  // 3000 / 1024 is 2.93, rounded down.
  EXPECT_EQ(d.mi->fileSizeKiB, 2u);
  EXPECT_STREQ(d.mi->playerUrl, kPlayerUrl);
}

// Years of four digits are written digit by digit, others by the formatter:
// both sides of each edge, and of each field's two digits.
TEST(FileDateTextTest, WritesTheDateAsPrintfWouldOnBothSidesOfTheFourDigitYears) {
  // The year is padded with spaces to four places, hence " 999" and "  -1", and grows to five
  // digits from 10000 on. The pairs around 1000 and 10000 are one second apart.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {1104535800, "2004-12-31 23:30:00"},
      {951782400 + 9 * 3600 + 10 * 60 + 59, "2000-02-29 09:10:59"},
      {-30610224001LL, " 999-12-31 23:59:59"},
      {-30610224000LL, "1000-01-01 00:00:00"},
      {253402300799LL, "9999-12-31 23:59:59"},
      {253402300800LL, "10000-01-01 00:00:00"},
      {-62167219201LL, "  -1-12-31 23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDateText(c.seconds), c.text) << c.seconds;
}

// The byte count wraps at 4 GiB, so 5368709120 is kept as 1073741824 and exactly 4 GiB as 0. The
// KiB count comes from the full size: 5368709120 / 1024 = 5242880.
TEST_F(PipelineTest, LargeFilesKeepTheLow32BitsOfTheirSize) {
  struct Case {
    uint64_t size;
    uint32_t fileSize, kib;
  } cases[] = {
      {4294967296ull, 0u, 4194304u},
      {5368709120ull, 1073741824u, 5242880u},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("big.ogg");
    testutil::WriteFile(path, At(0, "OggS", 64));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);  // sparse
    Detection d;
    EXPECT_EQ(DetectContainer(path, 0), Ogg);
    EXPECT_EQ(d.mi->fileSize, c.fileSize);
    EXPECT_EQ(d.mi->fileSizeKiB, c.kib);
    unlink(path.c_str());
  }
}

// The capture is two blocks, 131072 bytes each for MPEG and 32768 each for AVI. A file shorter
// than one block is copied once, as small.avi is. At 200000 bytes overlap.mpg is longer than one
// block but shorter than two, so the blocks share 62144 bytes and the capture is larger than the
// file.
TEST_F(PipelineTest, HeaderCaptureHoldsTheFirstAndLastBlocks) {
  struct Case {
    const char* name;
    std::string magic;
    std::size_t size, captured;
  } cases[] = {
      {"movie.mpg", std::string("\0\0\1\xBA", 4), 1 << 20, 262144},
      {"movie.avi", std::string("RIFF\0\0\0\0AVI ", 12), 1 << 20, 65536},
      {"small.avi", std::string("RIFF\0\0\0\0AVI ", 12), 10000, 10000},
      {"overlap.mpg", std::string("\0\0\1\xBA", 4), 200000, 262144},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = At(0, c.magic, c.size);
    // Starts at 16 to spare the magic, which is at most 12 bytes long. The pattern repeats only
    // after 256 bytes, so a block taken from a slightly wrong offset would not match.
    for (std::size_t i = 16; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir.File(c.name);
    testutil::WriteFile(path, bytes);
    Detection d;
    DetectContainer(path, 1);
    const std::vector<uint8_t> hdr = testutil::ReadFile(path + ".hdr");
    ASSERT_EQ(hdr.size(), c.captured) << c.name;
    // For small.avi this is 5000, and the two halves compared below are together the whole file.
    const std::size_t n = c.captured / 2;
    if (c.size >= n) {
      EXPECT_TRUE(std::equal(hdr.begin(), hdr.begin() + static_cast<long>(n), bytes.begin())) << c.name;
      EXPECT_TRUE(std::equal(hdr.begin() + static_cast<long>(n), hdr.end(), bytes.end() - static_cast<long>(n)))
          << c.name;
    } else {
      EXPECT_EQ(hdr, bytes) << c.name;
    }
  }
}

// Without this exception a capture, which begins with its film's magic, would get a capture of its
// own, x.avi.hdr.hdr.
TEST_F(PipelineTest, CaptureFilesThemselvesGetNoCapture) {
  const std::string path = dir.File("x.avi.hdr");
  testutil::WriteFile(path, At(0, std::string("RIFF\0\0\0\0AVI ", 12), 4096));
  Detection d;
  DetectContainer(path, 1);
  EXPECT_FALSE(std::filesystem::exists(path + ".hdr"));
}

TEST_F(PipelineTest, CaptureThatCannotBeCreatedIsReportedEvenWhenSilent) {
  const std::string path = dir.File("a.avi");
  testutil::WriteFile(path, At(0, std::string("RIFF\0\0\0\0AVI ", 12), 4096));
  // A folder in the way makes the open fail whatever rights the user has. Detection must still
  // give its result.
  std::filesystem::create_directory(path + ".hdr");  // cannot be opened for writing
  SilentMode = true;
  Detection d;
  EXPECT_EQ(DetectContainer(path, 1), Avi);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].text.find(path + ".hdr"), std::string::npos);
}

// AnalyzeFile returns 2 when detection fails and lists no record. The box names both the path and
// the reason: the system's error text, or LangStrings[5] for an empty file.
TEST_F(PipelineTest, FailedDetectionListsNothingAndExplainsWhy) {
  testutil::RecordingHost host;
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  } cases[] = {
      {"missing", dir.File("nothing-here.avi"), std::strerror(ENOENT)},
      {"empty", dir.File("empty.avi"), LangStrings[5]},
      {"folder", dir.path().string(), std::strerror(EISDIR)},
  };
  testutil::WriteFile(dir.File("empty.avi"), std::vector<uint8_t>{});
  for (const Case& c : cases) {
    // Cleared for each case, so that the count below is one box per file.
    messages.messages.clear();
    EXPECT_EQ(AnalyzeFile(c.path, 0, &host), 2) << c.what;
    ASSERT_EQ(messages.messages.size(), 1u) << c.what;
    const testutil::Message& m = messages.messages[0];
    EXPECT_EQ(m.caption, "Kelvidor");
    EXPECT_EQ(m.flags, platform::MB_ICONWARNING | platform::MB_OKCANCEL);
    EXPECT_NE(m.text.find(c.reason), std::string::npos) << c.what << ": " << m.text;
    EXPECT_NE(m.text.find(c.path), std::string::npos) << c.what;
  }
  EXPECT_TRUE(host.records.empty());
  // The global must not be left pointing to a record that was given up.
  EXPECT_EQ(CurrentMediaInfo, nullptr);
}

// Cancel sets SilentMode and tells the host once. The second missing file still returns 2, but
// without a box.
TEST_F(PipelineTest, CancelInTheFailureBoxSilencesTheRestOfTheRun) {
  testutil::RecordingHost host;
  messages.SetAnswer(platform::IDCANCEL);
  EXPECT_EQ(AnalyzeFile(dir.File("missing1"), 0, &host), 2);
  EXPECT_TRUE(SilentMode);
  EXPECT_EQ(host.silentSwitches, 1);
  EXPECT_EQ(AnalyzeFile(dir.File("missing2"), 0, &host), 2);
  const std::string mkv = dir.File("a.mkv");
  testutil::WriteFile(mkv, At(0, "\x1A\x45\xDF\xA3", 2048));
  // A file whose kind was recognised is listed with result 0 even if its reader fails.
  EXPECT_EQ(AnalyzeFile(mkv, 0, &host), 0);  // a reader failure: silent too
  EXPECT_EQ(messages.messages.size(), 1u);
}

// Only the magic is real, the rest is filler, so the reader fails after detection has succeeded.
// This box has just an OK button, unlike the one for failed detection, which offers Cancel.
TEST_F(PipelineTest, MatroskaIsListedWithTheDefaultErrorShownOnce) {
  testutil::RecordingHost host;
  const std::string path = dir.File("film.mkv");
  testutil::WriteFile(path, At(0, "\x1A\x45\xDF\xA3", 4096));
  EXPECT_EQ(AnalyzeFile(path, 0, &host), 0);
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.records[0]->containerKind, Matroska);
  EXPECT_STREQ(host.records[0]->containerLabel, "MKV");
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].flags, platform::MB_OK);
  EXPECT_NE(messages.messages[0].text.find(LangStrings[2]), std::string::npos);

  messages.messages.clear();
  SilentMode = true;
  EXPECT_EQ(AnalyzeFile(path, 0, &host), 0);
  EXPECT_TRUE(messages.messages.empty());
  // The host keeps records across runs: one from the first run, one from the silent run.
  EXPECT_EQ(host.records.size(), 2u);
}

TEST_F(PipelineTest, FastAnalysisMarksUntestedStreams) {
  testutil::RecordingHost host;
  const std::string path = dir.File("film.mkv");
  testutil::WriteFile(path, At(0, "\x1A\x45\xDF\xA3", 4096));
  // Keeps the reader's error for this filler file from raising a box.
  SilentMode = true;
  FastAnalyze = true;
  ASSERT_EQ(AnalyzeFile(path, 0, &host), 0);
  EXPECT_EQ(host.records[0]->videoSupported, kNotTested);
  // The video brought the check on: the first audio track, not decodable,
  // is marked as not tested too, though it has no codec name.
  EXPECT_EQ(host.records[0]->audio[0].supported, kNotTested);
}
