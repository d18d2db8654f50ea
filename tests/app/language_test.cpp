#include "app/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/format.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "platform/system/locale.h"
#include "support/testutil.h"

namespace {

using analysis::ArgKind;
using namespace texts;
using app::ColumnDefs;

namespace fs = std::filesystem;

struct Texts {
  std::array<std::string, texts::kLangSlots> slots;
  std::array<std::string, app::kColumnDefCount> captions;
  bool operator==(const Texts&) const = default;
};

Texts Snapshot() {
  Texts t;
  t.slots = LangStrings;
  for (std::size_t i = 0; i < ColumnDefs.size(); ++i) t.captions[i] = ColumnDefs[i].caption;
  return t;
}

void Restore(const Texts& t) {
  LangStrings = t.slots;
  for (std::size_t i = 0; i < ColumnDefs.size(); ++i) ColumnDefs[i].caption = t.captions[i];
}

// Every test starts from empty tables and gives the process-wide ones back
// (other tests use the shipped English texts).
class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override { Restore(Texts{}); }
  void TearDown() override { Restore(saved_); }

  // Reads text as a language file.
  bool Read(const std::string& text) {
    const std::string path = dir_.File("t.txt");
    testutil::WriteFile(path, text);
    return app::ReadLanguageFile(path);
  }

  testutil::TempDir dir_;

 private:
  Texts saved_ = Snapshot();
};

TEST_F(LanguageFile, CrLfLineEndsGiveTheSameTexts) {
  const std::string lf =
      "; comment\n<Column name>\nName\n\n<Error strings>\nfirst\n second \nwith\rcarriage\n"
      "<MainForm>\n\nA\nlast";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  ASSERT_TRUE(Read(lf));
  const Texts fromLf = Snapshot();
  Restore(Texts{});
  ASSERT_TRUE(Read(crlf));
  EXPECT_EQ(Snapshot(), fromLf);
  EXPECT_EQ(LangStrings[1], " second ");
  EXPECT_EQ(LangStrings[2], "with\rcarriage");  // a CR inside a line is a character
  EXPECT_EQ(LangStrings[61], "last");
}

TEST_F(LanguageFile, CommentsEmptyLinesAndHeadersTakeNoSlot) {
  ASSERT_TRUE(Read("orphan before any section\n"
                   "<MainForm>\n"
                   "first\n"
                   "\n"
                   ";comment\n"
                   " ;blank then semicolon\n"
                   "\r\n"
                   "back\\slash %s\n"
                   "<MainForm> \n"
                   "<mainform>\n"));
  EXPECT_EQ(LangStrings[60], "first");
  EXPECT_EQ(LangStrings[61], " ;blank then semicolon");
  EXPECT_EQ(LangStrings[62], "back\\slash %s");
  EXPECT_EQ(LangStrings[63], "<MainForm> ");  // not a header: trailing blank
  EXPECT_EQ(LangStrings[64], "<mainform>");   // headers are case-sensitive
  EXPECT_EQ(LangStrings[65], "");
  for (int i = 0; i < 60; ++i) EXPECT_EQ(LangStrings[i], "") << i;
}

TEST_F(LanguageFile, LastLineWithoutLineEndKeepsAllItsCharacters) {
  ASSERT_TRUE(Read("<OptionsForm>\nOptions\nend of file "));
  EXPECT_EQ(LangStrings[131], "end of file ");
}

TEST_F(LanguageFile, RepeatedSectionStartsAgainAtItsFirstSlot) {
  ASSERT_TRUE(Read("<Error strings>\na\nb\n<Other strings>\nx\n<Error strings>\nc\n"
                   "<Column name>\nn0\nn1\n<Column name>\nm0\n"));
  EXPECT_EQ(LangStrings[0], "c");
  EXPECT_EQ(LangStrings[1], "b");
  EXPECT_EQ(LangStrings[30], "x");
  EXPECT_EQ(ColumnDefs[0].caption, "m0");
  EXPECT_EQ(ColumnDefs[1].caption, "n1");
}

