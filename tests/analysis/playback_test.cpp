// The playback support test and the media detector probe, on real files.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/media/decoders.h"
#include "platform/media/mediahost.h"
#include "platform/system/textfield.h"
#include "support/decoders.h"
#include "support/preroll.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace analysis;
using namespace texts;

namespace {

std::string Text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    record_ = NewMediaInfo();
    CurrentMediaInfo = record_.get();
  }
  void TearDown() override {
    platform::media::SetDisabledElements({});
    CurrentMediaInfo = nullptr;
  }
  MediaInfo& mi() { return *record_; }
  void Fresh(uint8_t kind = Undetected) {
    record_ = NewMediaInfo();
    CurrentMediaInfo = record_.get();
    record_->containerKind = kind;
  }

  std::unique_ptr<MediaInfo> record_;
};

struct FillCase {
  const samples::Sample* sample;
  uint8_t kind;  // as detection left it
  const char* label;
  uint32_t audioOnly;
  const char* fourcc;
  const char* videoName;
  const char* audioName;
};

// A decoder's name is cut at its last space; the splitter's name gives the
// label; a four-character-code subtype gives the code, another the name.
const FillCase kFill[] = {
    {&samples::kAvi, Undetected, "Avi", 0, "MP4V", "", "libav MP3 (MPEG audio layer 3)"},
    {&samples::kMpeg, Undetected, "MPEG", 0, "", "libav MPEG-2 video", "libav MP2 (MPEG audio layer 2)"},
    {&samples::kOgg, Undetected, "Ogg", 0, "", "Theora video", "Vorbis audio"},
    {&samples::kReal, Undetected, "RealMedia", 0, "RV20", "", "ATSC A/52 audio"},
    // ASF: the source itself is examined, and no label is derived.
    {&samples::kAsf, Asf, "", 0, "WMV2", "", "libav Windows Media Audio 2"},
    {&samples::kMatroska, Undetected, "Matroska", 0, "AVC1", "", "Vorbis audio"},
    {&samples::kMp4, Undetected, "QuickTime", 0, "AVC1", "", "libav AAC (Advanced Audio Coding)"},
    // Four filters: audio only, and the parser is accepted with two pins.
    {&samples::kMp3, Undetected, "MPEG", 1, "", "", "libav MP3 (MPEG audio layer 3)"},
    {&samples::kWav, Undetected, "WAV", 1, "", "", "Fake"},
};

}  // namespace

TEST_F(Playback, FillModeDescribesTheRenderedStreams) {
  for (const FillCase& c : kFill) {
    SCOPED_TRACE(c.sample->name);
    Fresh(c.kind);
    ASSERT_EQ(TestPlayback(samples::Make(*c.sample), 1), 0) << LastErrorText;
    EXPECT_EQ(Text(mi().containerLabel), c.label);
    EXPECT_EQ(mi().audioOnly, c.audioOnly);
    EXPECT_EQ(Text(mi().videoFourcc), c.fourcc);
    EXPECT_EQ(Text(mi().videoCodecName), c.videoName);
    EXPECT_EQ(mi().videoSupported, c.sample->video ? kDecodable : kNotDecodable);
    EXPECT_EQ(mi().audioStreamCount, 1);
    EXPECT_EQ(Text(mi().audio[0].codecName), c.audioName);
    EXPECT_EQ(mi().audio[0].supported, kDecodable);
  }
}

