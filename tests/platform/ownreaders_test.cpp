// Our own readers against GStreamer's preroll: for files that ffmpeg makes,
// the playback graph built from the parse is the preroll's, filter for
// filter and pin for pin, and the detector's streams agree with it wherever
// the preroll's figure is right.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/frameworkanswers.h"
#include "platform/mediaclient.h"
#include "platform/mediahost.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

std::string Describe(const media::RenderAnswer& a) {
  std::string out = "status " + std::to_string(a.status.code) + " " + a.status.text + "\n";
  for (const media::Filter& f : a.graph.filters) {
    out += f.name + " role " + std::to_string(static_cast<int>(f.role)) + ":";
    for (const media::Pin& p : f.pins) {
      char pin[96];
      std::snprintf(pin, sizeof pin, " [%s %d.%d major %d code %08x]", p.direction == media::PinDirection::Input ? "in" : "out",
                    p.peerFilter, p.peerPin, static_cast<int>(p.major), p.subtypeCode);
      out += pin;
    }
    out += "\n";
  }
  return out;
}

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
    ASSERT_TRUE(analysis::KnownToOwnReaders(file));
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

}  // namespace
