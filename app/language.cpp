#include "app/language.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/texts.h"
#include "app/columns.h"

namespace app {
namespace {

enum class Section { None, Columns, Errors, Other, MainForm, OptionsForm };

struct SectionInfo {
  const char* header;
  Section section;
  int firstSlot;
  int capacity;
};

constexpr SectionInfo kSections[] = {
    {"<Column name>", Section::Columns, 0, kColumnDefCount},
    {"<Error strings>", Section::Errors, 0, 30},
    {"<Other strings>", Section::Other, 30, 30},
    {"<MainForm>", Section::MainForm, 60, 70},
    {"<OptionsForm>", Section::OptionsForm, 130, 20},
};

// One line holds at most 498 characters before its line end.
constexpr std::size_t kMaxLine = 498;

}  // namespace

bool ReadLanguageFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  const SectionInfo* current = nullptr;
  int counter = 0;
  std::string line;
  int c;
  bool eof = false;
  while (!eof) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF) {
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    if (c == EOF) {
      eof = true;
      if (line.empty()) break;  // nothing after the last line end
    }
    // Text mode: CR LF reads as LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Characters beyond the line limit are dropped.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    if (line.empty() || line.front() == ';') continue;  // empty line or comment

    bool isHeader = false;
    for (const SectionInfo& s : kSections) {
      if (line == s.header) {
        current = &s;
        counter = 0;
        isHeader = true;
        break;
      }
    }
    if (isHeader || !current) continue;
    // Entries beyond a section's capacity are ignored.
    if (counter < current->capacity) {
      if (current->section == Section::Columns)
        ColumnDefs[static_cast<std::size_t>(counter)].caption = line;
      else
        analysis::LangStrings[static_cast<std::size_t>(current->firstSlot + counter)] = line;
    }
    ++counter;
  }
  std::fclose(f);
  return true;
}

int LoadLanguageTexts(const std::string& programFolder, const std::string& langName) {
  if (ReadLanguageFile(programFolder + "/lang/" + langName + ".txt")) return 0;
  if (ReadLanguageFile(programFolder + "/lang/English.txt")) return 0;
  analysis::SetLastErrorText("Error on opening language file");
  return -1;
}

std::string LanguageForLocale(uint32_t lcid) {
  const uint32_t primary = lcid & 0x3FF;
  const uint32_t sub = (lcid & 0xFFFF) >> 10;
  switch (primary) {
    case 4: return "Chinese simplified";
    case 5: return "Czech";
    case 6: return "Danish";
    case 7: return "Deutsch";
    case 8: return "Greek";
    case 10: return sub == 11 ? "Español-SudA" : "Español";
    case 12: return "Français";
    case 14: return "Hungarian";
    case 16: return "Italiano";
    case 18: return "Korean";
    case 19: return "Nederlands";
    case 21: return "Polski";
    case 22: return sub == 1 ? "Brasileiro" : "Português";
    case 24: return "Romana";
    case 25: return "Russian";
    case 31: return "Türkçe";
    case 34: return "Ukrainian";
    default: return "English";
  }
}

}  // namespace app
