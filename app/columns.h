#pragma once
// The file list's columns: the built-in column table, the ids the nine list
// columns show, the cell texts, and the sort comparison.
#include <array>
#include <cstdint>
#include <string>

#include "analysis/mediainfo.h"

namespace app {

struct ColumnDef {
  uint8_t id;           // equal to the row's index
  std::string caption;  // from the language file's "<Column name>" section
  int32_t defaultWidth; // pixels
  char sortKind;        // 'A' text, 'N' leading number
};

constexpr int kColumnDefCount = 36;  // row 0 is the file name column
constexpr int kListColumns = 9;

extern std::array<ColumnDef, kColumnDefCount> ColumnDefs;

using ColumnIds = std::array<int32_t, kListColumns>;
// Position 0 is always 0 (file name); 1-8 hold an id 1-35 or -1 (no column).
inline constexpr ColumnIds kDefaultColumnIds = {0, 2, 14, -1, -1, -1, -1, -1, -1};
extern ColumnIds columnIds;

// The cell text of column id for the record mi. Ids 0 and outside 1-35
// leave text as it was.
void GetColData(const analysis::MediaInfo& mi, int id, std::string& text);

// A size with its unit: value divided by 1024 while above 1024, starting at
// unit firstUnit (0 bytes, 1 KB, 2 MB, 3 GB and above).
std::string FormatSize(uint32_t value, int firstUnit);

// The leading integer of a cell text: blanks skipped, optional sign, digits.
long LeadingInteger(const std::string& text);

// Comparison of two cells of column id for sorting (before any direction is
// applied): text by the user's locale, numbers by their leading integer.
int CompareCells(int id, const std::string& a, const std::string& b);

}  // namespace app
