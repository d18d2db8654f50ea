// Export rows with hostile names and texts, read back as a CSV reader reads
// them; and the export file written over a planted link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/details.h"
#include "app/export.h"
#include "app/filelist.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"
#include "support/appstate.h"
#include "support/testutil.h"

using namespace app;

namespace {

using Row = std::vector<std::string>;

// The rows of text as Python's csv reader reads them with delimiter ';':
// a field that begins with a double quote runs to the closing one, a doubled
// one inside standing for one; line breaks inside quotes belong to the field.
std::vector<Row> ReadCsv(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool quoted = false, inQuotes = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    any = true;
    if (inQuotes) {
      if (c != '"')
        field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        field += text[++i];
      else
        inQuotes = false;
    } else if (c == '"' && field.empty() && !quoted) {
      quoted = inQuotes = true;
    } else if (c == ';') {
      row.push_back(field);
      field.clear();
      quoted = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      quoted = any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

class ExportTest : public testutil::FileListTest {};

// A name and how it reads back (a formula character gets a quote in front).
struct Name {
  std::string caption, readBack;
};

const std::vector<Name>& HostileNames() {
  static const std::vector<Name> names = {
      {"plain.avi", "plain.avi"},
      {"a;b.avi", "a;b.avi"},
      {";;;", ";;;"},
      {"say \"hi\".avi", "say \"hi\".avi"},
      {"\"lead.avi", "\"lead.avi"},
      {"trail\"", "trail\""},
      {"\"\"", "\"\""},
      {"line\nbreak.avi", "line\nbreak.avi"},
      {"carriage\rreturn.avi", "carriage\rreturn.avi"},
      {"both\r\n.avi", "both\r\n.avi"},
      {"\";\r\n", "\";\r\n"},
      {"=1+2.avi", "'=1+2.avi"},
      {"+1.avi", "'+1.avi"},
      {"-2.avi", "'-2.avi"},
      {"@SUM(A1).avi", "'@SUM(A1).avi"},
      {"=HYPERLINK(\"http://x\";\"y\")", "'=HYPERLINK(\"http://x\";\"y\")"},
      {"\t=1", "'\t=1"},
      {"/films/=1+2.avi", "/films/=1+2.avi"},
      {"'quoted.avi", "'quoted.avi"},
      {"", ""},
  };
  return names;
}

std::unique_ptr<analysis::MediaInfo> HostileRecord() {
  auto mi = analysis::NewMediaInfo();
  platform::SetText(mi->containerLabel, "ASF");
  platform::SetText(mi->videoCodecName, "\";\r\n");
  platform::SetText(mi->videoFourcc, "a;b\"");
  platform::SetText(mi->videoCodecUrl, "http://x/?a=1;b=2");
  platform::SetText(mi->aspectRatio, "4:3\"");
  mi->audioStreamCount = 2;
  platform::SetText(mi->audio[0].codecName, "WMA \"9\";\n");
  platform::SetText(mi->audio[1].codecName, "plain");
  return mi;
}

// The list keeps itself sorted: the names are compared in sorted order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ReadBackNames() {
  std::vector<std::string> names;
  for (const Name& n : HostileNames()) names.push_back(n.readBack);
  return Sorted(names);
}

FileList ListOf(const std::vector<Name>& names) {
  FileList list;
  for (const Name& n : names) list.AddAnalyzedFile(HostileRecord(), n.caption);
  return list;
}

std::string Export(const FileList& list, bool columnMode) {
  testutil::TempDir dir;
  const std::string path = dir.File("out.csv");
  EXPECT_TRUE(WriteFileListExport(list, path, columnMode));
  return testutil::ReadText(path);
}

// The export of the hostile names read back: a header and one row per name,
// each with fields fields, the names intact; check looks at the other fields.
template <typename Check>
void ExpectRows(const std::string& text, std::size_t fields, Check check) {
  const std::vector<Row> rows = ReadCsv(text);
  ASSERT_EQ(rows.size(), HostileNames().size() + 1);
  ASSERT_EQ(rows[0].size(), fields) << text.substr(0, text.find('\n'));
  std::vector<std::string> names;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), fields) << rows[i][0];
    names.push_back(rows[i][0]);
    check(rows[i]);
  }
  EXPECT_EQ(Sorted(names), ReadBackNames());
}

}  // namespace

TEST_F(ExportTest, EveryRowKeepsItsFieldsAndItsName) {
  FileList list = ListOf(HostileNames());
  ExpectRows(Export(list, false), 41, [](const Row& row) {
    EXPECT_EQ(row[1], "ASF");
    EXPECT_EQ(row[7], "a;b\"");
    EXPECT_EQ(row[8], "\";\r\n");
    EXPECT_EQ(row[9], "http://x/?a=1;b=2");
    EXPECT_EQ(row[12], "4:3\"");
    EXPECT_EQ(row[20], "2");
    EXPECT_EQ(row[22], "WMA \"9\";\n");
    EXPECT_EQ(row[32], "plain");
  });
}