TEST_F(LanguageFile, EntriesBeyondASectionsCapacityAreIgnored) {
  LangStrings[30] = "kept";
  std::string text = "<Error strings>\n";
  for (int i = 0; i < 31; ++i) text += "e" + std::to_string(i) + "\n";
  text += "<Column name>\n";
  for (int i = 0; i < 37; ++i) text += "c" + std::to_string(i) + "\n";
  text += "<OptionsForm>\n";
  for (int i = 0; i < 25; ++i) text += "o" + std::to_string(i) + "\n";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(LangStrings[29], "e29");
  EXPECT_EQ(LangStrings[30], "kept");
  EXPECT_EQ(ColumnDefs[35].caption, "c35");
  EXPECT_EQ(LangStrings[149], "o19");
}

TEST_F(LanguageFile, SecondFileKeepsTheSlotsItDoesNotFill) {
  std::string seventy = "<MainForm>\n", sixty = "<MainForm>\n";
  for (int i = 0; i < 70; ++i) seventy += "first " + std::to_string(60 + i) + "\n";
  for (int i = 0; i < 60; ++i) sixty += "second " + std::to_string(60 + i) + "\n";
  ASSERT_TRUE(Read(seventy));
  ASSERT_TRUE(Read(sixty));
  EXPECT_EQ(LangStrings[60], "second 60");
  EXPECT_EQ(LangStrings[119], "second 119");
  EXPECT_EQ(LangStrings[120], "first 120");
  EXPECT_EQ(LangStrings[129], "first 129");
}

TEST_F(LanguageFile, LongLineIsCutAt498CharactersAtACharacterBoundary) {
  std::string umlauts;
  for (int i = 0; i < 600; ++i) umlauts += "\xC3\xA4";  // "ä", two bytes
  const std::string ascii(498, 'x');
  ASSERT_TRUE(Read("<Error strings>\n" + umlauts + "\n" + ascii + "\r\n" + std::string(5000, '\x80') +
                   "\nnext\n"));
  EXPECT_EQ(LangStrings[0], umlauts.substr(0, 2 * 498));
  EXPECT_EQ(LangStrings[1], ascii);
  EXPECT_LE(LangStrings[2].size(), 4u * 498);  // stray continuation bytes stay bounded
  EXPECT_EQ(LangStrings[3], "next");           // the rest of a long line is no entry
}

TEST_F(LanguageFile, ByteOrderMarkAndNulBytes) {
  const char raw[] = "\xEF\xBB\xBF<Error strings>\nab\0cd\nnext\n";
  ASSERT_TRUE(Read(std::string(raw, sizeof raw - 1)));
  EXPECT_EQ(LangStrings[0], "ab");
  EXPECT_EQ(LangStrings[1], "next");
}

TEST_F(LanguageFile, FolderOrMissingFileIsNotALanguageFile) {
  LangStrings[0] = "kept";
  EXPECT_FALSE(app::ReadLanguageFile(dir_.File("missing.txt")));
  fs::create_directory(dir_.path() / "folder.txt");
  EXPECT_FALSE(app::ReadLanguageFile(dir_.File("folder.txt")));
  EXPECT_EQ(LangStrings[0], "kept");
}

// A program folder with lang/English.txt; other files on request.
class LanguageChoice : public LanguageFile {
 protected:
  void SetUp() override {
    LanguageFile::SetUp();
    fs::create_directory(dir_.path() / "lang");
    Put("lang/English.txt", "English");
  }
  void Put(const std::string& rel, const std::string& first) {
    testutil::WriteFile(dir_.File(rel), "<Error strings>\n" + first + "\n");
  }
  int Load(const std::string& name) { return app::LoadLanguageTexts(dir_.path().string(), name); }
};

TEST_F(LanguageChoice, ReadsTheNamedFile) {
  Put("lang/Español-SudA.txt", "Español");
  EXPECT_EQ(Load("Español-SudA"), 0);
  EXPECT_EQ(LangStrings[0], "Español");
}

