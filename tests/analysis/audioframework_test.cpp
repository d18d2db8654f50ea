// The audio file readers against GStreamer's preroll: for the files that
// ffmpeg makes of each kind, the playback graph built from the parse is the
// preroll's, filter for filter and pin for pin (the same splitter, the same
// decoder for the caps), and the detector's streams agree with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analysis/frameworkanswers.h"
#include "platform/media/mediaclient.h"
#include "support/graphtext.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

std::string Describe(const media::RenderAnswer& a) { return testutil::GraphText(a); }

std::string Describe(const media::StreamFacts& s) {
  char text[160];
  std::snprintf(text, sizeof text, "major %d format %d length %.0f tag %04x ch %u rate %u", static_cast<int>(s.major),
                static_cast<int>(s.format), s.length, s.formatTag, s.channels, s.sampleRate);
  return text;
}

struct Case {
  const char* name;
  const char* args;  // ffmpeg's arguments after the tone
  // Where the preroll's figure is wrong and the parse's right (as ffprobe
  // and mediainfo give it): its length of ADPCM (the file's size over a
  // byte rate it guesses), its byte rate of FLAC (the whole file's, with
  // the metadata blocks).
  bool prerollLengthWrong = false, prerollByteRateWrong = false;
};

const Case kCases[] = {
    {"cbr.mp3", "-ac 2 -c:a libmp3lame -b:a 128k"},
    {"vbr.mp3", "-c:a libmp3lame -q:a 4"},
    {"bare.mp3", "-c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0"},
    {"layer2.mpga", "-c:a mp2 -b:a 192k -f mp2"},
    {"s16.wav", "-ac 2 -c:a pcm_s16le"},
    {"u8.wav", "-c:a pcm_u8"},
    {"s24-6ch.wav", "-ac 6 -c:a pcm_s24le"},
    {"f32.wav", "-c:a pcm_f32le"},
    {"mulaw.wav", "-c:a pcm_mulaw"},
    {"msadpcm.wav", "-c:a adpcm_ms", true, true},
    {"imaadpcm.wav", "-c:a adpcm_ima_wav", true, true},
    {"mp3.wav", "-c:a libmp3lame -b:a 64k"},
    {"rf64.wav", "-c:a pcm_s16le -rf64 always"},
    {"s16.aiff", "-ac 2 -c:a pcm_s16be"},
    {"s24.aiff", "-c:a pcm_s24be"},
    {"sowt.aifc", "-c:a pcm_s16le -f aiff"},
    {"fl32.aifc", "-c:a pcm_f32be -f aiff"},
    {"s16.au", "-c:a pcm_s16be"},
    {"mulaw.au", "-c:a pcm_mulaw"},
    {"alaw.au", "-ac 2 -c:a pcm_alaw"},
    {"tone.flac", "-c:a flac", false, true},
    {"tagged.flac", "-c:a flac -metadata title=Tone", false, true},
};

TEST(AudioReadersAgainstThePreroll, GraphIsThePrerollsAndStreamsAgree) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  if (!analysis::OwnReadersEnabled()) GTEST_SKIP() << "KELVIDOR_OWN_READERS=0";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = testutil::CachedMedia(std::string("own-") + c.name, samples::kAudio + c.args);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(analysis::KnownToOwnReaders(file));
    EXPECT_EQ(Describe(analysis::FrameworkGraph(file)), Describe(media::RenderGraph(file)));

    const media::DetectAnswer prerolled = media::DetectStreams(file);
    const media::DetectAnswer parsed = analysis::FrameworkStreams(file);
    EXPECT_EQ(parsed.status.code, prerolled.status.code);
    ASSERT_EQ(parsed.streams.size(), prerolled.streams.size());
    for (std::size_t i = 0; i < parsed.streams.size(); ++i) {
      media::StreamFacts reference = prerolled.streams[i];
      if (c.prerollLengthWrong) reference.length = 2;  // the tone's
      EXPECT_EQ(Describe(parsed.streams[i]), Describe(reference)) << "stream " << i;
      // The parse's byte rate: the header's or the frames' own, within a
      // tenth of the preroll's (which takes the file's size over its length
      // where nothing gives a rate).
      const double a = parsed.streams[i].byteRate, b = prerolled.streams[i].byteRate;
      if (b > 0 && !c.prerollByteRateWrong) {
        EXPECT_NEAR(a, b, b / 10) << "stream " << i;
      }
    }
  }
}

}  // namespace
