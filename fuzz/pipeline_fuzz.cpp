// Fuzz target: detection and the whole pipeline on one file, the header
// capture included. The support test, which hands every file to the media
// helper, is slow: it runs for inputs whose last byte is odd. A crash of the
// helper on the input stops the run as a crash here would. The finished
// record's export lines, in both modes, must be valid UTF-8 with no cell
// that a spreadsheet takes for a formula.
#include <memory>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "app/columns.h"
#include "app/export.h"
#include "fuzz/fuzz_common.h"
#include "platform/system/utf8.h"

namespace {

// The cells of an export line: a cell that begins with a double quote runs
// to the closing one, a doubled one inside standing for one.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"')
        cells.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        cells.back() += line[++i];
      else
        quoted = false;
    } else if (c == '"' && cells.back().empty()) {
      quoted = true;
    } else if (c == ';') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// A cell that a spreadsheet would run: a leading = + - @ tab or CR, unless it
// is a figure of the program's own ("-5", "-1.000").
bool StartsFormula(const std::string& cell) {
  if (cell.empty() || std::string("=+-@\t\r").find(cell[0]) == std::string::npos) return false;
  if (cell[0] != '-' || cell.size() < 2) return true;
  for (std::size_t i = 1; i < cell.size(); ++i)
    if ((cell[i] < '0' || cell[i] > '9') && cell[i] != '.') return true;
  return false;
}

void CheckLine(const std::string& line) {
  if (!platform::ValidUtf8(line)) __builtin_trap();
  for (const std::string& cell : Cells(line))
    if (StartsFormula(cell)) __builtin_trap();
}

class ExportChecker : public analysis::AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override {
    CheckLine(app::FullExportLine(*record, fileName));
    // Every column that shows a text, and figures beside them.
    app::columnIds = {0, 1, 2, 9, 14, 23, 31, 35, 6};
    CheckLine(app::ColumnExportLine(*record, fileName));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::SendHelperReportsToFile();
  static ExportChecker checker;
  analysis::FastAnalyze = size == 0 || (data[size - 1] & 1) == 0;
  analysis::AnalyzeFile(fuzz::WriteScratch(data, size), 1, &checker);
  fuzz::CheckHelperReports();
  return 0;
}
