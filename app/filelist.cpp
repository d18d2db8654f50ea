#include "app/filelist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <locale>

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

namespace {

constexpr std::size_t kRecordBytes = sizeof(analysis::MediaInfo);
constexpr std::size_t kMaxLiteral = 0x80;  // a literal run: tag 0x00-0x7F, 1-128 bytes
constexpr std::size_t kMaxZeros = 0x80;    // a zero run: tag 0x80-0xFF, 1-128 zero bytes

std::string_view CaptionOf(std::string_view path, bool hidePath) {
  if (!hidePath) return path;
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);  // byte k at bits 8k (little-endian)
  return v;
}

// 0x80 in each zero byte of v, exactly, and nothing elsewhere.
uint64_t ZeroBytes(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// The zero bytes from p[i] on, at most kMaxZeros. Every row's record is
// folded as it comes: the bytes are looked at eight at a time.
std::size_t ZeroRun(const unsigned char* p, std::size_t i) {
  const std::size_t limit = std::min(kMaxZeros, kRecordBytes - i);
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8)
    if (const uint64_t v = Load64(p + i + n); v != 0) return n + static_cast<std::size_t>(std::countr_zero(v)) / 8;
  while (n < limit && p[i + n] == 0) ++n;
  return n;
}

// The literal bytes from p[i] on: up to the first two zero bytes in a row
// (a zero in the record's last byte alone does not end them), at most
// kMaxLiteral.
std::size_t LiteralRun(const unsigned char* p, std::size_t i) {
  const std::size_t limit = std::min(kMaxLiteral, kRecordBytes - i);
  std::size_t n = 0;
  // Bit 8k + 7 of pairs: bytes n + k and n + k + 1 both zero.
  for (; n < limit && i + n + 9 <= kRecordBytes; n += 8)
    if (const uint64_t pairs = ZeroBytes(Load64(p + i + n)) & ZeroBytes(Load64(p + i + n + 1)); pairs != 0)
      return std::min(limit, n + static_cast<std::size_t>(std::countr_zero(pairs)) / 8);
  n = std::min(n, limit);
  while (n < limit && !(p[i + n] == 0 && i + n + 1 < kRecordBytes && p[i + n + 1] == 0)) ++n;
  return n;
}

}  // namespace

void FoldRecord(const analysis::MediaInfo& mi, std::string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(&mi);
  std::size_t i = 0;
  while (i < kRecordBytes) {
    const std::size_t zeros = ZeroRun(p, i);
    // A single zero inside literals is cheaper kept as a literal.
    if (zeros >= 2 || (zeros == 1 && i + 1 == kRecordBytes)) {
      out += static_cast<char>(0x7F + zeros);
      i += zeros;
      continue;
    }
    std::size_t n = LiteralRun(p, i);
    if (n == 0) n = 1;
    out += static_cast<char>(n - 1);
    out.append(reinterpret_cast<const char*>(p + i), n);
    i += n;
  }
}

bool UnfoldRecord(std::string_view bytes, analysis::MediaInfo& out) {
  auto* p = reinterpret_cast<unsigned char*>(&out);
  std::size_t at = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto tag = static_cast<unsigned char>(bytes[i++]);
    if (tag >= 0x80) {
      const std::size_t zeros = tag - 0x7Fu;
      if (at + zeros > kRecordBytes) break;
      std::memset(p + at, 0, zeros);
      at += zeros;
    } else {
      const std::size_t n = tag + 1u;
      if (at + n > kRecordBytes || i + n > bytes.size()) break;
      std::memcpy(p + at, bytes.data() + i, n);
      at += n;
      i += n;
    }
  }
  if (i == bytes.size() && at == kRecordBytes) return true;
  std::memset(p, 0, kRecordBytes);
  return false;
}

