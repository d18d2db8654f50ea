#pragma once
// The built-in table of the file list's displayable columns.
#include <array>
#include <cstdint>
#include <string>

namespace app {

struct ColumnDef {
  uint8_t id;           // equal to the row's index
  std::string caption;  // from the language file's "<Column name>" section
  int32_t defaultWidth; // pixels
  char sortKind;        // 'A' text, 'N' leading number
};

constexpr int kColumnDefCount = 36;  // row 0 is the file name column

extern std::array<ColumnDef, kColumnDefCount> ColumnDefs;

}  // namespace app
