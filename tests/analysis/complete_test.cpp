/*
 * Checks how Complete fills in the fields of a MediaInfo that a container reader left empty, and
 * how RateQuality scores one. Each test sets a few known fields, makes one of these calls and
 * compares the derived ones. The fixture keeps the results independent of the machine: decoder
 * lookups get fixed answers, and WINDIR points to an empty temporary directory, so that settings
 * come from the defaults unless a test writes an ini file.
 */
#include "analysis/complete.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "analysis/mediainfo.h"
#include "catalogue/codecnames.h"
#include "platform/media/decoders.h"
#include "platform/system/textfield.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace analysis;

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::LoadShippedTexts();
    // Fixed decoder answers: XVID and tag 0x0055 are installed, nothing else.
    saved_ = SetDecoderChecks({[](uint32_t fourcc) {
                                 platform::DecoderFor d;
                                 if (fourcc == platform::MakeFourcc('X', 'V', 'I', 'D'))
                                   d = {true, "avdec_mpeg4", "libav MPEG-4 part 2 decoder", "libgstlibav.so", ""};
                                 // Any other code returns the default DecoderFor, which Complete
                                 // turns into kNotDecodable.
                                 return d;
                               },
                               [](uint16_t tag) {
                                 platform::DecoderFor d;
                                 if (tag == 0x0055) d = {true, "mpg123audiodec", "mpg123 mp3 decoder", "libgstmpg123.so", kMp3Name};
                                 return d;
                               }});
  }
  void TearDown() override {
    SetDecoderChecks(std::move(saved_));
  }
  // Returns a reference so that the table-driven tests can assign a fresh MediaInfo between cases.
  MediaInfo& mi() { return *mi_; }
  // Has to run before RateQuality is called, as the settings are read from this file.
  void WriteIni(const std::string& text) { testutil::WriteFile(windir_.File("kelvidor.ini"), text); }

 private:
  std::unique_ptr<MediaInfo> mi_ = NewMediaInfo();
  testutil::TempDir windir_;
  // Must be declared after windir_: members are initialised in declaration order, and this one
  // takes its path from there.
  testutil::ScopedEnv windirEnv_{"WINDIR", windir_.path().string()};  // no kelvidor.ini: defaults
  DecoderChecks saved_;

 public:
  // The format's name of tag 0x0055.
  static constexpr const char* kMp3Name = "MPEG-1 Layer 3 (MP3)";
};

TEST_F(CompletionTest, AspectRatioFromThePictureSize) {
  struct Case {
    int w, h;
    // Width times 100 over height, cut to a whole number: 1280x720 gives 177.7, so 177.
    unsigned x100;
    const char* text;
  } cases[] = {
      {720, 576, 125, "4:3"},     {1280, 720, 177, "16:9"}, {720, 304, 236, "2.21:1"},
      {640, 272, 235, "2.21:1"},  {1000, 500, 200, "2.0:1"}, {740, 400, 185, "16:9"},  // inside the 16:9 row
      {620, 400, 155, "1.55:1"},  {630, 600, 105, "1.5:1"},
  };
  for (const Case& c : cases) {
    // Complete fills in fields, so values derived for the last case must not be left for the next.
    mi() = MediaInfo{};
    mi().width = c.w;
    mi().height = c.h;
    Complete(mi());
    EXPECT_EQ(mi().aspectX100, c.x100) << c.w << "x" << c.h;
    EXPECT_STREQ(mi().aspectRatio, c.text) << c.w << "x" << c.h;
  }
}

TEST_F(CompletionTest, DerivesVideoSizeAndRateFromTheContainer) {
  platform::SetText(mi().videoFourcc, "XVID");
  mi().frameCount = 2500;
  // Frame rates are in thousandths: 25000 is 25 fps, and 2500 frames last 100 s.
  mi().frameRate = 25000;
  mi().containerSize = 10000000;
  mi().headerSize = 2048;
  mi().audioStreamCount = 1;
  mi().audio[0].formatTag = 0x55;
  mi().audio[0].byteRate = 16000;
  Complete(mi());
  EXPECT_EQ(mi().videoDuration, 100u);
  EXPECT_EQ(mi().audio[0].duration, 100u);
  EXPECT_EQ(mi().fileDuration, 100u);
  // 16000 bytes a second over the 100 s taken from the video.
  EXPECT_EQ(mi().totalAudioSize, 1600000u);
  // What remains of the container without header and audio: 10000000 - 2048 - 1600000. Over 100 s
  // that is 83979.52 bytes a second, cut to 83979.
  EXPECT_EQ(mi().videoSize, 8397952u);
  EXPECT_EQ(mi().videoByteRate, 83979u);
  EXPECT_EQ(mi().audioOnly, 0u);
  EXPECT_STREQ(mi().videoCodecName, catalogue::VideoCodecName("XVID"));
  EXPECT_STREQ(mi().videoCodecUrl, catalogue::VideoCodecUrl("XVID"));
  // The installed decoder's module is the driver; its format names the tag.
  EXPECT_EQ(mi().videoSupported, kDecodable);
  EXPECT_STREQ(mi().videoDriver, "libgstlibav.so");
  EXPECT_EQ(mi().audio[0].supported, kDecodable);
  EXPECT_STREQ(mi().audio[0].codecName, kMp3Name);
  EXPECT_STREQ(mi().audio[0].codecUrl, catalogue::AudioCodecUrl(0x55));
}

