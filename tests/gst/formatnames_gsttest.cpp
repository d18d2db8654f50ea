// A wave format tag is named by its format, as the framework describes its
// caps, and codecs.xml names every tag the framework knows the same way, so
// that a tag reads the same whatever the container and the decoder.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/codecnames.h"
#include "platform/gst/capsmap.h"

namespace {

using platform::gst::WaveTagFormatName;

TEST(FormatNames, TagsAreNamedByTheirFormat) {
  EXPECT_EQ(WaveTagFormatName(0x0001), "PCM");
  EXPECT_EQ(WaveTagFormatName(0x0003), "IEEE Float");
  EXPECT_EQ(WaveTagFormatName(0x0055), "MPEG-1 Layer 3 (MP3)");
  EXPECT_EQ(WaveTagFormatName(0x2000), "AC-3 (ATSC A/52)");
  EXPECT_EQ(WaveTagFormatName(0x0161), "Windows Media Audio 8");
  EXPECT_EQ(WaveTagFormatName(0x0022), "DSP Group TrueSpeech");  // pbutils has no text: the RIFF helper's
  EXPECT_EQ(WaveTagFormatName(0), "");
  EXPECT_EQ(WaveTagFormatName(0x7A7A), "");
}

TEST(FormatNames, CodecsXmlNamesEveryTagTheFrameworkKnowsAsItDoes) {
  catalogue::AudioCodecs.clear();
  catalogue::VideoCodecs.clear();
  ASSERT_EQ(catalogue::LoadCodecNames(KV_DATA_DIR), 0);
  int compared = 0;
  for (std::size_t i = 1; i < catalogue::AudioCodecs.size(); ++i) {
    const catalogue::AUDIOCODEC& c = catalogue::AudioCodecs[i];
    const std::string framework = WaveTagFormatName(c.tag);
    if (framework.empty()) continue;
    EXPECT_EQ(std::string(c.name), framework) << std::hex << c.tag;
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

}  // namespace
