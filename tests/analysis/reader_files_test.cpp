// Every reader on a file that is missing, empty or a folder: its result and
// the text it leaves in LastErrorText.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/avi.h"
#include "analysis/format.h"
#include "analysis/mpeg.h"
#include "analysis/readers.h"
#include "analysis/report.h"
#include "analysis/source.h"
#include "texts/texts.h"
#include "support/readerfile.h"

namespace {

class ReaderFiles : public testutil::ReaderFileTest {
 protected:
  void SetUp() override {
    ReaderFileTest::SetUp();
    texts::LangStrings[8] = "The file is too short.";
    texts::LangStrings[11] = "No stream header found.";
    texts::LangStrings[14] = "The file holds no data.";
  }
};

TEST_F(ReaderFiles, MissingEmptyOrFolder) {
  using Reader = int (*)(const std::string&);
  const std::string missing = dir_.File("missing");
  const std::string empty = Write({}, "empty");
  const std::string folder = dir_.File("folder");
  std::filesystem::create_directory(folder);
  const std::string cannotRead = "The file cannot be read.";
  struct Case {
    const char* reader;
    Reader read;
    const std::string& path;
    int result;
    std::string text;
  } cases[] = {
      {"avi", analysis::ReadAvi, missing, -1, cannotRead},
      {"avi", analysis::ReadAvi, empty, -2, "The file is too short."},
      {"avi", analysis::ReadAvi, folder, -1, cannotRead},
      {"mpeg", analysis::ReadMpeg, missing, -1, cannotRead},
      {"mpeg", analysis::ReadMpeg, empty, -2, "The file holds no data."},
      {"mpeg", analysis::ReadMpeg, folder, -1, cannotRead},
      {"ogg", analysis::ReadOgg, missing, -1, cannotRead},
      {"ogg", analysis::ReadOgg, empty, -1, cannotRead},
      {"ogg", analysis::ReadOgg, folder, -1, cannotRead},
      {"realmedia", analysis::ReadRealMedia, missing, -1, cannotRead},
      {"realmedia", analysis::ReadRealMedia, empty, -1, cannotRead},
      {"realmedia", analysis::ReadRealMedia, folder, -1, cannotRead},
      {"asf", analysis::ReadAsf, missing, -1, cannotRead},
      {"asf", analysis::ReadAsf, empty, -1, cannotRead},
      {"asf", analysis::ReadAsf, folder, -1, cannotRead},
      {"matroska", analysis::ReadMatroska, missing, -1, cannotRead},
      {"matroska", analysis::ReadMatroska, empty, -1, cannotRead},
      {"matroska", analysis::ReadMatroska, folder, -1, cannotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.path);
    Fresh();
    texts::SetLastErrorText("default");
    EXPECT_EQ(c.read(c.path), c.result);
    EXPECT_EQ(std::string(texts::LastErrorText), c.text);
    // Nothing is written into the record; nothing is shown.
    EXPECT_EQ(+mi_.headerSize, 0u);
    EXPECT_EQ(+mi_.containerSize, 0u);
  }
  EXPECT_TRUE(messages_.empty());
}

// From memory a reader reports what it has to say instead of showing it or
// touching LastErrorText: which text it means and that text's arguments, worded
// from the language file only where the report is shown.
TEST_F(ReaderFiles, DescribeFromMemoryReports) {
  texts::LangStrings[9] = "%s is cut short.";
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0xF8, 0x0F, 0, 0, 'A', 'V', 'I', ' '};
  riff.resize(1024, 0);  // a RIFF size of 4096, no stream header
  analysis::ReaderReport report;
  EXPECT_EQ(analysis::DescribeAvi(analysis::MemorySource(riff, "clip.avi"), mi_, report), -5);
  EXPECT_EQ(analysis::NoticeTexts(report), std::vector<std::string>{"clip.avi is cut short."});
  EXPECT_EQ(analysis::ErrorTextOf(report), "No stream header found.");
  EXPECT_EQ(+mi_.containerSize, 4096u);

  report = {};
  EXPECT_EQ(analysis::DescribeAvi(analysis::MemorySource(std::vector<uint8_t>(511, 0)), mi_, report), -2);
  EXPECT_EQ(analysis::ErrorTextOf(report), "The file is too short.");

  report = {};
  EXPECT_EQ(analysis::DescribeMpeg(analysis::MemorySource({}), mi_, report), -2);
  EXPECT_EQ(analysis::ErrorTextOf(report), "The file holds no data.");
  EXPECT_TRUE(report.notices.empty());

  EXPECT_STREQ(texts::LastErrorText, "default");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
