// A folder scan hands the files without a container magic to the media
// helper ahead of their turn: every record is the one the file gets when it
// is analysed alone, in fast and in full analysis.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "app/options.h"
#include "app/scan.h"
#include "platform/media/mediahost.h"
#include "support/recording.h"
#include "support/samples.h"
#include "support/testutil.h"

namespace {

bool SameRecord(const analysis::MediaInfo& a, const analysis::MediaInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(FolderScanLookahead, RecordsAreThoseOfFilesAnalysedAlone) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  testutil::LoadShippedTexts();
  testutil::TempDir dir;
  namespace fs = std::filesystem;
  // Framework files around files with a magic, more than the look-ahead's window.
  const samples::Sample* kinds[] = {&samples::kAvi, &samples::kMp3, &samples::kWav, &samples::kMp4, &samples::kMp3};
  for (int i = 0; i < 80; ++i) {
    const samples::Sample& s = *kinds[i % 5];
    char name[32];
    std::snprintf(name, sizeof name, "f%03d%s", i, fs::path(s.name).extension().c_str());
    fs::copy_file(samples::Make(s), dir.File(name));
  }
  app::settings.szFilter = "*.avi;*.mp3;*.wav;*.mp4";
  testutil::MessageRecorder messages;
  analysis::SilentMode = true;
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "full");
    analysis::FastAnalyze = fast;
    testutil::RecordingHost scanned;
    app::ScanFolder(scanned, dir.path().string(), false, 0);
    ASSERT_EQ(scanned.records.size(), 80u);
    platform::media::StopHelper();  // nothing learnt before
    for (std::size_t i = 0; i < scanned.records.size(); ++i) {
      testutil::RecordingHost alone;
      ASSERT_EQ(analysis::AnalyzeFile(scanned.names[i], 0, &alone), 0);
      ASSERT_EQ(alone.records.size(), 1u);
      EXPECT_TRUE(SameRecord(*scanned.records[i], *alone.records[0])) << scanned.names[i];
    }
  }
}