namespace {

// Files of three streams, and raw audio whose container's caps are not the
// stream's: each as a real decodebin graph renders it.
struct RealCase {
  const char* name;
  std::string recipe;
  const char* label;
  uint32_t audioOnly;
  const char* fourcc;
  const char* videoName;
  uint8_t audioStreams;
  const char* audioName;  // of every audio track
  uint16_t tag;           // of every audio track, from the probe
};

const std::string kSecondTone = "-f lavfi -i sine=frequency=880:sample_rate=44100:duration=2 ";
// One subtitle from 0 to 1.5 s, as an SRT file in a data URI.
const std::string kSubtitle =
    "-f srt -i 'data:text/plain;base64,MQowMDowMDowMCwwMDAgLS0+IDAwOjAwOjAxLDUwMApIZWxsbwo=' ";
const std::string kThreeInputs = samples::kVideo + samples::kAudio + kSecondTone + "-shortest -map 0 -map 1 -map 2 ";

const RealCase kReal[] = {
    {"two-audio.mp4", kThreeInputs + "-c:v libx264 -c:a aac", "QuickTime", 0, "AVC1", "", 2,
     "libav AAC (Advanced Audio Coding)", 0x00FF},
    {"two-audio.mkv", kThreeInputs + "-c:v libx264 -c:a libvorbis", "Matroska", 0, "AVC1", "", 2, "Vorbis audio",
     0x674F},
    {"subtitle.mp4",
     samples::kVideo + samples::kAudio + kSubtitle + "-map 0 -map 1 -map 2 -t 2 -c:v libx264 -c:a aac -c:s mov_text",
     "QuickTime", 0, "AVC1", "", 1, "libav AAC (Advanced Audio Coding)", 0x00FF},
    // Our transport stream reader names MPEG-2 video by its code, as the
    // MPEG reader does, where the framework's caps name none.
    {"three.ts", kThreeInputs + "-c:v mpeg2video -c:a mp2", "MPEG", 0, "MPG2", "", 2,
     "libav MP2 (MPEG audio layer 2)", 0x0050},
    {"float.wav", samples::kAudio + "-c:a pcm_f32le", "WAV", 1, "", "", 1, "Fake", 0x0003},
    {"tone.aiff", samples::kAudio + "-c:a pcm_s16be", "AIFF", 1, "", "", 1, "Fake", 0x0001},
};

// GStreamer 1.22's AIFF parser now and then stalls a discovery until its
// time limit (gst-discoverer-1.0 does too, under load): a run that ran out of
// time is asked again, on a fresh record.
template <typename Ask>
int AskedAgainAfterAStall(Ask ask) {
  int result = ask();
  for (int again = 0; again < 3 && result != 0; ++again) {
    if (std::string(LastErrorText) != "The media framework could not open the file in time.") break;
    result = ask();
  }
  return result;
}

}  // namespace

// Every stream is found through the splitter, whatever the number of
// streams; the probe takes the tag from the raw stream's caps.
TEST_F(Playback, ThreeStreamsAndRawAudioAsARealGraphRendersThem) {
  for (const RealCase& c : kReal) {
    SCOPED_TRACE(c.name);
    const std::string file = testutil::CachedMedia(c.name, c.recipe);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(AskedAgainAfterAStall([&] {
                Fresh();
                return TestPlayback(file, 1);
              }),
              0)
        << LastErrorText;
    EXPECT_EQ(Text(mi().containerLabel), c.label);
    EXPECT_EQ(mi().audioOnly, c.audioOnly);
    EXPECT_EQ(Text(mi().videoFourcc), c.fourcc);
    EXPECT_EQ(Text(mi().videoCodecName), c.videoName);
    EXPECT_EQ(mi().videoSupported, c.audioOnly ? kNotDecodable : kDecodable);
    ASSERT_EQ(mi().audioStreamCount, c.audioStreams);
    for (unsigned k = 0; k < c.audioStreams; ++k) {
      EXPECT_EQ(Text(mi().audio[k].codecName), c.audioName) << k;
      EXPECT_EQ(mi().audio[k].supported, kDecodable) << k;
    }
    ASSERT_EQ(AskedAgainAfterAStall([&] {
                Fresh(DirectShow);
                return ProbeDirectShow(file);
              }),
              0)
        << LastErrorText;
    ASSERT_EQ(mi().audioStreamCount, c.audioStreams);
    for (unsigned k = 0; k < c.audioStreams; ++k) EXPECT_EQ(mi().audio[k].formatTag, c.tag) << k;
    if (!c.audioOnly) {
      EXPECT_EQ(mi().width, 320);
      EXPECT_EQ(mi().frameRate, 25000u);
    }
  }
}

TEST_F(Playback, CheckModeSetsOnlyTheSupportStates) {
  for (const samples::Sample* s : {&samples::kAvi, &samples::kMatroska, &samples::kMp3}) {
    SCOPED_TRACE(s->name);
    Fresh(Avi);
    ASSERT_EQ(TestPlayback(samples::Make(*s), 0), 0) << LastErrorText;
    EXPECT_EQ(mi().videoSupported, s->video ? kDecodable : kNotDecodable);
    EXPECT_EQ(mi().audio[0].supported, kDecodable);
    EXPECT_EQ(mi().audioOnly, s->video ? 0u : 1u);
    EXPECT_EQ(mi().audioStreamCount, 0);
    EXPECT_EQ(mi().containerLabel[0], 0);
    EXPECT_EQ(mi().videoFourcc[0], 0);
    EXPECT_EQ(mi().audio[0].codecName[0], 0);
  }
}

// A stream whose decoder was made unavailable is not marked; the file still
// passes, in both modes, once a name query followed the partial render.
TEST_F(Playback, PartialRenderMarksOnlyTheDecodedStreams) {
  const std::string file = samples::Make(samples::kAvi);
  platform::media::SetDisabledElements(testutil::AllVideoDecoders(platform::MakeFourcc('X', 'V', 'I', 'D')));
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Fresh();
    ASSERT_EQ(TestPlayback(file, mode), 0) << LastErrorText;
    EXPECT_EQ(mi().videoSupported, kNotDecodable);
    EXPECT_EQ(mi().audio[0].supported, kDecodable);
    EXPECT_EQ(mi().audioOnly, 1u);  // source, splitter, one decoder, one renderer
    EXPECT_EQ(mi().videoFourcc[0], 0);
    EXPECT_EQ(mi().audioStreamCount, mode == 1 ? 1 : 0);
  }
}