TEST_F(ExportTest, ColumnRowsKeepTheirFieldsAndTheirName) {
  columnIds = {0, 2, 14, -1, -1, -1, -1, -1, -1};
  FileList list = ListOf(HostileNames());
  // Three columns and the empty field after the last ";".
  ExpectRows(Export(list, true), 4, [](const Row& row) {
    EXPECT_EQ(row[1], "\";\r\n");
    EXPECT_EQ(row[2], "WMA \"9\";\n");
    EXPECT_EQ(row[3], "");
  });
}

TEST_F(ExportTest, OrdinaryRowsAreWrittenAsBefore) {
  auto mi = analysis::NewMediaInfo();
  platform::SetText(mi->containerLabel, "AVI");
  platform::SetText(mi->fileDate, "2004-12-31 23:30:00");
  platform::SetText(mi->videoCodecName, "XviD MPEG-4");
  platform::SetText(mi->aspectRatio, "4:3");
  platform::SetText(mi->videoCodecUrl, "http://www.xvid.org/");
  EXPECT_EQ(FullExportLine(*mi, "/films/my movie (1).avi"),
            "/films/my movie (1).avi;AVI;2004-12-31 23:30:00;0;0;0;0;;\"XviD MPEG-4\";http://www.xvid.org/;;0;"
            "\"4:3\";0;0;0;0.000;0;0;0;0;0000;\"\";;0;0;0;0;0;0;0;0000;\"\";;0;0;0;0;0;0;0");
  EXPECT_EQ(ExportCaption("/films/-1.avi"), "/films/-1.avi");
}

TEST_F(ExportTest, ClipboardCopyNamesTheFileAsTheExportDoes) {
  auto mi = HostileRecord();
  for (const Name& n : HostileNames()) {
    const std::string text = ClipboardText(*mi, n.caption);
    const std::string first = ExportCaption(n.caption);
    ASSERT_EQ(text.compare(0, first.size() + 4, first + "\r\n\r\n"), 0) << n.caption;
    EXPECT_EQ(ReadCsv(first + "\r\n"), std::vector<Row>{Row{n.readBack}}) << n.caption;
  }
}

TEST_F(ExportTest, ExportReplacesAPlantedLinkAndLeavesItsTarget) {
  testutil::TempDir dir;
  const std::string victim = dir.File("victim.txt"), path = dir.File("filelist.csv");
  testutil::WriteFile(victim, std::string("precious"));
  std::filesystem::create_symlink(victim, path);
  FileList list;
  ASSERT_TRUE(WriteFileListExport(list, path, false));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(testutil::ReadText(path), texts::LangStrings[39] + "\r\n");
  EXPECT_EQ(testutil::ReadText(victim), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // nothing left beside
}

// Every text cell from a file or the framework is guarded as the name is,
// quoted or not; figures of the program's own are not; every byte that is
// not part of valid UTF-8 becomes U+FFFD, in the export and the clipboard.
TEST_F(ExportTest, TextsFromFilesStartNoFormulaAndAreUtf8) {
  auto mi = analysis::NewMediaInfo();
  platform::SetText(mi->containerLabel, "-x");
  platform::SetText(mi->videoFourcc, "=ab");
  platform::SetText(mi->videoCodecName, "=1+2");
  platform::SetText(mi->videoCodecUrl, "+u");
  platform::SetText(mi->videoDriver, "@d");
  platform::SetText(mi->aspectRatio, "\t4:3");
  mi->audioStreamCount = 1;
  mi->frameCount = static_cast<uint32_t>(-5);  // a negative figure stays one
  platform::SetText(mi->audio[0].codecName, "@SUM(1+1)");
  platform::SetText(mi->audio[0].codecUrl, "=HYPERLINK(\"x\")");
  platform::SetText(mi->audio[1].codecName, "caf\xc3\xa9 \xff\xe2\x82 end");
  const std::vector<Row> rows = ReadCsv(FullExportLine(*mi, "n\xc3.avi"));
  ASSERT_EQ(rows.size(), 1u);
  const Row& row = rows[0];
  ASSERT_EQ(row.size(), 41u);
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {0, "n\xEF\xBF\xBD.avi"}, {1, "'-x"}, {7, "'=ab"}, {8, "'=1+2"}, {9, "'+u"}, {10, "'@d"}, {12, "'\t4:3"},
      {15, "-5"}, {22, "'@SUM(1+1)"}, {23, "'=HYPERLINK(\"x\")"},
      {32, "caf\xc3\xa9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"}};
  for (const auto& [field, text] : expected) EXPECT_EQ(row[field], text) << field;

  columnIds = {0, 1, 2, 6, 9, 14, 31, 23, -1};
  const Row cells = ReadCsv(ColumnExportLine(*mi, "x"))[0];
  EXPECT_EQ(cells, (Row{"x", "'=ab", "'=1+2", "-5", "'\t4:3", "'@SUM(1+1)", "'-x",
                        "caf\xc3\xa9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end", ""}));
  EXPECT_TRUE(platform::ValidUtf8(ClipboardText(*mi, "n\xc3.avi")));
}