// Where a row's bytes lie: its folded record, then its path, in one block.
struct FileList::Row {
  uint32_t block = 0;
  uint32_t offset = 0;
  uint32_t pathBytes = 0;
  uint16_t recordBytes = 0;
  int8_t picture = -1;
  bool hidePath = false;  // the caption as ChHidePath was when it was set
};

// The rows' bytes in blocks of 1 MiB that are only ever appended to (a row
// longer than that gets a block of its own), so that adding a row moves no
// other row and the list needs no allocation of its own for each row.
class FileList::Store {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  uint32_t Add(const analysis::MediaInfo& mi, const std::string& path, int picture, bool hidePath) {
    FoldRecord(mi, folded_);
    const std::size_t need = folded_.size() + path.size();
    if (blocks_.empty() || used_ + need > capacity_) {
      capacity_ = std::max(kBlockBytes, need);
      blocks_.push_back(std::make_unique<char[]>(capacity_));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, folded_.data(), folded_.size());
    std::memcpy(at + folded_.size(), path.data(), path.size());
    Row row;
    row.block = static_cast<uint32_t>(blocks_.size() - 1);
    row.offset = static_cast<uint32_t>(used_);
    row.pathBytes = static_cast<uint32_t>(path.size());
    row.recordBytes = static_cast<uint16_t>(folded_.size());
    row.picture = static_cast<int8_t>(picture);
    row.hidePath = hidePath;
    used_ += need;
    rows_.push_back(row);
    return static_cast<uint32_t>(rows_.size() - 1);
  }

  const Row& At(uint32_t id) const { return rows_[id]; }
  std::size_t Size() const { return rows_.size(); }
  Row& At(uint32_t id) { return rows_[id]; }

  analysis::MediaInfo Record(uint32_t id) const {
    analysis::MediaInfo mi;
    const Row& row = rows_[id];
    UnfoldRecord(std::string_view(blocks_[row.block].get() + row.offset, row.recordBytes), mi);
    return mi;
  }
  std::string_view Path(uint32_t id) const {
    const Row& row = rows_[id];
    return {blocks_[row.block].get() + row.offset + row.recordBytes, row.pathBytes};
  }
  std::string_view Caption(uint32_t id) const { return CaptionOf(Path(id), rows_[id].hidePath); }

  void Clear() {
    blocks_.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    used_ = capacity_ = 0;
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Row> rows_;
  std::string folded_;  // the record being added
};

FileList::FileList() : store_(std::make_unique<Store>()) {}
FileList::~FileList() = default;
FileList::FileList(FileList&&) noexcept = default;
FileList& FileList::operator=(FileList&&) noexcept = default;

const FileList::Row& FileList::RowAt(int index) const { return store_->At(order_[static_cast<std::size_t>(index)]); }

FileItem FileList::Item(int index) const {
  FileItem item;
  const uint32_t id = order_[static_cast<std::size_t>(index)];
  item.record = store_->Record(id);
  item.path = std::string(store_->Path(id));
  item.caption = std::string(store_->Caption(id));
  item.picture = store_->At(id).picture;
  item.id = id;
  return item;
}

analysis::MediaInfo FileList::Record(int index) const { return store_->Record(order_[static_cast<std::size_t>(index)]); }
std::string_view FileList::Path(int index) const { return store_->Path(order_[static_cast<std::size_t>(index)]); }
std::string_view FileList::Caption(int index) const { return store_->Caption(order_[static_cast<std::size_t>(index)]); }
int FileList::Picture(int index) const { return RowAt(index).picture; }
uint32_t FileList::Id(int index) const { return order_[static_cast<std::size_t>(index)]; }

std::string FileList::Cell(int index, int column) const {
  std::string cell;
  if (column < 1 || column >= kListColumns) return cell;
  const int id = columnIds[static_cast<std::size_t>(column)];
  if (id != -1) GetColData(Record(index), id, cell);
  return cell;
}

int FileList::IndexOfId(uint32_t id) const {
  const auto it = std::find(order_.begin(), order_.end(), id);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

void FileList::AddFileItem(const analysis::MediaInfo& record, const std::string& fileName) {
  selectedIndex = -1;
  const uint32_t id = store_->Add(record, fileName, StatusPicture(record, settings.ChFastScan != 0),
                                  settings.ChHidePath != 0);
  // The list keeps itself sorted: the new row goes after its equals. Files
  // mostly come in the order they are listed, so the last row is asked first.
  std::size_t at;
  if (order_.empty() || CompareRows(order_.back(), id) <= 0) {
    at = order_.size();
  } else {
    at = static_cast<std::size_t>(std::upper_bound(order_.begin(), order_.end(), id,
                                                   [this](uint32_t a, uint32_t b) { return CompareRows(a, b) < 0; }) -
                                  order_.begin());
  }
  rememberedIndex = static_cast<int>(at);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), id);
  if (keepKeys_) TakeKeys(id, record);
  nameOrderValid_ = false;
  Changed();
}