TEST_F(Playback, FailureLeavesTheRecordAndSetsTheFrameworkText) {
  testutil::TempDir dir;
  const std::string file = dir.File("noise.dat");
  std::vector<uint8_t> noise(50000);
  uint32_t x = 99;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  testutil::WriteFile(file, noise);
  for (int mode : {0, 1}) {
    Fresh();
    EXPECT_EQ(TestPlayback(file, mode), -1);
    EXPECT_STREQ(LastErrorText, "Could not determine type of stream.");
    EXPECT_EQ(mi().audioOnly, 0u);
    EXPECT_EQ(mi().containerKind, Undetected);
  }
}

TEST_F(Playback, CrashOfTheFrameworkCostsOneAnswer) {
  const std::string file = samples::Make(samples::kMp3);
  // The file goes to GStreamer's preroll, which crashes, whatever reads it otherwise.
  const testutil::PrerollOnly preroll;
  ASSERT_EQ(platform::media::ArmHelperFault(platform::media::Fault::Crash), platform::media::StatusCode::Ok);
  EXPECT_EQ(TestPlayback(file, 1), -1);
  EXPECT_STREQ(LastErrorText, "The media framework stopped while handling this file.");
  EXPECT_EQ(mi().audio[0].supported, kNotDecodable);
  Fresh();
  EXPECT_EQ(TestPlayback(file, 1), 0) << LastErrorText;
  EXPECT_EQ(mi().audio[0].supported, kDecodable);
}

struct ProbeCase {
  const samples::Sample* sample;
  uint16_t tag;
  uint32_t minByteRate, maxByteRate;
};

TEST_F(Playback, ProbeDescribesTheDetectorsStreams) {
  const ProbeCase cases[] = {
      {&samples::kMp3, 0x0055, 7000, 9000},  // from the file's size: no bit rate is given
      {&samples::kWav, 0x0001, 88200, 88200},
      {&samples::kMp4, 0x00FF, 5000, 12000},
      {&samples::kAvi, 0x0055, 7000, 9000},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.sample->name);
    Fresh(DirectShow);
    // What the fill-mode test left: kept, except the audio count and names.
    platform::SetText(mi().videoFourcc, "ABCD");
    platform::SetText(mi().videoCodecName, "kept");
    mi().videoSupported = kDecodable;
    mi().audioStreamCount = 2;
    platform::SetText(mi().audio[0].codecName, "cleared");
    mi().audio[0].supported = kDecodable;

    ASSERT_EQ(ProbeDirectShow(samples::Make(*c.sample)), 0) << LastErrorText;
    EXPECT_EQ(Text(mi().videoFourcc), "ABCD");
    EXPECT_EQ(Text(mi().videoCodecName), "kept");
    EXPECT_EQ(mi().videoSupported, kDecodable);
    EXPECT_EQ(mi().audio[0].supported, kDecodable);
    EXPECT_EQ(mi().audioStreamCount, 1);
    const AudioTrackInfo& a = mi().audio[0];
    EXPECT_EQ(a.codecName[0], 0);
    EXPECT_EQ(a.formatTag, c.tag);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.sampleRate, 44100u);
    EXPECT_GE(a.byteRate, c.minByteRate);
    EXPECT_LE(a.byteRate, c.maxByteRate);
    EXPECT_EQ(a.duration, 2u);
    if (c.sample->video) {
      EXPECT_EQ(mi().width, 320);
      EXPECT_EQ(mi().height, 240);
      EXPECT_EQ(mi().frameRate, 25000u);
      EXPECT_EQ(mi().videoDuration, 2u);
    } else {
      EXPECT_EQ(mi().width, 0);
      EXPECT_EQ(mi().videoDuration, 0u);
    }
  }
}

TEST_F(Playback, ProbeFailureLeavesTheRecordUntouched) {
  testutil::TempDir dir;
  const std::string file = dir.File("zeros.dat");
  testutil::WriteFile(file, std::vector<uint8_t>(4096, 0));
  mi().audioStreamCount = 2;
  EXPECT_EQ(ProbeDirectShow(file), -1);
  EXPECT_NE(LastErrorText[0], 0);
  EXPECT_EQ(mi().audioStreamCount, 2);
  EXPECT_EQ(ProbeDirectShow(dir.File("missing.mp3")), -1);
  EXPECT_NE(LastErrorText[0], 0);
}
