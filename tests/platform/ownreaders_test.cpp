// Our own readers against GStreamer's preroll: for files that ffmpeg makes,
// the playback graph built from the parse is the preroll's, filter for
// filter and pin for pin, and the detector's streams agree with it wherever
// the preroll's figure is right.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "analysis/frameworkanswers.h"
#include "platform/media/decoders.h"
#include "platform/media/mediaclient.h"
#include "platform/media/mediahost.h"
#include "support/graphtext.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

std::string Describe(const media::RenderAnswer& a) { return testutil::GraphText(a); }

std::string Describe(const media::StreamFacts& s) {
  char text[200];
  std::snprintf(text, sizeof text, "major %d format %d length %.0f %dx%d frame %lld tag %04x ch %u rate %u",
                static_cast<int>(s.major), static_cast<int>(s.format), s.length, s.width, s.height,
                static_cast<long long>(s.frameTime), s.formatTag, s.channels, s.sampleRate);
  return text;
}

struct Case {
  const char* name;
  const char* args;  // ffmpeg's arguments after the inputs
  bool video;
};

// Files of the kinds our readers know, as ffmpeg makes them.
const Case kCases[] = {
    {"h264-aac.mp4", "-c:v libx264 -c:a aac", true},
    {"mpeg4-mp3.mov", "-c:v mpeg4 -c:a libmp3lame", true},
    {"h264-ac3.mp4", "-c:v libx264 -c:a ac3", true},
    {"mpeg4-pcm.mov", "-c:v mpeg4 -c:a pcm_s16le", true},
    {"h263-amr.3gp", "-s 176x144 -c:v h263 -c:a libopencore_amrnb -ar 8000 -ac 1", true},
    {"aac.m4a", "-c:a aac", false},
    {"alac.m4a", "-c:a alac", false},
    {"mp2.mov", "-c:a mp2", false},
    {"hevc.mp4", "-c:v libx265 -an", true},
    {"fragmented.mp4", "-c:v libx264 -c:a aac -movflags frag_keyframe+empty_moov", true},
    {"timecode.mov", "-c:v libx264 -c:a aac -timecode 01:00:00:00", true},  // no stream for the timecode
    {"two-audio.mp4", "-f lavfi -i sine=frequency=880:duration=2 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac", true},
};

class OwnReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!analysis::OwnReadersEnabled()) GTEST_SKIP() << "KELVIDOR_OWN_READERS=0";
  }
};

TEST_F(OwnReaders, GraphIsThePrerollsAndStreamsAgree) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = testutil::CachedMedia(c.name, (c.video ? samples::kBoth : samples::kAudio) + c.args);
    if (file.empty()) continue;  // this ffmpeg has no such encoder
    ASSERT_TRUE(analysis::KnownToOwnReaders(file));  // the look-ahead does not hand it to the helper
    const media::RenderAnswer preroll = media::RenderGraph(file);
    const media::RenderAnswer own = analysis::FrameworkGraph(file);
    EXPECT_EQ(Describe(own), Describe(preroll));

    const media::DetectAnswer prerolled = media::DetectStreams(file);
    const media::DetectAnswer parsed = analysis::FrameworkStreams(file);
    EXPECT_EQ(parsed.status.code, prerolled.status.code);
    ASSERT_EQ(parsed.streams.size(), prerolled.streams.size());
    for (std::size_t i = 0; i < parsed.streams.size(); ++i) {
      EXPECT_EQ(Describe(parsed.streams[i]), Describe(prerolled.streams[i])) << "stream " << i;
      // Byte rates: the parse's own, from the sizes of the samples, within
      // a tenth of a tag's nominal figure.
      const double a = parsed.streams[i].byteRate, b = prerolled.streams[i].byteRate;
      if (b > 0 && parsed.streams[i].format == media::StreamFormat::WaveFormat) {
        EXPECT_NEAR(a, b, b / 10) << "stream " << i;
      }
    }
  }
}