void FileList::SilentModeSwitchedOn() {
  settings.ChSilent = 1;
  if (silentSwitchedOn) silentSwitchedOn();
}

void FileList::ClearFileList() {
  order_.clear();
  order_.shrink_to_fit();
  store_->Clear();
  keys_.clear();
  keys_.shrink_to_fit();
  texts_.clear();
  textIds_.clear();
  nameOrder_.clear();
  nameOrder_.shrink_to_fit();
  nameOrderValid_ = false;
  selectedIndex = -1;
  Changed();
}

void FileList::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  // The row's bytes stay in their block until the list is cleared; its id
  // is never listed again.
  order_.erase(order_.begin() + index);
  nameOrderValid_ = false;
  if (selectedIndex == index) selectedIndex = -1;
  else if (selectedIndex > index) --selectedIndex;
  Changed();
}

void FileList::RebuildCells() {
  if (keepKeys_) TakeAllKeys();
  Sort();
}

void FileList::RefreshCaptions() {
  const bool hide = settings.ChHidePath != 0;
  for (uint32_t id : order_) store_->At(id).hidePath = hide;
  nameOrderValid_ = false;
  Sort();
}

void FileList::KeepSortKeys(bool on) {
  keepKeys_ = on;
  if (on) {
    TakeAllKeys();
  } else {
    keys_.clear();
    keys_.shrink_to_fit();
    texts_.clear();
    textIds_.clear();
  }
}

void FileList::TakeKeys(uint32_t id, const analysis::MediaInfo& mi) {
  constexpr std::size_t kColumns = kListColumns - 1;
  if (keys_.size() < (std::size_t{id} + 1) * kColumns) keys_.resize((std::size_t{id} + 1) * kColumns, 0);
  std::string cell;
  for (int column = 1; column < kListColumns; ++column) {
    int64_t key = 0;
    const int colId = columnIds[static_cast<std::size_t>(column)];
    if (colId >= 0 && colId < kColumnDefCount) {
      cell.clear();
      GetColData(mi, colId, cell);
      if (ColumnDefs[static_cast<std::size_t>(colId)].sortKind == 'A') {
        const auto [it, added] = textIds_.try_emplace(cell, static_cast<uint32_t>(texts_.size()));
        if (added) texts_.push_back(cell);
        key = it->second;
      } else {
        key = LeadingInteger(cell);
      }
    }
    keys_[std::size_t{id} * kColumns + static_cast<std::size_t>(column - 1)] = key;
  }
}

void FileList::TakeAllKeys() {
  keys_.assign(store_->Size() * (kListColumns - 1), 0);
  texts_.clear();
  textIds_.clear();
  for (uint32_t id : order_) TakeKeys(id, store_->Record(id));
}

