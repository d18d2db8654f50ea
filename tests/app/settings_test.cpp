/*
 * Runs LoadSettings and SaveSettings against a registry hive that lives as a text file in a
 * temporary folder. The fixture points WINREG_DIR at that folder. A test writes the hive by hand,
 * lets SaveSettings write it, or leaves it out, then checks the globals settings and columnIds
 * that LoadSettings fills. The returned bool is true for a first run, which here means that no
 * filter could be read.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/columns.h"
#include "app/options.h"
#include "platform/store/registry.h"
#include "support/appstate.h"
#include "support/recording.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace app;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  std::string Hive() const { return dir_.File("winreg/HKEY_LOCAL_MACHINE.reg"); }
  // The body holds value lines only, each with its own line end, because the file header and the
  // key line are put in front here.
  void WriteHive(const std::string& body) {
    std::filesystem::create_directories(dir_.File("winreg"));
    testutil::WriteFile(Hive(), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\r\n" + body);
  }

  testutil::TempDir dir_;
  // Declared after dir_ because its initializer asks dir_ for the path; members are built in the
  // order of declaration.
  testutil::ScopedEnv env_{"WINREG_DIR", dir_.File("winreg")};
  testutil::AppState appState_;
};

}  // namespace

TEST_F(SettingsTest, MissingKeyIsAFirstRunWithDefaults) {
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(columnIds, kDefaultColumnIds);
  EXPECT_EQ(settings.szFontName, "MS Sans Serif");
  EXPECT_EQ(settings.ChClearList, 1u);
  EXPECT_EQ(settings.ChScanRec, 0u);
  // Only the first three columns start with a width; 0 hides a column.
  const std::array<int32_t, kListColumns> widths = {260, 170, 150, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(settings.columnWidths, widths);
  EXPECT_FALSE(settings.programFolder.empty());
}

TEST_F(SettingsTest, KeyWithoutFilterIsAFirstRunToo) {
  WriteHive("\"ChScanRec\"=dword:00000001\r\n");
  EXPECT_TRUE(LoadSettings());
  // A first run still takes over the values that the key does hold.
  EXPECT_EQ(settings.ChScanRec, 1u);
  WriteHive("\"szFilter\"=\"Video|*.AVI;*.MPG\"\r\n");
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(settings.szFilter, "video|*.avi;*.mpg");  // used in lower case
  // The shipped filters are longer than 255 bytes: such a filter is read, and
  // the run is no first run.
  std::string longFilter = "Media files|";
  while (longFilter.size() < 480) longFilter += "*.ext;";
  // The text starts with 12 bytes and grows by 6, so it ends at exactly 480 bytes. Its only
  // capital is the leading M.
  WriteHive("\"szFilter\"=\"" + longFilter + "\"\r\n");
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(settings.szFilter, "m" + longFilter.substr(1));  // in lower case
}

TEST_F(SettingsTest, SavedSettingsAreReadByTheNextRun) {
  LoadSettings();
  settings.currentFolder = "/media/Filme/Ünïcödé 日本";
  settings.szFilter = "*.avi";
  settings.szLang = "Deutsch";
  settings.ChScanRec = 1;
  settings.ChExpCol = 1;
  settings.columnWidths[1] = 222;
  settings.windowWidth = 900;
  columnIds = {0, 5, 14, 8, -1, -1, -1, -1, -1};
  SaveSettings();

  // Both globals go back to their defaults, so the values checked below can only come from the
  // stored hive.
  settings = Settings{};
  columnIds = kDefaultColumnIds;
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(settings.currentFolder, "/media/Filme/Ünïcödé 日本");
  EXPECT_EQ(settings.szLang, "Deutsch");
  EXPECT_EQ(settings.ChScanRec, 1u);
  EXPECT_EQ(settings.ChExpCol, 1u);
  EXPECT_EQ(columnIds[1], 5);
  EXPECT_EQ(columnIds[3], 8);
  EXPECT_EQ(settings.columnWidths[1], 222);
  EXPECT_EQ(settings.columnWidths[3], 0);  // the width it had when saved
  EXPECT_EQ(settings.windowWidth, 900);
  EXPECT_FALSE(settings.windowLeft.has_value());
}

TEST_F(SettingsTest, StoredValuesAreCheckedAndCut) {
  // The numbers are hexadecimal: colWidth3 is 120, colId4 is 99, and ffffffff is read as -1, the
  // id of an unused column.
  WriteHive("@=\"/opt/kelvidor/share\"\r\n\"szFilter\"=\"x\"\r\n\"colId3\"=dword:ffffffff\r\n\"colWidth3\"=dword:00000078\r\n"
            "\"colId0\"=dword:00000007\r\n\"colId4\"=dword:00000063\r\n\"szLang\"=\"" + std::string(30, 'L') + "\"\r\n"
            "\"szFontName\"=\"" + std::string(300, 'F') + "\"\r\n\"colWidth1\"=hex:10,00,00,00\r\n");
  LoadSettings();
  EXPECT_EQ(settings.programFolder, "/opt/kelvidor/share");
  EXPECT_EQ(columnIds[3], -1);
  EXPECT_EQ(settings.columnWidths[3], 0);  // a column without an id stays hidden
  EXPECT_EQ(columnIds[0], 0);              // the file name column cannot move
  EXPECT_EQ(columnIds[4], -1);             // no column 99
  // An overlong language name is cut to 19 bytes, whereas the overlong font name below is dropped
  // in favour of the default.
  EXPECT_EQ(settings.szLang, std::string(19, 'L'));
  EXPECT_EQ(settings.szFontName, "MS Sans Serif");  // longer than the buffer: not read
  // The bytes 10,00,00,00 are read with the lowest first, which gives 16.
  EXPECT_EQ(settings.columnWidths[1], 16);          // four bytes whatever the type
}

TEST_F(SettingsTest, DamagedHiveIsReportedAndKept) {
  WriteHive("\"szFilter\"=\"unterminated\r\n");
  const auto before = testutil::ReadFile(Hive());
  // Must exist before LoadSettings runs, so that the report about the hive is caught.
  testutil::MessageRecorder messages;
  EXPECT_TRUE(LoadSettings());
  SaveSettings();
  // Saving after a failed read must leave the file byte for byte as it was, or the user's other
  // values would be lost.
  EXPECT_EQ(testutil::ReadFile(Hive()), before);
  ASSERT_FALSE(messages.messages.empty());
  EXPECT_NE(messages.messages[0].text.find("HKEY_LOCAL_MACHINE.reg"), std::string::npos);
}
