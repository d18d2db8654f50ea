// An AVI file through the whole analysis: detection, the AVI reader,
// completion, and the record handed to the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/complete.h"
#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "catalogue/codecnames.h"
#include "platform/media/decoders.h"
#include "platform/system/msgbox.h"
#include "platform/system/textfield.h"
#include "support/analysisstate.h"
#include "support/recording.h"
#include "support/testutil.h"

namespace {

using namespace texts;
using analysis::MediaInfo;

// Keeps the records, as the file list would.
class RecordingHost : public analysis::AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<MediaInfo> record, const std::string& fileName) override {
    records.emplace_back(std::move(record), fileName);
  }
  std::vector<std::pair<std::unique_ptr<MediaInfo>, std::string>> records;
};

using testutil::Message;

class AviPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LoadShippedTexts();
    analysis::SilentMode = false;
    analysis::FastAnalyze = true;
    platform::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned flags) {
      messages_.push_back({text, caption, flags});
      return platform::IDOK;
    });
  }

  testutil::AnalysisState state_;  // first: put back last
  RecordingHost host_;
  std::vector<Message> messages_;
};

std::string XvidMp3() {
  return testutil::CachedMedia("pipeline_xvid_mp3.avi",
                               "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                               "-c:v mpeg4 -vtag XVID -c:a libmp3lame -ac 2 -b:a 128k -avoid_negative_ts disabled");
}

std::string Text(std::string_view field) { return std::string(field); }

// The last-write time in UTC, as the record shows it.
std::string FileDateOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%4d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The audio name completion gives: the installed decoder's name for the tag,
// else the codec list's.
std::string ExpectedAudioName(uint16_t tag) {
  const platform::DecoderFor d = platform::AudioDecoderFor(tag);
  return d.found ? d.formatName.substr(0, platform::Utf8CutLength(d.formatName, 47)) : catalogue::AudioCodecName(tag);
}

TEST_F(AviPipeline, XvidWithMp3GivesACompleteRecord) {
  const std::string file = XvidMp3();
  ASSERT_FALSE(file.empty());
  const uint64_t size = std::filesystem::file_size(file);

  ASSERT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0);
  EXPECT_TRUE(messages_.empty()) << (messages_.empty() ? "" : messages_[0].text);
  ASSERT_EQ(host_.records.size(), 1u);
  EXPECT_EQ(host_.records[0].second, file);
  const MediaInfo& mi = *host_.records[0].first;

  // Detection.
  EXPECT_EQ(+mi.containerKind, analysis::Avi);
  EXPECT_EQ(Text(platform::GetText(mi.containerLabel)), "AVI");
  EXPECT_EQ(+mi.fileSize, size);
  EXPECT_EQ(+mi.fileSizeKiB, size >> 10);
  EXPECT_EQ(Text(platform::GetText(mi.fileDate)), FileDateOf(file));
  EXPECT_EQ(Text(platform::GetText(mi.playerUrl)), analysis::kPlayerUrl);

  // The reader.
  EXPECT_EQ(+mi.containerSize, size);
  EXPECT_GT(+mi.headerSize, 0u);
  EXPECT_LT(+mi.headerSize, 16384u);
  EXPECT_EQ(Text(platform::GetText(mi.videoFourcc)), "XVID");
  EXPECT_EQ(+mi.width, 320);
  EXPECT_EQ(+mi.height, 240);
  EXPECT_EQ(+mi.frameCount, 50u);
  EXPECT_EQ(+mi.frameRate, 25000u);
  ASSERT_EQ(mi.audioStreamCount, 1);
  const analysis::AudioTrackInfo& a = mi.audio[0];
  EXPECT_EQ(+a.formatTag, 0x55);
  EXPECT_EQ(+a.channels, 2);
  EXPECT_EQ(+a.sampleRate, 44100u);
  EXPECT_EQ(+a.byteRate, 16000u);

  // Completion.
  EXPECT_EQ(+mi.audioOnly, 0u);
  EXPECT_EQ(+mi.videoDuration, 2u);
  EXPECT_EQ(+mi.fileDuration, 2u);
  EXPECT_EQ(+a.duration, 2u);
  EXPECT_EQ(+a.size, 32000u);
  EXPECT_EQ(+mi.totalAudioSize, 32000u);
  EXPECT_EQ(+mi.videoSize, mi.containerSize - mi.headerSize - mi.totalAudioSize);
  EXPECT_EQ(+mi.videoByteRate, mi.videoSize / 2);
  EXPECT_NE(catalogue::FindVideoCodec("XVID"), 0);  // not the fallback entry
  EXPECT_EQ(Text(platform::GetText(mi.videoCodecName)), catalogue::VideoCodecName("XVID"));
  EXPECT_EQ(Text(platform::GetText(mi.videoCodecUrl)), catalogue::VideoCodecUrl("XVID"));
  EXPECT_NE(catalogue::FindAudioCodec(0x55), 0);
  EXPECT_EQ(Text(platform::GetText(a.codecName)), ExpectedAudioName(0x55));
  EXPECT_EQ(Text(platform::GetText(a.codecUrl)), catalogue::AudioCodecUrl(0x55));
  EXPECT_EQ(+mi.aspectX100, 133);
  EXPECT_EQ(Text(platform::GetText(mi.aspectRatio)), analysis::AspectRatioText(133));
  EXPECT_EQ(Text(platform::GetText(mi.aspectRatio)), "4:3");
  EXPECT_GT(+mi.qualityPercent, 0);
  EXPECT_LE(+mi.qualityPercent, 100);
  // Fast analysis: decodable, or marked as not tested.
  EXPECT_NE(+mi.videoSupported, analysis::kNotDecodable);
  EXPECT_NE(+a.supported, analysis::kNotDecodable);
}

