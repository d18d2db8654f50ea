#pragma once
// The program's option values and stored settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/columns.h"

namespace app {

struct Settings {
  std::string programFolder;  // folder of lang/ and codecs.xml
  std::string currentFolder;  // last folder of a selection; the command-line path
  std::string szFilter;       // open filter and the extensions of folder scans
  std::string szLang;         // language name; empty chooses by locale
  std::string szFontName = "MS Sans Serif";
  uint32_t ChScanRec = 0, ChSaveHeader = 0, ChClearList = 1, ChHidePath = 0, ChSilent = 0, ChFastScan = 0;
  uint32_t ChDisableDMO = 0, ChAssocFiles = 0, ChAssocDir = 0, ChExpCol = 0;
  // Widths of the nine list columns, applied to the list by the window.
  std::array<int32_t, kListColumns> columnWidths{};
  std::optional<int32_t> windowLeft, windowTop, windowWidth, windowHeight;
};

extern Settings settings;

}  // namespace app
