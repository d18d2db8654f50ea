// Inputs the fuzz targets found faults with, kept as fixtures in
// tests/fixtures/ (named after the fault), and what each must give now.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "support/recording.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace analysis;

namespace {

std::string Fixture(const std::string& name) { return std::string(KV_SOURCE_DIR) + "/tests/fixtures/" + name; }

struct MediaCase {
  const char* fixture;
  ContainerKind kind;
  std::function<void(const MediaInfo&)> check;
};

const MediaCase kMediaCases[] = {
    // A width of 2^31 - 1: the width share overflowed 32 bits (and scored 0).
    // It scores the share's maximum: 10 (25 fps) + 30 (width) + 0 (the few
    // bytes of video) + 10 (no audio bit rate).
    {"avi-huge-width.avi", Avi,
     [](const MediaInfo& mi) {
       EXPECT_EQ(mi.width, 0x7FFFFFFF);
       EXPECT_EQ(mi.qualityPercent, 50);
     }},
};

}  // namespace

class FuzzRegression : public ::testing::Test {
 protected:
  void SetUp() override { testutil::LoadShippedTexts(); }
  testutil::TempDir windir_;
  testutil::ScopedEnv env_{"WINDIR", windir_.path().string()};  // no kelvidor.ini: the default shares
  testutil::MessageRecorder messages_;
};

TEST_F(FuzzRegression, MediaFixturesAreAnalysed) {
  SilentMode = true;
  FastAnalyze = true;
  for (const MediaCase& c : kMediaCases) {
    SCOPED_TRACE(c.fixture);
    testutil::RecordingHost host;
    ASSERT_EQ(AnalyzeFile(Fixture(c.fixture), 0), 0);
    ASSERT_EQ(host.records.size(), 1u);
    const MediaInfo& mi = *host.records[0];
    EXPECT_EQ(mi.containerKind, c.kind);
    c.check(mi);
  }
}
