#include "app/filelist.h"

#include <algorithm>

#include "app/options.h"
#include "platform/system/locale.h"

namespace app {

Settings settings;

FileList& TheFileList() {
  static FileList list;
  return list;
}

int StatusPicture(const analysis::MediaInfo& mi, bool fastScan) {
  using analysis::kDecodable;
  if (mi.audioOnly && mi.audio[0].supported == kDecodable) return 4;
  if (!mi.audioOnly && mi.videoSupported == kDecodable &&
      (mi.audioStreamCount == 0 || mi.audio[0].supported == kDecodable))
    return 5;
  if (fastScan) return -1;
  if (mi.videoSupported == kDecodable) return 3;
  if (mi.audio[0].supported == kDecodable) return 2;
  return 0;
}

std::string CaptionFor(const std::string& path, bool hidePath) {
  if (!hidePath) return path;
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FileList::BuildCells(FileItem& item) const {
  for (int i = 1; i < kListColumns; ++i) {
    std::string& cell = item.cells[static_cast<std::size_t>(i - 1)];
    cell.clear();
    const int id = columnIds[static_cast<std::size_t>(i)];
    if (id != -1) GetColData(*item.record, id, cell);
  }
}

void FileList::AddFileItem(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) {
  selectedIndex = -1;
  FileItem item;
  item.record = std::move(record);
  item.path = fileName;
  BuildCells(item);
  item.picture = StatusPicture(*item.record, settings.ChFastScan != 0);
  item.caption = CaptionFor(fileName, settings.ChHidePath != 0);
  // The list keeps itself sorted: the new row goes after its equals.
  const auto at = std::upper_bound(items_.begin(), items_.end(), item,
                                   [this](const FileItem& a, const FileItem& b) { return Compare(a, b) < 0; });
  rememberedIndex = static_cast<int>(at - items_.begin());
  items_.insert(at, std::move(item));
  Changed();
}

void FileList::SilentModeSwitchedOn() {
  settings.ChSilent = 1;
  if (silentSwitchedOn) silentSwitchedOn();
}

void FileList::ClearFileList() {
  while (!items_.empty()) items_.pop_back();
  selectedIndex = -1;
  Changed();
}

void FileList::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  if (selectedIndex == index) selectedIndex = -1;
  else if (selectedIndex > index) --selectedIndex;
  Changed();
}

void FileList::RebuildCells() {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) BuildCells(*it);
  Sort();
}

void FileList::RefreshCaptions() {
  for (FileItem& item : items_) item.caption = CaptionFor(item.path, settings.ChHidePath != 0);
  Sort();
}

int FileList::Compare(const FileItem& a, const FileItem& b) const {
  int result;
  if (fileSortColumn == 0) {
    result = platform::CompareLocaleText(a.caption, b.caption);
  } else {
    const int id = columnIds[static_cast<std::size_t>(fileSortColumn)];
    const std::size_t cell = static_cast<std::size_t>(fileSortColumn - 1);
    result = id == -1 ? 0 : CompareCells(id, a.cells[cell], b.cells[cell]);
  }
  return fileSortDescending[static_cast<std::size_t>(fileSortColumn)] ? -result : result;
}

void FileList::ColumnClick(int column) {
  if (column < 0 || column >= kListColumns) return;
  fileSortColumn = column;
  fileSortDescending[static_cast<std::size_t>(column)] = !fileSortDescending[static_cast<std::size_t>(column)];
  Sort();
}

void FileList::Sort() {
  const analysis::MediaInfo* selected =
      selectedIndex >= 0 && selectedIndex < Count() ? items_[static_cast<std::size_t>(selectedIndex)].record.get() : nullptr;
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const FileItem& a, const FileItem& b) { return Compare(a, b) < 0; });
  if (selected)
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<std::size_t>(i)].record.get() == selected) selectedIndex = i;
  Changed();
}

}  // namespace app
