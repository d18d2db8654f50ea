#include "app/language.h"


#include <cstdio>
#include <string_view>

#include "texts/texts.h"
#include "app/columns.h"
#include "platform/system/regularfile.h"

namespace app {
namespace {

enum class Section { Columns, Strings };

struct SectionInfo {
  std::string_view header;
  Section section;
  int firstSlot;
  int capacity;
};

constexpr SectionInfo kSections[] = {
    {"<Column name>", Section::Columns, 0, kColumnDefCount},
    {"<Error strings>", Section::Strings, 0, 30},
    {"<Other strings>", Section::Strings, 30, 30},
    {"<MainForm>", Section::Strings, 60, 70},
    {"<OptionsForm>", Section::Strings, 130, 20},
};

// A line holds at most 498 characters before its line end; the rest of a
// longer line is dropped. Counted in UTF-8 characters, and capped in bytes so
// that a line of stray continuation bytes cannot grow without bound.
constexpr std::size_t kMaxLineChars = 498;
constexpr std::size_t kMaxLineBytes = kMaxLineChars * 4;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Reads the next line without its line end into line. CR LF ends a line like
// LF (a CR right before the end of the file too); any other CR is an ordinary
// character. False at the end of the file when nothing was read.
bool ReadLine(std::FILE* f, std::string& line) {
  line.clear();
  std::size_t chars = 0;
  bool full = false;
  bool any = false;
  int c;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      const int next = std::getc(f);
      if (next == '\n' || next == EOF) break;
      std::ungetc(next, f);
    }
    const bool startsChar = (c & 0xC0) != 0x80;
    if (startsChar && chars == kMaxLineChars) full = true;
    if (line.size() == kMaxLineBytes) full = true;
    if (full) continue;
    if (startsChar) ++chars;
    line += static_cast<char>(c);
  }
  return any;
}

const SectionInfo* FindSection(std::string_view line) {
  for (const SectionInfo& s : kSections)
    if (line == s.header) return &s;
  return nullptr;
}

// A language name names a file of the lang folder itself: no folder part,
// no way up, no terminator inside.
bool IsPlainLanguageName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

bool ReadLanguageFile(const std::string& path) {
  // Only a regular file is a language file (a folder, FIFO or device is not).
  std::FILE* f = platform::OpenRegularFileStream(path);
  if (!f) return false;
  const SectionInfo* current = nullptr;
  int counter = 0;
  bool first = true;
  std::string line;
  while (ReadLine(f, line)) {
    // A UTF-8 byte-order mark (editors write one) is not part of the text.
    if (first && line.starts_with(kUtf8Bom)) line.erase(0, kUtf8Bom.size());
    first = false;
    if (line.empty() || line.front() == ';') continue;  // empty line or comment
    if (const SectionInfo* s = FindSection(line)) {
      current = s;
      counter = 0;
      continue;
    }
    if (!current) continue;  // before the first section header
    // Texts are zero-terminated: a NUL byte ends the text.
    if (const auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    // Entries beyond a section's capacity are ignored.
    if (counter < current->capacity) {
      const auto k = static_cast<std::size_t>(counter);
      if (current->section == Section::Columns)
        ColumnDefs[k].caption = line;
      else
        texts::LangStrings[static_cast<std::size_t>(current->firstSlot) + k] = line;
    }
    ++counter;
  }
  std::fclose(f);
  return true;
}

namespace {
std::string g_loadedLanguage;
}  // namespace

const std::string& LoadedLanguageName() { return g_loadedLanguage; }

int LoadLanguageTexts(const std::string& programFolder, const std::string& langName) {
  const std::string folder = programFolder + "/lang/";
  if (IsPlainLanguageName(langName) && ReadLanguageFile(folder + langName + ".txt")) {
    g_loadedLanguage = langName;
    return 0;
  }
  if (ReadLanguageFile(folder + "English.txt")) {
    g_loadedLanguage = "English";
    return 0;
  }
  texts::SetLastErrorText("Error on opening language file");
  return -1;
}

namespace {

// The languages the locale chooses, with the locale of each (for the
// toolkit's own texts). kAnySub: any sublanguage.
constexpr uint32_t kAnySub = 0xFFFF;
struct KnownLanguage {
  uint32_t primary, sub;
  const char* name;
  const char* locale;
};
constexpr KnownLanguage kLanguages[] = {
    {4, kAnySub, "Chinese simplified", "zh_CN"}, {5, kAnySub, "Czech", "cs"},
    {6, kAnySub, "Danish", "da"},                {7, kAnySub, "Deutsch", "de"},
    {8, kAnySub, "Greek", "el"},                 {10, 11, "Español-SudA", "es"},
    {10, kAnySub, "Español", "es"},              {12, kAnySub, "Français", "fr"},
    {14, kAnySub, "Hungarian", "hu"},            {16, kAnySub, "Italiano", "it"},
    {17, kAnySub, "Japanese", "ja"},             {18, kAnySub, "Korean", "ko"},
    {19, kAnySub, "Nederlands", "nl"},           {21, kAnySub, "Polski", "pl"},
    {22, 1, "Brasileiro", "pt_BR"},              {22, kAnySub, "Português", "pt_PT"},
    {24, kAnySub, "Romana", "ro"},               {25, kAnySub, "Russian", "ru"},
    {31, kAnySub, "Türkçe", "tr"},               {34, kAnySub, "Ukrainian", "uk"},
};

}  // namespace

std::string LanguageForLocale(uint32_t lcid) {
  const uint32_t primary = lcid & 0x3FF;
  const uint32_t sub = (lcid & 0xFFFF) >> 10;
  for (const KnownLanguage& l : kLanguages)
    if (l.primary == primary && (l.sub == kAnySub || l.sub == sub)) return l.name;
  return "English";
}

std::string LocaleOfLanguage(const std::string& langName) {
  for (const KnownLanguage& l : kLanguages)
    if (langName == l.name) return l.locale;
  return "en";
}

}  // namespace app