TEST_F(LanguageChoice, MissingOrUnsafeNameFallsBackToEnglish) {
  fs::create_directory(dir_.path() / "lang" / "sub");
  fs::create_directory(dir_.path() / "lang" / "Folder.txt");
  Put("outside.txt", "outside");
  Put("lang/sub/inner.txt", "inner");
  for (const char* name : {"Deutsch", "../outside", "sub/inner", "..", "", "Folder",
                           "/etc/passwd", "sub/../../outside"}) {
    LangStrings[0].clear();
    EXPECT_EQ(Load(name), 0) << name;
    EXPECT_EQ(LangStrings[0], "English") << name;
  }
}

TEST_F(LanguageChoice, NeitherFileLeavesEverythingAndFails) {
  fs::remove(dir_.path() / "lang" / "English.txt");
  LangStrings[60] = "kept";
  ColumnDefs[3].caption = "caption";
  texts::SetLastErrorText("");
  EXPECT_EQ(Load("Deutsch"), -1);
  EXPECT_STREQ(texts::LastErrorText, "Error on opening language file");
  EXPECT_EQ(LangStrings[60], "kept");
  EXPECT_EQ(ColumnDefs[3].caption, "caption");
}

TEST(LanguageForLocale, MapsPrimaryLanguageAndSublanguage) {
  const struct {
    uint32_t lcid;
    const char* name;
  } cases[] = {
      {0x0416, "Brasileiro"},   {0x0816, "Português"},   {0x2C0A, "Español-SudA"},
      {0x0C0A, "Español"},      {0x040A, "Español"},     {0x0404, "Chinese simplified"},
      {0x0804, "Chinese simplified"}, {0x041F, "Türkçe"}, {0x0413, "Nederlands"},
      {0x0813, "Nederlands"},   {0x0409, "English"},     {0x0809, "English"},
      {0x0407, "Deutsch"},      {0x0C07, "Deutsch"},     {0x0405, "Czech"},
      {0x0406, "Danish"},       {0x0408, "Greek"},       {0x040C, "Français"},
      {0x0C0C, "Français"},     {0x040E, "Hungarian"},   {0x0410, "Italiano"},
      {0x0412, "Korean"},       {0x0415, "Polski"},      {0x0418, "Romana"},
      {0x0419, "Russian"},      {0x0422, "Ukrainian"},   {0x0411, "Japanese"},
      {0x041D, "English"},      {0x0000, "English"},     {0x00010407, "Deutsch"},  // sort id ignored
  };
  for (const auto& c : cases) EXPECT_EQ(app::LanguageForLocale(c.lcid), c.name) << std::hex << c.lcid;
}

// The shipped language files: every slot the program uses is filled, every
// format takes exactly the arguments its callers pass, and the texts fit the
// places they go to.
class ShippedLanguage : public LanguageFile, public ::testing::WithParamInterface<std::string> {};

constexpr ArgKind S = ArgKind::String;
constexpr ArgKind I = ArgKind::Int;

struct FormatSlot {
  int slot;
  std::vector<ArgKind> args;
};

// The arguments each format text is given, in order.
const FormatSlot kFormatSlots[] = {
    {1, {S, S}},   // reason, file name
    {9, {S}},      // file name
    {12, {S, S}},  // stream type, file name
    {18, {S}},     // capture file name
    {32, {I}},     // kbit/s
    {33, {I}},     // whole frame rate
    {34, {I, I}},  // frame rate, thousandths
    // file line: file size, declared size, hours, minutes, seconds, container, audio streams, quality
    {36, {S, S, I, I, I, S, I, I}},
    // video line: size, kbit/s, rate, thousandths, width, height, aspect, fourcc, codec, support
    {37, {S, I, I, I, I, I, S, S, S, S}},
    // audio line: size, kbit/s, sample rate, channels, format tag, codec, support
    {38, {S, I, I, I, I, S, S}},
    {51, {S, S}},   // missing decoder, its package
    {52, {S}},      // missing decoder
    {55, {S, S, S}},  // no installer: package, decoder, package
    {56, {S}},        // no installer, no package: decoder
    {125, {S, S}},  // the code to disable, the codes that share its decoder
};

