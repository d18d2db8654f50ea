#pragma once
// The file list without widgets: rows that own their records, captions, cells,
// status pictures, sorting and the remembered index. The window shows it.
//
// A list may hold a million files, so a row keeps its record compact: the
// 872-byte record with its runs of zero bytes folded (texts are short, most
// numbers small), beside the path, in large shared blocks. Everything reads a
// row through the accessors below, which unfold the record where a field is
// needed; the cells are formatted when they are asked for, never kept.
// Sorting reorders a list of row numbers, never the records.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "app/columns.h"

namespace app {

// One row as a copy: its record unfolded, the path and caption, the status
// picture, and the row's id, which stays the same while the row is listed
// (whatever the order) and is never given to another row of this list.
struct FileItem {
  analysis::MediaInfo record{};
  std::string path;     // full path as analysed
  std::string caption;  // path, or the bare name with ChHidePath
  int picture = -1;     // status picture index, -1 none
  uint32_t id = 0;
};

// Status picture of a record: 4/5 all decodable, 3 video, 2 audio, 0 nothing,
// -1 (none) for a fast analysis that is not fully decodable.
int StatusPicture(const analysis::MediaInfo& mi, bool fastScan);

// The caption shown for path: with hidePath the text after the last '/'.
std::string CaptionFor(const std::string& path, bool hidePath);

// The folded form of a record (FoldRecord) and back (UnfoldRecord). The
// folded bytes are a sequence of runs: a byte below 0x80 is followed by that
// many plus one literal bytes; a byte of 0x80 and above stands for its value
// minus 0x7F zero bytes.
void FoldRecord(const analysis::MediaInfo& mi, std::string& out);
// False, with out zeroed, when bytes do not unfold to exactly one record.
bool UnfoldRecord(std::string_view bytes, analysis::MediaInfo& out);

class FileList : public analysis::AnalysisHost {
 public:
  FileList();
  ~FileList() override;
  FileList(FileList&&) noexcept;
  FileList& operator=(FileList&&) noexcept;

  // The pipeline's list side: the record becomes a new row (AddFileItem).
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override {
    if (record) AddFileItem(*record, fileName);
  }
  // Adds the row, keeps the list sorted and sets rememberedIndex.
  void AddFileItem(const analysis::MediaInfo& record, const std::string& path);
  void AddFileItem(std::unique_ptr<analysis::MediaInfo> record, const std::string& path) {
    if (record) AddFileItem(*record, path);
  }
  void SilentModeSwitchedOn() override;

  int Count() const { return static_cast<int>(order_.size()); }
  // The row at display index as a copy (record unfolded).
  FileItem Item(int index) const;

  // Reading one row at display index without copying more than asked.
  analysis::MediaInfo Record(int index) const;
  std::string_view Path(int index) const;
  std::string_view Caption(int index) const;
  int Picture(int index) const;
  uint32_t Id(int index) const;
  // The text of list column 1-8 (empty for a column without an id).
  std::string Cell(int index, int column) const;
  // The display index of the row with id, -1 when it is not listed.
  int IndexOfId(uint32_t id) const;

  void ClearFileList();
  // Frees the row's record and removes the row.
  void DeleteItem(int index);

  // After a change of columnIds: the cells follow at once; the list re-sorts.
  void RebuildCells();
  // Sets every caption again (after a change of ChHidePath) and re-sorts.
  void RefreshCaptions();

  // Sorting: a click on list column `column` inverts its direction and sorts.
  void ColumnClick(int column);
  // Comparison of the rows at two display indexes by the current sort column
  // and direction.
  int Compare(int a, int b) const;

  // Keeps the sort keys of every row's list columns from its arrival on, so
  // that a sort by any column reads numbers instead of formatting a million
  // cells (the window sets it: a run without a window sorts nothing).
  void KeepSortKeys(bool on);

  int fileSortColumn = 0;
  std::array<bool, kListColumns> fileSortDescending{};
  int rememberedIndex = -1;
  int selectedIndex = -1;  // the row selected, -1 none

  // Told after every change of rows, order or cells.
  std::function<void()> changed;
  // Told when silent mode was switched on by the pipeline.
  std::function<void()> silentSwitchedOn;

 private:
  struct Row;
  class Store;
  const Row& RowAt(int index) const;
  int CompareRows(uint32_t a, uint32_t b) const;
  void Sort();
  void Changed() {
    if (changed) changed();
  }

  void TakeKeys(uint32_t id, const analysis::MediaInfo& mi);
  void TakeAllKeys();
  bool SortByKeys(bool descending);
  bool SortByNameOrder(bool descending);

  std::unique_ptr<Store> store_;
  std::vector<uint32_t> order_;  // row ids in display order
  // The sort keys (KeepSortKeys): for each row id the keys of list columns
  // 1-8, a column's leading figure or the number of its text in texts_.
  bool keepKeys_ = false;
  std::vector<int64_t> keys_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> textIds_;
  // The rows in name order as a sort by the name column last left them
  // (valid while no row came or went and no caption changed since).
  std::vector<uint32_t> nameOrder_;
  bool nameOrderDescending_ = false;
  bool nameOrderValid_ = false;
};

// The one file list of the program.
FileList& TheFileList();

}  // namespace app