// A file cut short after its header: the truncation notice, then a full listing.
TEST_F(AviPipeline, TruncatedFileGivesTheNoticeAndIsListed) {
  const std::string source = XvidMp3();
  ASSERT_FALSE(source.empty());
  testutil::TempDir dir;
  const std::string file = dir.File("cut.avi");
  std::vector<uint8_t> bytes = testutil::ReadFile(source);
  bytes.resize(20000);
  testutil::WriteFile(file, bytes);

  ASSERT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, analysis::FormatText(LangStrings[9], {file}));
  EXPECT_EQ(messages_[0].caption, analysis::kProgramName);
  EXPECT_EQ(messages_[0].flags, platform::MB_OK);
  ASSERT_EQ(host_.records.size(), 1u);
  const MediaInfo& mi = *host_.records[0].first;
  EXPECT_EQ(+mi.fileSize, 20000u);
  EXPECT_EQ(+mi.containerSize, std::filesystem::file_size(source));
  EXPECT_EQ(Text(platform::GetText(mi.videoFourcc)), "XVID");
  EXPECT_EQ(+mi.frameCount, 50u);
}

// A RIFF "AVI " file of 1024 bytes without a stream header.
std::string WriteRiffWithoutStreams(const std::string& file, uint32_t riffSize) {
  std::vector<uint8_t> b;
  testutil::PutTag(b, "RIFF");
  testutil::PutU32(b, riffSize);
  testutil::PutTag(b, "AVI ");
  b.resize(1024, 0);
  testutil::WriteFile(file, b);
  return file;
}

// A reader failure is shown with the reader's text, and the file is listed.
TEST_F(AviPipeline, ReaderFailureIsShownAndTheFileListed) {
  testutil::TempDir dir;
  const std::string file = WriteRiffWithoutStreams(dir.File("empty.avi"), 1024 - 8);

  ASSERT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, analysis::FormatText(LangStrings[1], {LangStrings[11], file}));
  EXPECT_EQ(messages_[0].flags, platform::MB_OK);
  ASSERT_EQ(host_.records.size(), 1u);
  EXPECT_EQ(+host_.records[0].first->containerKind, analysis::Avi);
  EXPECT_EQ(+host_.records[0].first->audioOnly, 1u);

  analysis::SilentMode = true;
  ASSERT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(host_.records.size(), 2u);
}

// A reader's notice comes before its failure, each in its own box.
TEST_F(AviPipeline, NoticeThenFailureInTheirOrder) {
  testutil::TempDir dir;
  const std::string file = WriteRiffWithoutStreams(dir.File("cut.avi"), 4096);  // more than the file holds

  ASSERT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0].text, analysis::FormatText(LangStrings[9], {file}));
  EXPECT_EQ(messages_[1].text, analysis::FormatText(LangStrings[1], {LangStrings[11], file}));
  EXPECT_STREQ(texts::LastErrorText, LangStrings[11].c_str());
}

// The pipeline passes its record along and never points the entry points'
// record at it: without a host the record is dropped, and no pointer to it is
// left behind.
TEST_F(AviPipeline, TheRecordTravelsAsAnArgumentOnly) {
  const std::string file = XvidMp3();
  ASSERT_FALSE(file.empty());
  analysis::MediaInfo other{};
  analysis::CurrentMediaInfo = &other;
  ASSERT_EQ(analysis::AnalyzeFile(file, 0, nullptr), 0);
  EXPECT_EQ(analysis::CurrentMediaInfo, &other);
  EXPECT_EQ(+other.containerKind, 0u);
  EXPECT_TRUE(host_.records.empty());
}

}  // namespace
