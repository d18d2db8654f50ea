#include "app/settings.h"

#include <optional>
#include <string>
#include <vector>

#include "analysis/format.h"
#include "app/columns.h"
#include "app/options.h"
#include "platform/system/msgbox.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/system/textfield.h"

namespace app {

using namespace platform;

namespace {

// Single-byte texts are read into buffers of this size: a longer stored text
// is not read and the setting keeps its default.
constexpr DWORD kTextBuffer = 256;
// The filter: as long as a language file's line (498 bytes) with its terminator.
constexpr DWORD kFilterBuffer = 512;
constexpr std::size_t kFilterSize = 500;
// A path of 259 characters in UTF-8.
constexpr DWORD kPathBuffer = 260 * 4;

// A text read into buffer bytes, cut at a character boundary to fit a field
// of width bytes.
bool ReadText(const RegKey& key, const char* name, std::string& out, DWORD buffer, std::size_t width) {
  const std::optional<std::string> text = key.Text(name, buffer);
  if (!text) return false;
  out = text->substr(0, Utf8CutLength(*text, width - 1));
  return true;
}

// The first 259 characters of a UTF-8 path.
std::string CutCharacters(const std::string& s, std::size_t chars) {
  std::size_t i = 0, n = 0;
  while (i < s.size() && n < chars) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++n;
  }
  return s.substr(0, i);
}

// Four bytes, whatever type the value was stored with.
bool ReadNumber(const RegKey& key, const char* name, int32_t& out) {
  const std::optional<DWORD> v = key.Dword(name);
  if (!v) return false;
  out = static_cast<int32_t>(*v);
  return true;
}

bool ReadOption(const RegKey& key, const char* name, uint32_t& out) {
  const std::optional<DWORD> v = key.Dword(name);
  if (v) out = *v;
  return v.has_value();
}

RegValue Number(std::string name, int32_t v) { return RegValue::Dword(std::move(name), static_cast<DWORD>(v)); }

}  // namespace

void ReportDamagedStore() {
  const std::string why = RegLastErrorText();
  if (!why.empty()) MessageBox(why, "Kelvidor", MB_OK | MB_ICONWARNING);
}

bool LoadSettings() {
  Settings s;  // the defaults
  s.programFolder = CutCharacters(ProgramFolder(), 259);
  columnIds = kDefaultColumnIds;

  bool firstRun = true;
  RegKey key;
  const LONG opened = key.Open(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ);
  if (opened == ERROR_SUCCESS) {
    std::string folder;
    if (ReadText(key, nullptr, folder, kTextBuffer, 260) && !folder.empty()) s.programFolder = folder;
    std::string initDir;
    if (ReadText(key, "szInitDir", initDir, kPathBuffer, kPathBuffer)) s.currentFolder = CutCharacters(initDir, 259);
    firstRun = !ReadText(key, "szFilter", s.szFilter, kFilterBuffer, kFilterSize);
    ReadText(key, "szLang", s.szLang, kTextBuffer, 20);
    ReadText(key, "szFontName", s.szFontName, kTextBuffer, 100);

    ReadOption(key, "ChScanRec", s.ChScanRec);
    ReadOption(key, "ChSaveHeader", s.ChSaveHeader);
    ReadOption(key, "ChClearList", s.ChClearList);
    ReadOption(key, "ChHidePath", s.ChHidePath);
    ReadOption(key, "ChSilent", s.ChSilent);
    ReadOption(key, "ChFastScan", s.ChFastScan);
    ReadOption(key, "ChDisableDMO", s.ChDisableDMO);
    ReadOption(key, "ChAssocFiles", s.ChAssocFiles);
    ReadOption(key, "ChAssocDir", s.ChAssocDir);
    ReadOption(key, "ChExpCol", s.ChExpCol);
  } else if (opened == ERROR_INVALID_DATA) {
    ReportDamagedStore();  // the hive is left as it is; defaults for this run
  }

  std::array<bool, kListColumns> widthRead{};
  for (int d = 0; d < kListColumns; ++d) {
    const std::size_t i = static_cast<std::size_t>(d);
    if (key.IsOpen()) {
      ReadNumber(key, analysis::FormatText("colId%d", {d}).c_str(), columnIds[i]);
      int32_t width;
      if (ReadNumber(key, analysis::FormatText("colWidth%d", {d}).c_str(), width) && columnIds[i] >= 0) {
        s.columnWidths[i] = width;
        widthRead[i] = true;
      }
    }
  }
  // Position 0 is the file name; the others must name a column or none.
  columnIds[0] = 0;
  for (int d = 1; d < kListColumns; ++d) {
    int32_t& id = columnIds[static_cast<std::size_t>(d)];
    if (id < 1 || id >= kColumnDefCount) id = -1;
  }
  for (int d = 0; d < kListColumns; ++d) {
    const std::size_t i = static_cast<std::size_t>(d);
    if (columnIds[i] < 0) s.columnWidths[i] = 0;
    else if (!widthRead[i]) s.columnWidths[i] = ColumnDefs[static_cast<std::size_t>(columnIds[i])].defaultWidth;
  }

  if (key.IsOpen()) {
    int32_t v;
    if (ReadNumber(key, "WindowLeft", v)) s.windowLeft = v;
    if (ReadNumber(key, "WindowTop", v)) s.windowTop = v;
    if (ReadNumber(key, "WindowWidth", v)) s.windowWidth = v;
    if (ReadNumber(key, "WindowHeight", v)) s.windowHeight = v;
    key.Close();
  }
  for (char& c : s.szFilter)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  settings = std::move(s);
  return firstRun;
}