TEST_F(CompletionTest, ShortSingleAudioTrackTakesTheVideoLength) {
  mi().frameCount = 135000;
  mi().frameRate = 25000;  // 5400 s of video
  mi().audioStreamCount = 1;
  // The track's own 30 s are overwritten, not kept, because they fall far short of the 5400 s of
  // video.
  mi().audio[0].duration = 30;
  Complete(mi());
  EXPECT_EQ(mi().audio[0].duration, 5400u);
}

TEST_F(CompletionTest, AudioOnlyFileGetsItsLengthFromSizeAndRate) {
  mi().audioStreamCount = 1;
  mi().audio[0].byteRate = 16000;
  // 3200000 bytes at 16000 a second are 200 s; with no video fields set, the file's length comes
  // from this track.
  mi().audio[0].size = 3200000;
  mi().audio[0].sampleRate = 44100;
  Complete(mi());
  EXPECT_EQ(mi().audioOnly, 1u);
  EXPECT_EQ(mi().audio[0].duration, 200u);
  EXPECT_EQ(mi().fileDuration, 200u);
  EXPECT_EQ(mi().audio[0].lengthUnits, 200u * 44100u);
}

TEST_F(CompletionTest, UnknownCodesAreNotDecodableAndGetTheFallbackNames) {
  platform::SetText(mi().videoFourcc, "ZZZZ");
  mi().audioStreamCount = 1;
  mi().audio[0].formatTag = 0x1234;
  Complete(mi());
  EXPECT_EQ(mi().videoSupported, kNotDecodable);
  EXPECT_EQ(mi().audio[0].supported, kNotDecodable);
  // Unknown codes get the fallback entries.
  EXPECT_STREQ(mi().videoCodecName, catalogue::VideoCodecs[0].name);
  EXPECT_STREQ(mi().audio[0].codecName, catalogue::AudioCodecs[0].name);
}

// Default thresholds: the worked figures of the rating.
TEST_F(CompletionTest, RatesQualityWithTheDefaultShares) {
  struct Case {
    // Sums in the last column list the points for width, video rate and audio rate. An unknown
    // video rate still earns 15 and an unknown audio rate 10, except at 128 wide, where the whole
    // score is 0. Mpeg halves the video part: 15 becomes 7, and the first row's 56 drops to 51.
    const char* what;
    uint8_t kind;
    uint32_t frameRate;
    int32_t width;
    uint32_t videoKbit, audioKbit, sampleRate;
    uint16_t expected;
  } cases[] = {
      {"avi 25 fps 640 1000k 128k", Avi, 25000, 640, 1000, 128, 0, 56},
      {"mpeg halves the video rate", Mpeg, 25000, 640, 1000, 128, 0, 51},
      {"320 wide scores 10", Avi, 0, 320, 0, 0, 0, 10 + 15 + 10},
      {"128 wide scores 0", Avi, 0, 128, 0, 0, 0, 0 + 0 + 0 + 0},
      {"800 wide scores 30", Avi, 0, 800, 0, 0, 0, 30 + 15 + 10},
      {"unknown bit rate in mpeg", Mpeg, 0, 640, 0, 0, 0, 30 + 7 + 10},
      {"audio 44.1 kHz 128k", Avi, 0, 0, 0, 128, 44100, 46},
      {"audio 48 kHz 192k", Avi, 0, 0, 0, 192, 48000, 89},
  };
  for (const Case& c : cases) {
    mi() = MediaInfo{};
    mi().containerKind = c.kind;
    mi().frameRate = c.frameRate;
    mi().width = c.width;
    // The table is in kilobits, the fields in bytes a second: 1000 becomes 125000.
    mi().videoByteRate = c.videoKbit * 1000 / 8;
    mi().audio[0].byteRate = c.audioKbit * 1000 / 8;
    mi().audio[0].sampleRate = c.sampleRate;
    EXPECT_EQ(RateQuality(mi()), c.expected) << c.what;
  }
}

TEST_F(CompletionTest, QualitySharesComeFromTheIniFile) {
  mi().frameRate = 25000;
  mi().width = 640;
  mi().videoByteRate = 125000;
  mi().audio[0].byteRate = 16000;
  // Key names match in any case and with spaces around the equals sign. The audio share under
  // [Other] must have no effect, so audio keeps its default 6 points. Equal minimum and maximum
  // leave no range to scale the video rate in, and it scores 0.
  WriteIni("[quality]\r\nVideoFrameratePerc=40\r\nvideowidthperc = 0\r\nVideoBitrateMin=2000\r\n"
           "VideoBitrateMax=2000\r\n[Other]\r\nAudioBitratePerc=99\r\n");
  // 20 (fps, weight 40) + 0 (width) + 0 (equal range) + 6 (audio, default)
  EXPECT_EQ(RateQuality(mi()), 26);
}

TEST_F(CompletionTest, TotalAudioSizeCountsStreamsBeyondTheThird) {
  mi().audioStreamCount = 5;
  // Only three tracks have a slot. Each comes to 1000 * 10 = 10000 bytes, and the two streams
  // without one are counted at the same size, 50000 in all.
  for (AudioTrackInfo& a : mi().audio) {
    a.byteRate = 1000;
    a.duration = 10;
  }
  Complete(mi());
  EXPECT_EQ(mi().totalAudioSize, 3u * 10000u + 2u * 10000u);
}
