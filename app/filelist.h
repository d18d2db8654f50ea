#pragma once
// The file list without widgets: rows that own their records, captions, cells,
// status pictures, sorting and the remembered index. The window shows it.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "app/columns.h"

namespace app {

struct FileItem {
  std::unique_ptr<analysis::MediaInfo> record;
  std::string path;     // full path as analysed
  std::string caption;  // path, or the bare name with ChHidePath
  int picture = -1;     // status picture index, -1 none
  std::array<std::string, kListColumns - 1> cells;  // list columns 1-8
};

// Status picture of a record: 4/5 all decodable, 3 video, 2 audio, 0 nothing,
// -1 (none) for a fast analysis that is not fully decodable.
int StatusPicture(const analysis::MediaInfo& mi, bool fastScan);

// The caption shown for path: with hidePath the text after the last '/'.
std::string CaptionFor(const std::string& path, bool hidePath);

class FileList : public analysis::AnalysisHost {
 public:
  // The pipeline's list side: the record becomes a new row (AddFileItem).
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override {
    AddFileItem(std::move(record), fileName);
  }
  // Adds the row, keeps the list sorted and sets rememberedIndex.
  void AddFileItem(std::unique_ptr<analysis::MediaInfo> record, const std::string& path);
  void SilentModeSwitchedOn() override;

  int Count() const { return static_cast<int>(items_.size()); }
  const FileItem& Item(int index) const { return items_[static_cast<std::size_t>(index)]; }

  void ClearFileList();
  // Frees the row's record and removes the row.
  void DeleteItem(int index);

  // Builds the eight cells of every row again (after a change of columnIds).
  void RebuildCells();
  // Sets every caption again (after a change of ChHidePath) and re-sorts.
  void RefreshCaptions();

  // Sorting: a click on list column `column` inverts its direction and sorts.
  void ColumnClick(int column);
  // Comparison of two rows by the current sort column and direction.
  int Compare(const FileItem& a, const FileItem& b) const;

  int fileSortColumn = 0;
  std::array<bool, kListColumns> fileSortDescending{};
  int rememberedIndex = -1;
  int selectedIndex = -1;  // the row selected, -1 none

  // Told after every change of rows, order or cells.
  std::function<void()> changed;
  // Told when silent mode was switched on by the pipeline.
  std::function<void()> silentSwitchedOn;

 private:
  void BuildCells(FileItem& item) const;
  void Sort();
  void Changed() {
    if (changed) changed();
  }

  std::vector<FileItem> items_;
};

// The one file list of the program.
FileList& TheFileList();

}  // namespace app