namespace {

// Orders the (key, row) pairs by key, equal keys in the order they came: a
// sort by 16-bit digits from the lowest, each pass stable; a pass whose digit
// is the same for all is left out.
void RadixSort(std::vector<std::pair<uint64_t, uint32_t>>& items) {
  std::vector<std::pair<uint64_t, uint32_t>> other(items.size());
  std::vector<uint32_t> count(0x10001);
  for (int shift = 0; shift < 64 && !items.empty(); shift += 16) {
    std::fill(count.begin(), count.end(), 0);
    for (const auto& e : items) ++count[((e.first >> shift) & 0xFFFF) + 1];
    if (count[((items[0].first >> shift) & 0xFFFF) + 1] == items.size()) continue;
    for (std::size_t k = 0; k < 0x10000; ++k) count[k + 1] += count[k];
    for (const auto& e : items) other[count[(e.first >> shift) & 0xFFFF]++] = e;
    items.swap(other);
  }
}

}  // namespace

bool FileList::SortByKeys(bool descending) {
  constexpr std::size_t kColumns = kListColumns - 1;
  const int colId = columnIds[static_cast<std::size_t>(fileSortColumn)];
  if (colId < 0 || colId >= kColumnDefCount) return false;
  const std::size_t column = static_cast<std::size_t>(fileSortColumn - 1);
  // A text column sorts by the rank of each text among the column's texts.
  std::vector<int64_t> rank;
  if (ColumnDefs[static_cast<std::size_t>(colId)].sortKind == 'A') {
    const std::locale loc = platform::CollationLocale();
    std::vector<uint32_t> ids(texts_.size());
    for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
      const int r = platform::CompareLocaleText(texts_[a], texts_[b], loc);
      return r != 0 ? r < 0 : a < b;
    });
    rank.resize(texts_.size());
    int64_t next = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0 && platform::CompareLocaleText(texts_[ids[i - 1]], texts_[ids[i]], loc) != 0) ++next;
      rank[ids[i]] = next;
    }
  }
  std::vector<std::pair<uint64_t, uint32_t>> items(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    int64_t key = keys_[std::size_t{order_[i]} * kColumns + column];
    if (!rank.empty()) key = key >= 0 && static_cast<std::size_t>(key) < rank.size() ? rank[static_cast<std::size_t>(key)] : 0;
    // Signed order as unsigned: the sign bit flipped; the other way round, all bits.
    uint64_t u = static_cast<uint64_t>(key) ^ (uint64_t{1} << 63);
    if (descending) u = ~u;
    items[i] = {u, order_[i]};
  }
  RadixSort(items);
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = items[i].second;
  return true;
}

bool FileList::SortByNameOrder(bool descending) {
  if (!nameOrderValid_ || nameOrder_.size() != order_.size()) return false;
  std::vector<uint32_t> sorted = nameOrder_;
  if (nameOrderDescending_ != descending) std::reverse(sorted.begin(), sorted.end());
  // Rows of equal names keep the order they have now, as a stable sort
  // leaves them.
  const std::locale loc = platform::CollationLocale();
  const bool bytes = loc == std::locale::classic();
  const auto same = [&](uint32_t a, uint32_t b) {
    const std::string_view x = store_->Caption(a), y = store_->Caption(b);
    return bytes ? x == y : platform::CompareLocaleText(x, y, loc) == 0;
  };
  std::vector<uint32_t> position;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t end = i + 1;
    while (end < sorted.size() && same(sorted[i], sorted[end])) ++end;
    if (end - i > 1) {
      if (position.empty()) {
        position.assign(store_->Size(), 0);
        for (std::size_t k = 0; k < order_.size(); ++k) position[order_[k]] = static_cast<uint32_t>(k);
      }
      std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(i), sorted.begin() + static_cast<std::ptrdiff_t>(end),
                [&](uint32_t a, uint32_t b) { return position[a] < position[b]; });
    }
    i = end;
  }
  order_ = std::move(sorted);
  return true;
}