std::vector<int> UsedSlots() {
  std::vector<int> used;
  auto add = [&](int from, int to) {
    for (int i = from; i <= to; ++i) used.push_back(i);
  };
  add(0, 5);  // 5: the file is empty
  add(7, 18);
  add(30, 34);
  add(36, 57);  // 51-57: the missing decoder and its installer
  add(60, 73);
  add(76, 81);
  add(84, 128);  // 124: the codecs page while it looks the codecs up; 125-128: Disable's question, About
  add(130, 146);
  return used;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

std::string ShippedPath(const std::string& name) { return std::string(KV_DATA_DIR) + "/lang/" + name; }

TEST_P(ShippedLanguage, FileIsUtf8WithLinesThatFit) {
  const auto bytes = testutil::ReadFile(ShippedPath(GetParam()));
  ASSERT_FALSE(bytes.empty());
  const std::string text(bytes.begin(), bytes.end());
  int lineNo = 0;
  for (const std::string& line : Split(text, '\n')) {
    ++lineNo;
    EXPECT_TRUE(ValidUtf8(line)) << "line " << lineNo;
    EXPECT_LE(Utf8Length(line), 498u) << "line " << lineNo;
  }
}

TEST_P(ShippedLanguage, FillsEveryUsedSlotAndAllCaptions) {
  ASSERT_TRUE(app::ReadLanguageFile(ShippedPath(GetParam())));
  for (int slot : UsedSlots()) EXPECT_FALSE(LangStrings[slot].empty()) << "slot " << slot;
  std::set<std::string> distinct;
  for (const app::ColumnDef& def : ColumnDefs) {
    EXPECT_FALSE(def.caption.empty()) << "column " << int(def.id);
    distinct.insert(def.caption);
  }
  EXPECT_EQ(distinct.size(), ColumnDefs.size());  // headers and export tell the columns apart
}

TEST_P(ShippedLanguage, FormatsTakeExactlyTheirArguments) {
  ASSERT_TRUE(app::ReadLanguageFile(ShippedPath(GetParam())));
  std::set<int> formats;
  for (const FormatSlot& f : kFormatSlots) {
    formats.insert(f.slot);
    EXPECT_TRUE(analysis::FormatAccepts(LangStrings[f.slot], f.args))
        << "slot " << f.slot << ": " << LangStrings[f.slot];
  }
  // Every other text is shown as it is, whether or not it passes the formatter.
  for (int slot = 0; slot < texts::kLangSlots; ++slot) {
    if (formats.count(slot)) continue;
    EXPECT_EQ(LangStrings[slot].find('%'), std::string::npos) << "slot " << slot << ": " << LangStrings[slot];
  }
}

TEST_P(ShippedLanguage, TextsFitWhereTheyGo) {
  ASSERT_TRUE(app::ReadLanguageFile(ShippedPath(GetParam())));
  // The export header names the 41 fields of an export line.
  EXPECT_EQ(Split(LangStrings[39], ';').size(), 41u);
  // The open-file filter fits the setting (499 bytes) and lists lower-case
  // patterns, as the folder scan compares lower-cased extensions with it.
  const std::string& filter = LangStrings[40];
  if (filter.front() != '-') {
    EXPECT_LT(filter.size(), 500u);
    const auto parts = Split(filter, '|');
    EXPECT_EQ(parts.size() % 2, 0u) << filter;
    for (std::size_t i = 1; i < parts.size(); i += 2)
      for (char c : parts[i]) EXPECT_FALSE(c >= 'A' && c <= 'Z') << parts[i];
  }
  // The column label gets its last character replaced by a digit.
  EXPECT_LT(static_cast<unsigned char>(LangStrings[131].back()), 0x80);
  // Shell verb names become registry key names; export names are file names.
  for (int slot : {143, 144}) EXPECT_EQ(LangStrings[slot].find_first_of("\\/"), std::string::npos) << slot;
  for (int slot = 113; slot <= 117; ++slot) EXPECT_EQ(LangStrings[slot].find('/'), std::string::npos) << slot;
}

// Every file of the lang folder, so that a language added there is checked
// without being named here.
std::vector<std::string> ShippedFiles() {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(std::string(KV_DATA_DIR) + "/lang"))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Test names take letters and digits only: every other character of the
// language name becomes "_" ("Français" gives "Fran_ais").
std::string TestName(const std::string& file) {
  std::string name;
  for (std::size_t i = 0; i < file.size() && file[i] != '.'; ++i) {
    const auto c = static_cast<unsigned char>(file[i]);
    if (c < 0x80 && std::isalnum(c)) name += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) name += '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguage, ::testing::ValuesIn(ShippedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return TestName(p.param); });

TEST_P(ShippedLanguage, FillsTheSameSlotsAsEnglishAndTakesItsFileTypes) {
  auto read = [](const std::string& name) {
    Restore(Texts{});
    EXPECT_TRUE(app::ReadLanguageFile(ShippedPath(name)));
    std::vector<int> slots;
    for (int i = 0; i < texts::kLangSlots; ++i)
      if (!LangStrings[i].empty()) slots.push_back(i);
    return slots;
  };
  // The patterns of the open-file filter (every second part), as a set.
  auto patterns = [] {
    std::set<std::string> all;
    const auto parts = Split(LangStrings[40], '|');
    for (std::size_t i = 1; i < parts.size(); i += 2)
      for (const std::string& p : Split(parts[i], ';')) all.insert(p);
    return all;
  };
  const std::vector<int> english = read("English.txt");
  const std::set<std::string> englishPatterns = patterns();
  EXPECT_EQ(read(GetParam()), english);
  // A translation names the file types in its own words but takes every one
  // that English takes: the folder scan goes by these patterns.
  const std::set<std::string> own = patterns();
  for (const std::string& p : englishPatterns) EXPECT_TRUE(own.count(p)) << p;
}

// The language a user's locale chooses at the first start is shipped, and
// every shipped language is chosen by its locales.
TEST(ShippedLanguages, UsersLocaleChoosesItsLanguageFile) {
  const struct {
    const char* locale;
    const char* file;
  } cases[] = {
      {"en_US.UTF-8", "English"},    {"en_GB.UTF-8", "English"},   {"de_DE.UTF-8", "Deutsch"},
      {"de_AT.UTF-8", "Deutsch"},    {"de_CH.UTF-8", "Deutsch"},   {"fr_FR.UTF-8", "Français"},
      {"fr_BE.UTF-8", "Français"},   {"fr_CA.UTF-8", "Français"},  {"es_ES.UTF-8", "Español"},
      {"es_MX.UTF-8", "Español"},    {"es_AR.UTF-8", "Español-SudA"}, {"it_IT.UTF-8", "Italiano"},
      {"it_CH.UTF-8", "Italiano"},   {"pt_BR.UTF-8", "Brasileiro"}, {"pt_PT.UTF-8", "Português"},
      {"pl_PL.UTF-8", "Polski"},     {"ru_RU.UTF-8", "Russian"},
      {"nl_NL.UTF-8", "Nederlands"}, {"nl_BE.UTF-8", "Nederlands"}, {"cs_CZ.UTF-8", "Czech"},
      {"ja_JP.UTF-8", "Japanese"},   {"C", "English"},
  };
  std::set<std::string> chosen;
  for (const auto& c : cases) {
    const std::string language = app::LanguageForLocale(platform::LcidForLocaleName(c.locale));
    EXPECT_EQ(language, c.file) << c.locale;
    EXPECT_TRUE(fs::is_regular_file(ShippedPath(language + ".txt"))) << c.locale;
    chosen.insert(language + ".txt");
  }
  for (const std::string& file : ShippedFiles()) EXPECT_TRUE(chosen.count(file)) << file << " is chosen by no locale";
}

}  // namespace