// A file that none of our readers knows goes to the preroll, and to the
// look-ahead.
TEST_F(OwnReaders, OtherFilesAreLeftToThePreroll) {
  testutil::TempDir dir;
  const std::string noise = dir.File("noise.bin");
  std::vector<uint8_t> bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919 >> 3);
  testutil::WriteFile(noise, bytes);
  EXPECT_FALSE(analysis::KnownToOwnReaders(noise));
  EXPECT_EQ(Describe(analysis::FrameworkGraph(noise)), Describe(media::RenderGraph(noise)));
  EXPECT_FALSE(analysis::KnownToOwnReaders(dir.File("missing.mp4")));
}

// Decoders taken away by the disabling marks: the parsed graph renders
// partly, or fails with GStreamer's text, as the preroll does; the answers
// kept for caps are dropped with the change.
TEST_F(OwnReaders, DisabledDecodersAreMissingAsInThePreroll) {
  const std::string file = testutil::CachedMedia("h264-aac.mp4", samples::kBoth + "-c:v libx264 -c:a aac");
  ASSERT_FALSE(file.empty());
  const auto elementsOf = [](const std::vector<media::DecoderDesc>& decoders) {
    std::set<std::string> names;
    for (const media::DecoderDesc& d : decoders) names.insert(d.element);
    return names;
  };
  // Every decoder of a code, taken away one after the other.
  const auto allOf = [&](auto decodersOf) {
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
      const std::set<std::string> found = elementsOf(decodersOf());
      if (found.empty()) break;
      names.insert(found.begin(), found.end());
      media::SetDisabledElements(names);
    }
    media::SetDisabledElements({});
    return names;
  };
  const std::set<std::string> aac = allOf([] { return AudioDecoders(0x00FF); });
  const std::set<std::string> h264 = allOf([] { return VideoDecoders(MakeFourcc('A', 'V', 'C', '1')); });
  ASSERT_FALSE(aac.empty());
  ASSERT_FALSE(h264.empty());
  EXPECT_EQ(Describe(analysis::FrameworkGraph(file)), Describe(media::RenderGraph(file)));
  media::SetDisabledElements(aac);
  const media::RenderAnswer partial = analysis::FrameworkGraph(file);
  EXPECT_EQ(partial.status.code, platform::media::StatusCode::PartialRender);
  EXPECT_EQ(Describe(partial), Describe(media::RenderGraph(file)));
  std::set<std::string> both = aac;
  both.insert(h264.begin(), h264.end());
  media::SetDisabledElements(both);
  const media::RenderAnswer none = analysis::FrameworkGraph(file);
  EXPECT_TRUE(platform::media::IsFailure(none.status.code));
  EXPECT_EQ(Describe(none), Describe(media::RenderGraph(file)));
  EXPECT_EQ(analysis::FrameworkStreams(file).status.text, none.status.text);
  media::SetDisabledElements({});
  EXPECT_EQ(analysis::FrameworkGraph(file).status.code, platform::media::StatusCode::Ok);
}

// A file replaced between two analyses is read again, not answered from the
// reading of the file that was there before.
TEST_F(OwnReaders, FileReplacedBetweenAnalysesIsReadAgain) {
  const std::string mono = testutil::CachedMedia("mono8k.wav", samples::kAudio + "-ac 1 -ar 8000 -c:a pcm_s16le");
  const std::string stereo = testutil::CachedMedia("stereo44k.wav", samples::kAudio + "-ac 2 -ar 44100 -c:a pcm_s16le");
  ASSERT_FALSE(mono.empty());
  ASSERT_FALSE(stereo.empty());
  testutil::TempDir dir;
  const std::string file = dir.File("take.wav");
  const auto rateNow = [&] {
    const media::DetectAnswer a = analysis::FrameworkStreams(file);
    return a.streams.empty() ? 0u : a.streams[0].sampleRate;
  };
  testutil::WriteFile(file, testutil::ReadFile(mono));
  EXPECT_EQ(rateNow(), 8000u);
  testutil::WriteFile(file, testutil::ReadFile(stereo));
  EXPECT_EQ(rateNow(), 44100u);
}
}  // namespace