int FileList::CompareRows(uint32_t a, uint32_t b) const {
  int result;
  if (fileSortColumn == 0) {
    result = platform::CompareLocaleText(store_->Caption(a), store_->Caption(b));
  } else {
    const int id = columnIds[static_cast<std::size_t>(fileSortColumn)];
    if (id == -1) {
      result = 0;
    } else {
      std::string ca, cb;
      GetColData(store_->Record(a), id, ca);
      GetColData(store_->Record(b), id, cb);
      result = CompareCells(id, ca, cb);
    }
  }
  return fileSortDescending[static_cast<std::size_t>(fileSortColumn)] ? -result : result;
}

int FileList::Compare(int a, int b) const {
  return CompareRows(order_[static_cast<std::size_t>(a)], order_[static_cast<std::size_t>(b)]);
}

void FileList::ColumnClick(int column) {
  if (column < 0 || column >= kListColumns) return;
  // The list is in name order now: kept for a later sort by name.
  if (fileSortColumn == 0) {
    nameOrder_ = order_;
    nameOrderDescending_ = fileSortDescending[0];
    nameOrderValid_ = true;
  }
  fileSortColumn = column;
  fileSortDescending[static_cast<std::size_t>(column)] = !fileSortDescending[static_cast<std::size_t>(column)];
  Sort();
}

void FileList::Sort() {
  const uint32_t selected =
      selectedIndex >= 0 && selectedIndex < Count() ? order_[static_cast<std::size_t>(selectedIndex)] : UINT32_MAX;
  const bool descending = fileSortDescending[static_cast<std::size_t>(fileSortColumn)];
  const int id = fileSortColumn == 0 ? 0 : columnIds[static_cast<std::size_t>(fileSortColumn)];
  // Each row's key is taken once, then only the row numbers move: numbers
  // for the columns that sort by their leading figure, texts otherwise.
  if (fileSortColumn != 0 && id == -1) {
    // Every row compares equal: a stable sort keeps the order.
  } else if (fileSortColumn == 0 && SortByNameOrder(descending)) {
  } else if (fileSortColumn != 0 && keepKeys_ && SortByKeys(descending)) {
  } else if (fileSortColumn != 0 && id >= 0 && id < kColumnDefCount &&
             ColumnDefs[static_cast<std::size_t>(id)].sortKind != 'A') {
    std::vector<long> keys(order_.size() ? *std::max_element(order_.begin(), order_.end()) + 1 : 0);
    std::string cell;
    for (uint32_t row : order_) {
      cell.clear();
      GetColData(store_->Record(row), id, cell);
      keys[row] = LeadingInteger(cell);
    }
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
      return descending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
  } else {
    const std::locale loc = platform::CollationLocale();
    const std::size_t size = order_.size() ? *std::max_element(order_.begin(), order_.end()) + 1 : 0;
    std::vector<std::string> cells;
    std::vector<std::string_view> keys(size);
    if (fileSortColumn == 0) {
      for (uint32_t row : order_) keys[row] = store_->Caption(row);
    } else {
      cells.resize(size);
      for (uint32_t row : order_) {
        if (id >= 0 && id < kColumnDefCount) GetColData(store_->Record(row), id, cells[row]);
        keys[row] = cells[row];
      }
    }
    // The collation is looked up once; the "C" locale's is the order of the
    // bytes.
    const auto& coll = std::use_facet<std::collate<char>>(loc);
    const bool bytes = loc == std::locale::classic();
    const auto less = [&](std::string_view x, std::string_view y) {
      return bytes ? x < y : coll.compare(x.data(), x.data() + x.size(), y.data(), y.data() + y.size()) < 0;
    };
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return descending ? less(keys[b], keys[a]) : less(keys[a], keys[b]); });
  }
  if (fileSortColumn == 0) {
    nameOrder_ = order_;
    nameOrderDescending_ = descending;
    nameOrderValid_ = true;
  }
  if (selected != UINT32_MAX) selectedIndex = IndexOfId(selected);
  Changed();
}

}  // namespace app