void SaveSettings() {
  // One write of the hive: the key (created when missing, so that the
  // settings survive a restart) and all its values.
  RegChangeGroup group(HKEY_LOCAL_MACHINE);
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WRITE) != ERROR_SUCCESS) {
    ReportDamagedStore();
    return;
  }
  const Settings& s = settings;
  std::vector<RegValue> values = {
      RegValue::Text("szInitDir", s.currentFolder),
      RegValue::Text("szFilter", s.szFilter),
      RegValue::Text("szLang", s.szLang),
      RegValue::Text("szFontName", s.szFontName),
      Number("ChScanRec", static_cast<int32_t>(s.ChScanRec)),
      Number("ChSaveHeader", static_cast<int32_t>(s.ChSaveHeader)),
      Number("ChClearList", static_cast<int32_t>(s.ChClearList)),
      Number("ChSilent", static_cast<int32_t>(s.ChSilent)),
      Number("ChHidePath", static_cast<int32_t>(s.ChHidePath)),
      Number("ChDisableDMO", static_cast<int32_t>(s.ChDisableDMO)),
      Number("ChFastScan", static_cast<int32_t>(s.ChFastScan)),
      Number("ChAssocFiles", static_cast<int32_t>(s.ChAssocFiles)),
      Number("ChAssocDir", static_cast<int32_t>(s.ChAssocDir)),
      Number("ChExpCol", static_cast<int32_t>(s.ChExpCol)),
  };
  for (int d = 0; d < kListColumns; ++d) {
    const std::size_t i = static_cast<std::size_t>(d);
    values.push_back(Number(analysis::FormatText("colId%d", {d}), columnIds[i]));
    values.push_back(Number(analysis::FormatText("colWidth%d", {d}), s.columnWidths[i]));
  }
  if (s.windowLeft) values.push_back(Number("WindowLeft", *s.windowLeft));
  if (s.windowTop) values.push_back(Number("WindowTop", *s.windowTop));
  if (s.windowWidth) values.push_back(Number("WindowWidth", *s.windowWidth));
  if (s.windowHeight) values.push_back(Number("WindowHeight", *s.windowHeight));
  // A write that fails is not reported: the changes of the run are lost.
  key.SetValues(values);
}

}  // namespace app
