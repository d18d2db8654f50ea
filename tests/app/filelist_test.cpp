/*
 * Checks the file list from single records up to exports and folder scans. The tests build a
 * MediaInfo, set a few fields and compare the exact text, order or file that comes out, so a
 * change of format shows up here at once. List tests hand records to a FileList and read them back
 * through captions, cells or the exported file. Which cells a list shows, sorts by and exports in
 * column mode depends on the global columnIds, which maps a column's position to a cell id and
 * must be set before the list is used; -1 marks an unused position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/details.h"
#include "app/export.h"
#include "app/filelist.h"
#include "app/options.h"
#include "app/scan.h"
#include "platform/system/locale.h"
#include "platform/system/textfield.h"
#include "support/appstate.h"
#include "support/recording.h"
#include "support/testutil.h"

using namespace app;
using analysis::MediaInfo;

namespace {

// Sets containerKind to 0 whatever NewMediaInfo put there, so each test starts from the same kind
// and changes only the fields it is about.
std::unique_ptr<MediaInfo> Record() {
  auto mi = analysis::NewMediaInfo();
  mi->containerKind = 0;
  return mi;
}

// Starts from an empty string, so an id that GetColData leaves alone reads as "". Tests that must
// tell "left alone" from "set to empty" have to call GetColData themselves.
std::string Cell(const MediaInfo& mi, int id) {
  std::string text;
  GetColData(mi, id, text);
  return text;
}

class AppTest : public testutil::FileListTest {};

// The folded form spelled out byte by byte: the list's folding, which looks
// at eight bytes at a time, must give exactly these bytes.
std::string FoldedByBytes(const MediaInfo& mi) {
  constexpr std::size_t kSize = sizeof(MediaInfo);
  const auto* p = reinterpret_cast<const unsigned char*>(&mi);
  std::string out;
  std::size_t i = 0;
  while (i < kSize) {
    std::size_t zeros = 0;
    while (i + zeros < kSize && zeros < 128 && p[i + zeros] == 0) ++zeros;
    // A run of 2 to 128 zeros becomes one byte, 0x7F plus its length: 2 gives 0x81, 128 gives
    // 0xFF. A single zero gets a byte of its own, 0x80, only at the record's end; elsewhere that
    // would just cut a copied run in two.
    if (zeros >= 2 || (zeros == 1 && i + 1 == kSize)) {
      out += static_cast<char>(0x7F + zeros);
      i += zeros;
      continue;
    }
    // Copied bytes run until two zeros in a row, 128 bytes or the record's end, so a lone zero is
    // copied along with its neighbours. In 41 00 42 00 00 the run takes three bytes and leaves the
    // two zeros to the next round.
    std::size_t n = 0;
    while (i + n < kSize && n < 128 && !(p[i + n] == 0 && i + n + 1 < kSize && p[i + n + 1] == 0)) ++n;
    if (n == 0) n = 1;
    // The length is stored less one, so 1 to 128 become 0x00 to 0x7F and can't be mistaken for a
    // zero run, whose byte is 0x80 or more.
    out += static_cast<char>(n - 1);
    out.append(reinterpret_cast<const char*>(p + i), n);
    i += n;
  }
  return out;
}

}  // namespace

// Runs of zeros and of other bytes of every length up to past the longest
// run, starting at every offset within eight bytes, and records of random
// bytes with few or many zeros, the last byte zero or not.
TEST(FoldedRecordTest, FoldsAsByteByByteAndUnfoldsToTheSameRecord) {
  // The first record is value-initialised; the second holds no zero byte at all, so it folds to
  // copied runs alone.
  std::vector<MediaInfo> records(2);
  std::memset(&records[1], 0xA5, sizeof(MediaInfo));
  // 131 goes past the 128 a single run can hold, so the split is covered too: 131 zeros fold to
  // 0xFF for 128 and 0x82 for the other 3.
  for (std::size_t length = 1; length <= 131; ++length)
    for (std::size_t start = 0; start < 9; ++start)
      for (const unsigned char fill : {0x00, 0x41}) {
        // The run from start on, and the same run ending start bytes before
        // the record's end.
        for (const std::size_t at : {start, sizeof(MediaInfo) - start - length}) {
          MediaInfo mi;
          // The background is the opposite of the fill: zeros are set into 0x41 bytes and 0x41
          // bytes into zeros, so the run's two edges are where the folding has to switch.
          std::memset(&mi, fill ? 0 : 0x41, sizeof mi);
          std::memset(reinterpret_cast<unsigned char*>(&mi) + at, fill, length);
          records.push_back(mi);
        }
      }
  // The fixed seed gives the same records on each run, so a failing index from SCOPED_TRACE can be
  // reproduced. The arithmetic is unsigned and wraps at 32 bits.
  uint32_t state = 12345;  // of a linear congruential generator
  for (const unsigned zeroPercent : {5u, 30u, 50u, 70u, 95u})
    for (int r = 0; r < 40; ++r) {
      MediaInfo mi;
      auto* p = reinterpret_cast<unsigned char*>(&mi);
      for (std::size_t k = 0; k < sizeof mi; ++k) {
        state = state * 1103515245u + 12345u;
        // The other value lies between 1 and 255, never 0, so zeroPercent alone governs how many
        // zeros a record gets.
        p[k] = (state >> 16) % 100 < zeroPercent ? 0 : static_cast<unsigned char>(1 + (state >> 8) % 255);
      }
      records.push_back(mi);
    }
  std::string folded;
  for (std::size_t r = 0; r < records.size(); ++r) {
    SCOPED_TRACE(r);
    // The same string serves all records, so the comparison also requires FoldRecord to replace
    // what the string held, not add to it.
    FoldRecord(records[r], folded);
    ASSERT_EQ(folded, FoldedByBytes(records[r]));
    MediaInfo back;
    ASSERT_TRUE(UnfoldRecord(folded, back));
    // Compares raw bytes rather than fields, since the folding works on the record's memory as a
    // whole.
    EXPECT_EQ(std::memcmp(&back, &records[r], sizeof back), 0);
  }
}

// The value is divided only while it is above 1024, so 1024 stays in bytes. The two decimals are a
// tenth of the last remainder, not a true fraction: 1547 KiB leaves 523 and shows .52. The second
// argument is the unit the value starts in, 0 for bytes and 1 for KiB.
TEST_F(AppTest, FormatSizeDividesWhileAbove1024) {
  struct Case {
    uint32_t value;
    int unit;
    std::string expected;
  } cases[] = {
      {1536, 1, "1.51 MB"},          // 1536 KiB: the remainder 512 gives the digits 51
      {1547, 1, "1.52 MB"},
      {1572864, 0, "1.51 MB"},
      {20971520, 0, "20 MB"},        // 20 and more: no fraction
      {5, 0, "5.00 bytes"},
      {1024, 0, "1024 bytes"},
      {1025, 0, "1.00 KB"},
      {1024 * 1024 + 1023 * 1024, 0, "1.99 MB"},  // remainder 1023 shows .99, never three digits
      {4294967295u, 0, "3.99 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.value, c.unit), c.expected) << c.value;
}

TEST_F(AppTest, CellTexts) {
  auto mi = Record();
  platform::SetText(mi->videoFourcc, "XVID");
  mi->width = 720;
  mi->height = -576;
  // Frame rates are kept in thousandths: 29970 shows as 29.970, while 25000 further down loses its
  // empty fraction. The byte rate is shown in bits, 125000 * 8 / 1000 = 1000 kbit/s, and 100000
  // seconds give 27:46:40.
  mi->frameRate = 29970;
  mi->videoDuration = 100000;
  mi->videoByteRate = 125000;
  mi->qualityPercent = 56;
  mi->audio[0].formatTag = 0x55;
  mi->audio[0].sampleRate = 44100;
  mi->audio[1].duration = 3725;
  mi->videoSupported = 1;
  mi->audio[0].supported = 2;
  mi->fileSizeKiB = 1536;
  struct Case {
    int id;
    std::string expected;
  } cases[] = {
      {1, "XVID"},       {3, texts::LangStrings[30]}, {4, "720 * -576"}, {5, "1000 kbit/s"},
      {7, "29.970 fps"}, {8, "27:46:40"},     {13, "0x0055"},    {15, texts::LangStrings[50]},
      {19, "44100 Hz"},  {24, texts::LangStrings[31]}, {25, "1:02:05"}, {32, "1.51 MB"},
      {34, "56 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cell(*mi, c.id), c.expected) << c.id;
  mi->frameRate = 25000;
  EXPECT_EQ(Cell(*mi, 7), "25 fps");
  // Ids 0 and 36 must leave the caller's text untouched, which is why the string starts out
  // filled.
  std::string kept = "kept";
  GetColData(*mi, 0, kept);
  GetColData(*mi, 36, kept);
  EXPECT_EQ(kept, "kept");
}

// Without an audio stream the audio support doesn't count: video 1 and audio 0 give 5 with no
// stream but 3 with one. With fast set, an audio support of 2 gives -1, while 1 for both still
// gives 5.
TEST_F(AppTest, StatusPictures) {
  struct Case {
    uint32_t audioOnly;
    uint16_t video, audio;
    uint8_t streams;
    bool fast;
    int picture;
  } cases[] = {
      {1, 0, 1, 1, false, 4}, {0, 1, 1, 1, false, 5}, {0, 1, 0, 0, false, 5}, {0, 1, 0, 1, false, 3},
      {0, 0, 1, 1, false, 2}, {0, 0, 0, 1, false, 0}, {0, 1, 2, 1, true, -1}, {0, 1, 1, 1, true, 5},
  };
  for (const Case& c : cases) {
    auto mi = Record();
    mi->audioOnly = c.audioOnly;
    mi->videoSupported = c.video;
    mi->audio[0].supported = c.audio;
    mi->audioStreamCount = c.streams;
    EXPECT_EQ(StatusPicture(*mi, c.fast), c.picture);
  }
}

TEST_F(AppTest, ListKeepsItselfSortedAndSortsByClicks) {
  FileList list;
  columnIds = {0, 10, 4, 2, -1, -1, -1, -1, -1};
  auto add = [&](const char* path, uint32_t videoSize, int width, const char* codec) {
    auto mi = Record();
    mi->videoSize = videoSize;
    mi->width = width;
    platform::SetText(mi->videoCodecName, codec);
    list.AddAnalyzedFile(std::move(mi), path);
  };
  add("/m/c.avi", 20u << 20, 640, "b");
  add("/m/a.avi", 1536u << 20, 1280, "c");  // "1.51 GB"
  add("/m/b.avi", 5, 96, "a");
  // Takes the one letter after "/m/", so it works only while captions show the full path.
  auto captions = [&] {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += list.Item(i).caption.substr(3, 1);
    return s;
  };
  EXPECT_EQ(captions(), "abc");  // by caption, ascending
  EXPECT_EQ(list.rememberedIndex, 1);  // b.avi went between a and c
  list.ColumnClick(1);  // size: first click descending, by the leading number
  EXPECT_EQ(captions(), "cba");  // "20" MB, "5.00" bytes, "1.51" GB
  list.ColumnClick(1);
  EXPECT_EQ(captions(), "abc");
  list.ColumnClick(2);  // "640 * 480" sorts as 640; another column starts descending
  EXPECT_EQ(captions(), "acb");
  list.ColumnClick(3);
  EXPECT_EQ(captions(), "acb");  // text, descending: c, b, a
  // Changing the setting doesn't alter rows already in the list; RefreshCaptions applies it to
  // them.
  settings.ChHidePath = 1;
  list.RefreshCaptions();
  EXPECT_EQ(list.Item(0).caption, "a.avi");
  list.DeleteItem(0);
  list.ClearFileList();
  EXPECT_EQ(list.Count(), 0);
}

// A list that keeps its sort keys (as the window's does) sorts exactly as one
// that formats the cells for each sort: numbers with ties and of either sign,
// texts that repeat, names that repeat (their rows keep the order they had),
// rows added and deleted between the clicks.
TEST_F(AppTest, SortByKeptKeysMatchesSortByCells) {
  columnIds = {0, 10, 4, 2, 18, 1, -1, -1, -1};
  FileList plain, keyed;
  keyed.KeepSortKeys(true);
  int serial = 0;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i, ++serial) {
      MediaInfo mi{};
      // The shift is 0, 10 or 20 bits, so cells differ in unit as well as figure: serial 1 gives 2
      // << 10, which is 2.00 KB, and serial 2 gives 4 << 20, which is 4.00 MB. Sorting goes by the
      // leading figure, not by the real size.
      mi.videoSize = static_cast<uint32_t>((serial * 7919) % 13) << (serial % 3 * 10);
      mi.width = (serial * 31) % 5 - 2;  // -2 to 2: signed figures and ties
      mi.height = 480;
      platform::SetText(mi.videoCodecName, (serial % 4 == 0) ? "Xvid" : (serial % 4 == 1) ? "xvid" : "H.264");
      platform::SetText(mi.videoFourcc, serial % 2 ? "XVID" : "");
      mi.audio[0].sampleRate = static_cast<uint32_t>(serial % 3) * 22050;
      mi.audioStreamCount = 1;
      const std::string path = "/m/" + std::to_string((serial * 37) % 11) + ".avi";  // names repeat
      plain.AddFileItem(mi, path);
      keyed.AddFileItem(mi, path);
    }
  };
  // Names repeat, so the path alone can't tell rows apart; the size and dimension cells are added
  // to expose a wrong order among equal names.
  auto rows = [](const FileList& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Path(i), list.Cell(i, 1) + "|" + list.Cell(i, 2));
    return out;
  };
  // What a stable sort of the rows as they stand gives, formatting each cell.
  auto expected = [&](const FileList& list) {
    std::vector<int> index(static_cast<std::size_t>(list.Count()));
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int>(i);
    const int column = list.fileSortColumn;
    const int id = columnIds[static_cast<std::size_t>(column)];
    // Negating the result, rather than reversing the sorted rows, leaves ties at 0, so equal rows
    // keep their order in the descending direction as well.
    std::stable_sort(index.begin(), index.end(), [&](int a, int b) {
      int r = column == 0 ? platform::CompareLocaleText(list.Caption(a), list.Caption(b))
                          : CompareCells(id, list.Cell(a, column), list.Cell(b, column));
      if (list.fileSortDescending[static_cast<std::size_t>(column)]) r = -r;
      return r < 0;
    });
    std::vector<std::pair<std::string, std::string>> out;
    for (int i : index) out.emplace_back(list.Path(i), list.Cell(i, 1) + "|" + list.Cell(i, 2));
    return out;
  };
  add(40);
  for (const int column : {1, 1, 2, 0, 0, 3, 3, 0, 4, 5, 0, 2, 2, 0}) {
    FileList& before = plain;
    const int saved = before.fileSortColumn;
    // The expectation is taken from the order before the click, with the
    // click's column and direction.
    before.fileSortColumn = column;
    // A click flips the direction kept for its own column, even on coming back from another one.
    // The flip is made here only to work out the expected order and is undone below; otherwise
    // ColumnClick would flip it back.
    before.fileSortDescending[static_cast<std::size_t>(column)] = !before.fileSortDescending[static_cast<std::size_t>(column)];
    const auto want = expected(before);
    before.fileSortDescending[static_cast<std::size_t>(column)] = !before.fileSortDescending[static_cast<std::size_t>(column)];
    before.fileSortColumn = saved;
    plain.ColumnClick(column);
    keyed.ColumnClick(column);
    ASSERT_EQ(rows(plain), want) << "column " << column;
    ASSERT_EQ(rows(keyed), want) << "column " << column;
    // The lists change while sorted by column 3, so the next click has to sort new rows, and rows
    // moved by a deletion, along with the keys kept from before.
    if (column == 3) {
      add(5);
      plain.DeleteItem(7);
      keyed.DeleteItem(7);
      ASSERT_EQ(rows(plain), rows(keyed)) << "after adding";
    }
  }
}

// A name without a slash has no path to hide and comes back whole.
TEST_F(AppTest, CaptionsWithHiddenPath) {
  EXPECT_EQ(CaptionFor("/films/movie.avi", true), "movie.avi");
  EXPECT_EQ(CaptionFor("movie.avi", true), "movie.avi");
  EXPECT_EQ(CaptionFor("/films/movie.avi", false), "/films/movie.avi");
}

TEST_F(AppTest, FullExportHas41FieldsWithFourQuoted) {
  auto mi = Record();
  platform::SetText(mi->containerLabel, "MP3");
  mi->audioStreamCount = 1;
  mi->audio[0].formatTag = 0x55;
  platform::SetText(mi->audio[0].codecName, "MPEG Layer-3");
  mi->frameRate = 25050;
  const std::string line = FullExportLine(*mi, "song.mp3");
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Splitting at each semicolon is enough here because no field of this record contains one. The
  // last field has no semicolon after it and is added after the loop.
  for (std::size_t semi; (semi = line.find(';', start)) != std::string::npos; start = semi + 1)
    fields.push_back(line.substr(start, semi - start));
  fields.push_back(line.substr(start));
  ASSERT_EQ(fields.size(), 41u) << line;
  EXPECT_EQ(fields[0], "song.mp3");
  EXPECT_EQ(fields[1], "MP3");
  EXPECT_EQ(fields[7], "");
  // An empty quoted field is still written as a pair of quotes, unlike the unquoted field 7, which
  // is simply empty.
  EXPECT_EQ(fields[8], "\"\"");
  EXPECT_EQ(fields[12], "\"\"");
  EXPECT_EQ(fields[16], "25.050");
  EXPECT_EQ(fields[21], "0055");
  EXPECT_EQ(fields[22], "\"MPEG Layer-3\"");
  EXPECT_EQ(fields[31], "0000");
  mi->frameRate = 25000;
  // Unlike the cell, the export keeps all three decimals of a whole frame rate.
  EXPECT_NE(FullExportLine(*mi, "x").find(";25.000;"), std::string::npos);
  // Numbers as "%d" gives them (32-bit signed), "%04x" and "%d.%03d".
  mi->fileSize = 3000000000u;
  // The file size is past the signed 32-bit range and wraps: 3000000000 - 4294967296 =
  // -1294967296. A rate of 5 needs its zeros filled in, giving 0.005.
  mi->frameRate = 5;
  mi->audio[0].formatTag = 0xFFFE;
  const std::string edge = FullExportLine(*mi, "x");
  EXPECT_NE(edge.find(";-1294967296;"), std::string::npos) << edge;
  EXPECT_NE(edge.find(";0.005;"), std::string::npos) << edge;
  EXPECT_NE(edge.find(";fffe;"), std::string::npos) << edge;
}

TEST_F(AppTest, ExportFileInBothModes) {
  testutil::TempDir dir;
  FileList list;
  const std::string path = dir.File("out.csv");
  ASSERT_TRUE(WriteFileListExport(list, path, false));
  EXPECT_EQ(testutil::ReadText(path), texts::LangStrings[39] + "\r\n");

  columnIds = {0, 2, 14, -1, -1, -1, -1, -1, -1};
  auto mi = Record();
  platform::SetText(mi->videoCodecName, "Xvid");
  platform::SetText(mi->audio[0].codecName, "MP3");
  list.AddAnalyzedFile(std::move(mi), "/m/a.avi");
  ASSERT_TRUE(WriteFileListExport(list, path, true));
  // In column mode each field is followed by a semicolon, the last one too, and only columns in
  // use appear. The name stands without quotes while the codec texts have them.
  const std::string expected = "\"" + ColumnDefs[0].caption + "\";\"" + ColumnDefs[2].caption + "\";\"" +
                               ColumnDefs[14].caption + "\";\r\n/m/a.avi;\"Xvid\";\"MP3\";\r\n";
  EXPECT_EQ(testutil::ReadText(path), expected);
  // A missing folder isn't created; the export reports failure.
  EXPECT_FALSE(WriteFileListExport(list, dir.File("no/such/folder.csv"), true));
}

TEST_F(AppTest, DetailsLines) {
  auto mi = Record();
  mi->audioStreamCount = 4;
  for (auto& a : mi->audio) platform::SetText(a.codecName, "AC-3");
  EXPECT_EQ(AudioDetailsLines(*mi).size(), 3u);  // three tracks at most
  // Empties the first name only. The other tracks keep theirs, yet no line may come out.
  mi->audio[0].codecName[0] = 0;
  EXPECT_TRUE(AudioDetailsLines(*mi).empty());  // none when the first track has no name
  const std::string clip = ClipboardText(*mi, "/m/a.avi");
  EXPECT_EQ(clip, "/m/a.avi\r\n\r\n" + FileDetailsLine(*mi) + "\r\n\r\n");  // no video line without a codec name
  EXPECT_EQ(FileDetailsLine(*mi).find("%s"), std::string::npos);
}

// The extension, dot included and case ignored, is searched for in the filter text, so "me.dia"
// fails although "media" contains "dia". Only the part from the last dot counts, which rules out
// "x.avi.bak", and "g.a" is refused although ".a" occurs in ".avi".
TEST_F(AppTest, ExtensionFilter) {
  const std::string filter = "media|*.avi;*.ogm;*.mpg;*.rmvb";
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"a.AVI", true}, {"b.txt", false}, {"c.ogm", true}, {"e.mp", true},  // ".mp" occurs in ".mpg"
      {"f.rm", true},  {"noext", false}, {"g.a", false},  {"x.avi.bak", false}, {"me.dia", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionMatches(c.name, filter), c.taken) << c.name;
}

TEST_F(AppTest, FolderScanTakesFilesBeforeSubFolders) {
  testutil::TempDir dir;
  namespace fs = std::filesystem;
  const std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
  fs::create_directories(dir.path() / "x");
  fs::create_directories(dir.path() / ".hidden");
  // All files get the same bytes, so only name and place decide what is taken. Names starting with
  // a dot are skipped, files and folders alike.
  for (const char* name : {"c.ogm", "a.AVI", "b.txt", "x/d.mpg", ".hidden/h.avi", ".z.avi"})
    testutil::WriteFile(dir.File(name), ogg);
  // The link leads back to the top folder; if the scan followed it, the same files would turn up
  // again and again.
  fs::create_directory_symlink(dir.path(), dir.path() / "x" / "loop");
  settings.szFilter = "*.avi;*.ogm;*.mpg";
  testutil::MessageRecorder messages;
  analysis::SilentMode = true;
  testutil::RecordingHost host;
  ScanFolder(host, dir.path().string(), true, 0);
  std::vector<std::string> expected = {dir.File("a.AVI"), dir.File("c.ogm"), dir.File("x/d.mpg")};
  EXPECT_EQ(host.names, expected);
  host.names.clear();
  // Without sub-folders just the two files at the top remain, and a slash at the end of the path
  // makes no difference.
  ScanFolder(host, dir.path().string() + "/", false, 0);
  EXPECT_EQ(host.names.size(), 2u);
}
