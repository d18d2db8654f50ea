// Inputs the fuzz targets found faults with, kept as fixtures in
// tests/fixtures/ (named after the fault), and what each must give now.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "platform/store/registry.h"
#include "support/recording.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace analysis;
using namespace platform;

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

struct HiveCase {
  const char* fixture;
  LONG openResult;        // of the hive's root
  const char* errorText;  // a part of RegLastErrorText() after the open
};

const HiveCase kHiveCases[] = {
    // 513 nested keys: writing the hive back recursed once per level and
    // overflowed the stack (and its text grows by the square of the depth).
    // Such a file is damaged.
    {"registry-key-too-deep.reg", ERROR_INVALID_DATA, "line 3: a key more than 512 levels deep"},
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
    ASSERT_EQ(AnalyzeFile(Fixture(c.fixture), 0, &host), 0);
    ASSERT_EQ(host.records.size(), 1u);
    const MediaInfo& mi = *host.records[0];
    EXPECT_EQ(mi.containerKind, c.kind);
    c.check(mi);
  }
}

// Each fixture is the HKEY_LOCAL_MACHINE hive; a damaged one refuses a change
// and its file stays as it was.
TEST_F(FuzzRegression, HiveFixturesAreReadOrRefused) {
  for (const HiveCase& c : kHiveCases) {
    SCOPED_TRACE(c.fixture);
    testutil::TempDir dir;
    testutil::ScopedEnv env("WINREG_DIR", dir.path().string());
    const std::string hive = dir.File("HKEY_LOCAL_MACHINE.reg");
    std::filesystem::copy_file(Fixture(c.fixture), hive);
    const std::vector<uint8_t> before = testutil::ReadFile(hive);

    HKEY root = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), c.openResult);
    EXPECT_NE(RegLastErrorText().find(c.errorText), std::string::npos) << RegLastErrorText();
    if (root) RegCloseKey(root);
    if (c.openResult != ERROR_INVALID_DATA) continue;
    const BYTE one[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueEx(HKEY_LOCAL_MACHINE, "v", 0, REG_DWORD, one, 4), ERROR_INVALID_DATA);
    EXPECT_EQ(testutil::ReadFile(hive), before);
  }
}

// The depth limit of the file holds for new keys too; 512 levels still go
// through the file and back.
TEST_F(FuzzRegression, KeysNestAtMost512Levels) {
  testutil::TempDir dir;
  testutil::ScopedEnv env("WINREG_DIR", dir.path().string());
  std::string path;
  for (int i = 0; i < 512; ++i) path += "\\k";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  HKEY deeper = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, "one more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(deeper, nullptr);
  RegCloseKey(key);

  // Read again from a copy of the file.
  testutil::TempDir copy;
  std::filesystem::copy_file(dir.File("HKEY_LOCAL_MACHINE.reg"), copy.File("HKEY_LOCAL_MACHINE.reg"));
  testutil::ScopedEnv again("WINREG_DIR", copy.path().string());
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << RegLastErrorText();
  RegCloseKey(key);
}
