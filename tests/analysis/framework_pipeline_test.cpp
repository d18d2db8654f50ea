// Files without a container magic go through the media framework: the
// fill-mode playback test accepts them, the detector describes them, and
// completion and the check-mode test mark what this computer decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/decoders.h"
#include "platform/mediahost.h"
#include "platform/msgbox.h"
#include "support/analysisstate.h"
#include "support/preroll.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace analysis;
using namespace texts;

namespace {

struct Listed {
  std::unique_ptr<MediaInfo> record;
  std::string file;
};

class RecordingHost : public AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<MediaInfo> record, const std::string& fileName) override {
    listed.push_back({std::move(record), fileName});
  }
  std::vector<Listed> listed;
};

std::string Text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

std::set<std::string> AudioDecodersOf(uint16_t tag) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    auto found = platform::AudioDecoders(tag);
    if (found.empty()) break;
    for (const auto& d : found) names.insert(d.element);
    platform::media::SetDisabledElements(names);
  }
  platform::media::SetDisabledElements({});
  return names;
}

class FrameworkPipeline : public ::testing::Test {
 protected:
  testutil::AnalysisState state_;  // first: restored last
  void SetUp() override {
    if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    testutil::LoadShippedTexts();
    SetAnalysisHost(&host_);
    SilentMode = false;
    FastAnalyze = false;
    platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      messages_.push_back(text);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::media::SetDisabledElements({});
    SetAnalysisHost(nullptr);
  }

  // A copy of a sample under another name.
  std::string Copy(const samples::Sample& s, const std::string& name) {
    const std::string to = dir_.File(name);
    std::filesystem::copy_file(samples::Make(s), to);
    return to;
  }

  const MediaInfo& Analyze(const std::string& file) {
    messages_.clear();
    EXPECT_EQ(AnalyzeFile(file, 0), 0) << LastErrorText;
    EXPECT_FALSE(host_.listed.empty());
    if (host_.listed.empty()) {
      static MediaInfo empty{};
      return empty;
    }
    return *host_.listed.back().record;
  }

  RecordingHost host_;
  std::vector<std::string> messages_;
  testutil::TempDir dir_;
};

}  // namespace

TEST_F(FrameworkPipeline, Mp3WavAndMp4AreListedWithTheirStreams) {
  const MediaInfo& mp3 = Analyze(samples::Make(samples::kMp3));
  EXPECT_EQ(mp3.containerKind, Mp3);
  EXPECT_EQ(Text(mp3.containerLabel, 10), "MP3");
  EXPECT_EQ(mp3.audioOnly, 1u);
  EXPECT_EQ(mp3.audioStreamCount, 1);
  EXPECT_EQ(mp3.audio[0].formatTag, 0x0055);
  EXPECT_EQ(mp3.audio[0].supported, kDecodable);
  EXPECT_EQ(Text(mp3.audio[0].codecName, 40), "MPEG-1 Layer 3 (MP3)");  // from codecs.xml, as in an AVI
  EXPECT_EQ(mp3.audio[0].sampleRate, 44100u);
  EXPECT_EQ(mp3.fileDuration, 2u);
  EXPECT_TRUE(messages_.empty()) << messages_.front();

  const MediaInfo& wav = Analyze(samples::Make(samples::kWav));
  EXPECT_EQ(wav.containerKind, DirectShow);
  EXPECT_EQ(Text(wav.containerLabel, 10), "DSH");
  EXPECT_EQ(wav.audio[0].formatTag, 0x0001);
  EXPECT_EQ(wav.audio[0].byteRate, 88200u);
  EXPECT_EQ(wav.audio[0].supported, kDecodable);

  const MediaInfo& mp4 = Analyze(samples::Make(samples::kMp4));
  EXPECT_EQ(mp4.containerKind, DirectShow);
  EXPECT_EQ(Text(mp4.videoFourcc, 5), "AVC1");
  EXPECT_EQ(mp4.videoSupported, kDecodable);
  EXPECT_EQ(mp4.width, 320);
  EXPECT_EQ(mp4.height, 240);
  EXPECT_EQ(mp4.frameRate, 25000u);
  EXPECT_EQ(Text(mp4.aspectRatio, 8), "4:3");
  EXPECT_EQ(mp4.audioOnly, 0u);
  EXPECT_EQ(mp4.audio[0].formatTag, 0x00FF);
  EXPECT_EQ(mp4.audio[0].supported, kDecodable);
  EXPECT_TRUE(messages_.empty());
}

// The substring test for ".mp3" is case-sensitive.
TEST_F(FrameworkPipeline, OnlyALowerCaseMp3NameMakesAnMp3File) {
  EXPECT_EQ(Analyze(Copy(samples::kMp3, "movie.MP3")).containerKind, DirectShow);
  EXPECT_EQ(Analyze(Copy(samples::kWav, "song.mp3.wav")).containerKind, Mp3);
}

TEST_F(FrameworkPipeline, StreamWhoseDecoderIsUnavailableIsNotDecodable) {
  const std::string file = samples::Make(samples::kMp4);
  platform::media::SetDisabledElements(AudioDecodersOf(0x00FF));
  const MediaInfo& full = Analyze(file);
  EXPECT_EQ(full.containerKind, DirectShow);
  EXPECT_EQ(full.videoSupported, kDecodable);
  EXPECT_EQ(full.audio[0].formatTag, 0x00FF);
  EXPECT_EQ(full.audio[0].supported, kNotDecodable);

  FastAnalyze = true;  // not tested then
  EXPECT_EQ(Analyze(file).audio[0].supported, kNotTested);
}

TEST_F(FrameworkPipeline, FileNothingCanRenderIsRejectedWithTheFrameworksText) {
  const std::string file = dir_.File("noise");
  std::vector<uint8_t> noise(30000);
  uint32_t x = 7;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  testutil::WriteFile(file, noise);
  messages_.clear();
  EXPECT_EQ(AnalyzeFile(file, 0), 2);
  EXPECT_TRUE(host_.listed.empty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Could not determine type of stream."), std::string::npos) << messages_[0];
}

TEST_F(FrameworkPipeline, FileThatCrashesTheFrameworkDoesNotEndTheRun) {
  const std::string file = samples::Make(samples::kMp3);
  // The file goes to GStreamer's preroll, which crashes, whatever reads it otherwise.
  const testutil::PrerollOnly preroll;
  ASSERT_EQ(platform::media::ArmHelperFault(platform::media::Fault::Crash), platform::S_OK);
  messages_.clear();
  EXPECT_EQ(AnalyzeFile(file, 0), 2);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("The media framework stopped while handling this file."), std::string::npos);
  EXPECT_EQ(Analyze(file).containerKind, Mp3);
}
