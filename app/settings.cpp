#include "app/settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "analysis/format.h"
#include "app/columns.h"
#include "app/options.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/textfield.h"

namespace app {

using namespace platform;

namespace {

// Single-byte texts are read into buffers of this size: a longer stored text
// is not read and the setting keeps its default.
constexpr DWORD kTextBuffer = 256;
// A path of 259 characters in UTF-8.
constexpr DWORD kPathBuffer = 260 * 4;

bool ReadText(HKEY key, const char* name, std::string& out, DWORD buffer, std::size_t width) {
  std::vector<BYTE> data(buffer);
  DWORD type = 0, size = buffer;
  if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return false;
  std::string_view text(reinterpret_cast<const char*>(data.data()), size);
  text = text.substr(0, text.find('\0'));
  out = text.substr(0, Utf8CutLength(text, width - 1));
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

bool ReadNumber(HKEY key, const char* name, int32_t& out) {
  // Four bytes, whatever type the value was stored with.
  BYTE data[4];
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS || size < 4) return false;
  std::memcpy(&out, data, 4);
  return true;
}

bool ReadOption(HKEY key, const char* name, uint32_t& out) {
  int32_t v;
  if (!ReadNumber(key, name, v)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

void WriteText(HKEY key, const char* name, const std::string& text) {
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                static_cast<DWORD>(text.size() + 1));
}

void WriteNumber(HKEY key, const char* name, int32_t v) {
  RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

void ReportDamagedStore() {
  const std::string why = RegLastErrorText();
  if (!why.empty()) MessageBox(why, "Kelvidor", MB_OK | MB_ICONWARNING);
}

}  // namespace

bool LoadSettings() {
  Settings s;  // the defaults
  s.programFolder = CutCharacters(ProgramFolder(), 259);
  columnIds = kDefaultColumnIds;

  bool firstRun = true;
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key);
  if (opened == ERROR_SUCCESS) {
    std::string folder;
    if (ReadText(key, nullptr, folder, kTextBuffer, 260) && !folder.empty()) s.programFolder = folder;
    std::string initDir;
    if (ReadText(key, "szInitDir", initDir, kPathBuffer, kPathBuffer)) s.currentFolder = CutCharacters(initDir, 259);
    firstRun = !ReadText(key, "szFilter", s.szFilter, kTextBuffer, 200);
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
    if (key) {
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

  if (key) {
    int32_t v;
    if (ReadNumber(key, "WindowLeft", v)) s.windowLeft = v;
    if (ReadNumber(key, "WindowTop", v)) s.windowTop = v;
    if (ReadNumber(key, "WindowWidth", v)) s.windowWidth = v;
    if (ReadNumber(key, "WindowHeight", v)) s.windowHeight = v;
    RegCloseKey(key);
  }
  for (char& c : s.szFilter)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  settings = std::move(s);
  return firstRun;
}

void SaveSettings() {
  HKEY key = nullptr;
  // Created when missing, so that the settings survive a restart.
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                     &key, nullptr) != ERROR_SUCCESS) {
    ReportDamagedStore();
    return;
  }
  const Settings& s = settings;
  WriteText(key, "szInitDir", s.currentFolder);
  WriteText(key, "szFilter", s.szFilter);
  WriteText(key, "szLang", s.szLang);
  WriteText(key, "szFontName", s.szFontName);
  WriteNumber(key, "ChScanRec", static_cast<int32_t>(s.ChScanRec));
  WriteNumber(key, "ChSaveHeader", static_cast<int32_t>(s.ChSaveHeader));
  WriteNumber(key, "ChClearList", static_cast<int32_t>(s.ChClearList));
  WriteNumber(key, "ChSilent", static_cast<int32_t>(s.ChSilent));
  WriteNumber(key, "ChHidePath", static_cast<int32_t>(s.ChHidePath));
  WriteNumber(key, "ChDisableDMO", static_cast<int32_t>(s.ChDisableDMO));
  WriteNumber(key, "ChFastScan", static_cast<int32_t>(s.ChFastScan));
  WriteNumber(key, "ChAssocFiles", static_cast<int32_t>(s.ChAssocFiles));
  WriteNumber(key, "ChAssocDir", static_cast<int32_t>(s.ChAssocDir));
  WriteNumber(key, "ChExpCol", static_cast<int32_t>(s.ChExpCol));
  for (int d = 0; d < kListColumns; ++d) {
    const std::size_t i = static_cast<std::size_t>(d);
    WriteNumber(key, analysis::FormatText("colId%d", {d}).c_str(), columnIds[i]);
    WriteNumber(key, analysis::FormatText("colWidth%d", {d}).c_str(), s.columnWidths[i]);
  }
  if (s.windowLeft) WriteNumber(key, "WindowLeft", *s.windowLeft);
  if (s.windowTop) WriteNumber(key, "WindowTop", *s.windowTop);
  if (s.windowWidth) WriteNumber(key, "WindowWidth", *s.windowWidth);
  if (s.windowHeight) WriteNumber(key, "WindowHeight", *s.windowHeight);
  RegCloseKey(key);
}

}  // namespace app
