#include "analysis/pipeline.h"

#include <cerrno>
#include <ctime>
#include <vector>

#include "analysis/bytes.h"
#include "analysis/complete.h"
#include "analysis/file.h"
#include "analysis/format.h"
#include "analysis/framework.h"
#include "analysis/frameworkanswers.h"
#include "analysis/readertable.h"
#include "texts/texts.h"
#include "platform/system/msgbox.h"
#include "platform/system/newfile.h"
#include "platform/system/textfield.h"

namespace analysis {

using namespace texts;

namespace {

struct Magic {
  const char* bytes;
  ContainerKind kind;
};

// Container magics other than RIFF, compared as four bytes.
constexpr Magic kMagics[] = {
    {".RMF", RealMedia},
    {"OggS", Ogg},
    {"\x30\x26\xB2\x75", Asf},
    {"\x1A\x45\xDF\xA3", Matroska},
    {"\x00\x00\x01\xBA", Mpeg},
    {"\x00\x00\x01\xB3", Mpeg},
};

const char* LabelOf(ContainerKind kind) {
  switch (kind) {
    case Avi: return "AVI";
    case Mpeg: return "MPG";
    case Ogg: return "OGG";
    case RealMedia: return "RMF";
    case DirectShow: return "DSH";
    case Asf: return "ASF";
    case Mp3: return "MP3";
    case Matroska: return "MKV";
    case Undetected: break;
  }
  return "";
}

ContainerKind MatchMagic(const ByteView& w, std::size_t pos) {
  for (const Magic& m : kMagics)
    if (w.Match(pos, std::string_view(m.bytes, 4))) return m.kind;
  return Undetected;
}

// Box types that open an ISO base media file (MP4, QuickTime, 3GP) after the
// box's 32-bit size.
constexpr const char* kIsoBoxTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};

// Such a file carries no magic of ours, though its media data may lie within
// the window and hold MPEG start codes (00 00 01 B3 opens an MPEG-4 Part 2
// group of pictures): it goes to the media framework.
bool IsIsoMediaFile(const ByteView& w) {
  for (const char* type : kIsoBoxTypes)
    if (w.Match(4, type)) return true;
  return false;
}

// Scans the detection window position by position; the first magic decides.
ContainerKind ScanMagic(const ByteView& w) {
  if (IsIsoMediaFile(w)) return Undetected;
  for (std::size_t pos = 0; pos < w.size() && pos < 128; ++pos) {
    if (!w.Has(pos, 4)) break;
    if (w.Match(pos, "RIFF")) {
      // The RIFF form type follows the chunk size.
      if (w.Match(pos + 8, "AVI ")) return Avi;
      if (w.Match(pos + 8, "CDXA")) return Undetected;  // video-CD track
      const ContainerKind inner = MatchMagic(w, pos + 8);
      if (inner != Undetected) return inner;
      continue;
    }
    const ContainerKind kind = MatchMagic(w, pos);
    if (kind != Undetected) return kind;
  }
  return Undetected;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void WriteHeaderCapture(const InputFile& file, const std::string& fileName, ContainerKind kind) {
  const std::string captureName = fileName + ".hdr";
  const std::size_t n = kind == Mpeg ? 0x20000 : 0x8000;
  std::vector<uint8_t> capture;
  try {
    capture.resize(2 * n);
  } catch (const std::bad_alloc&) {
    platform::MessageBox(LangStrings[kTextNoMemory], kProgramName, platform::MB_OK);
    return;
  }
  // Block 1: the first n bytes; block 2: the last n bytes. For a file shorter
  // than n the second block starts before the file and adds nothing.
  std::size_t got = file.ReadAt(0, capture.data(), n);
  got += file.ReadAt(file.Size() - static_cast<int64_t>(n), capture.data() + got, n);
  if (!platform::WriteNewFile(captureName, capture.data(), got))
    platform::MessageBox(FormatText(LangStrings[kTextHeaderNotCreated], {captureName}), kProgramName, platform::MB_OK);
}

}  // namespace

// Every file's date is written: a year of four digits (any date from 1000 to
// 9999) is put together here, digit by digit; another goes through the
// formatter, which pads and signs it as printf does.
std::string FileDateText(int64_t seconds) {
  const std::time_t mtime = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&mtime, &tm);
  const int year = tm.tm_year + 1900;
  if (year < 1000 || year > 9999)
    return FormatText("%4d-%02d-%02d %02d:%02d:%02d",
                      {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
  char text[] = "0000-00-00 00:00:00";
  const auto two = [&text](std::size_t at, int v) {
    text[at] = static_cast<char>('0' + v / 10);
    text[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, year / 100);
  two(2, year % 100);
  two(5, tm.tm_mon + 1);
  two(8, tm.tm_mday);
  two(11, tm.tm_hour);
  two(14, tm.tm_min);
  two(17, tm.tm_sec);
  return std::string(text, sizeof text - 1);
}

namespace {

// Detection into mi over a file opened here into `file`, which the caller keeps.
ContainerKind Detect(InputFile& file, const std::string& fileName, int saveHeader, MediaInfo& mi) {
  mi.containerKind = Undetected;

  if (!file.Open(fileName)) {
    SetLastErrorText(SystemErrorText(errno));
    return Undetected;
  }
  const int64_t size = file.Size();
  mi.fileSize = static_cast<uint32_t>(size);
  if (size <= 0) {
    SetLastErrorText(LangStrings[kTextFileEmpty]);  // the file is empty
    return Undetected;
  }
  mi.fileSizeKiB = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 10);

  platform::SetText(mi.fileDate, FileDateText(file.ModifiedTime()));

  // The first bytes are read once, for the magic here and the reader's first
  // block after.
  file.KeepHead();
  uint8_t window[128];
  const std::size_t got = file.ReadAt(0, window, sizeof window);
  ContainerKind kind = ScanMagic(ByteView(window, got));
  // Without a magic the media framework is asked; our own readers answer it
  // for the files they know, from this opening.
  if (kind == Undetected) ReadForFramework(FileSource(file, fileName), fileName, size, file.ModifiedTime());
  if (kind != Undetected) {
    mi.containerKind = kind;
    platform::SetText(mi.containerLabel, LabelOf(kind));
  } else if (TestPlayback(fileName, 1, mi) == 0) {
    kind = Contains(fileName, ".mp3") ? Mp3 : DirectShow;
    mi.containerKind = kind;
    platform::SetText(mi.containerLabel, LabelOf(kind));
  }

  platform::SetText(mi.playerUrl, kPlayerUrl);

  if (saveHeader == 1 && !Contains(fileName, ".hdr")) WriteHeaderCapture(file, fileName, kind);
  return kind;
}

// A failure of the analysis, unless silent. With offerCancel the box has
// OK and Cancel, and Cancel switches silent mode on (and host hears it).
void ShowFailureBox(const std::string& text, bool offerCancel, AnalysisHost* host) {
  if (SilentMode) return;
  if (!offerCancel) {
    platform::MessageBox(text, kProgramName, platform::MB_OK);
    return;
  }
  if (platform::MessageBox(text, kProgramName, platform::MB_ICONWARNING | platform::MB_OKCANCEL) ==
      platform::IDCANCEL) {
    SilentMode = true;
    if (host) host->SilentModeSwitchedOn();
  }
}

}  // namespace

ContainerKind MagicOf(const std::string& fileName) {
  InputFile file;
  if (!file.Open(fileName)) return Undetected;
  uint8_t window[128];
  return ScanMagic(ByteView(window, file.ReadAt(0, window, sizeof window)));
}

ContainerKind DetectContainer(const std::string& fileName, int saveHeader) {
  const OpenFileAnalysis analysis;
  InputFile file;
  return Detect(file, fileName, saveHeader, *CurrentMediaInfo);
}

int AnalyzeFile(const std::string& fileName, int saveHeader, AnalysisHost* host) {
  std::unique_ptr<MediaInfo> record = NewMediaInfo();
  if (!record) {
    if (host) host->AnalysisFailed(fileName, LangStrings[kTextNoMemory], false);
    platform::MessageBox(LangStrings[kTextNoMemory], kProgramName, platform::MB_OK);
    return 1;
  }
  MediaInfo& mi = *record;

  // The one opening of the file: detection reads its first bytes, the reader
  // the rest.
  const OpenFileAnalysis analysis;
  InputFile file;
  const ContainerKind kind = Detect(file, fileName, saveHeader, mi);
  if (kind == Undetected) {
    record.reset();
    const std::string text = FormatText(LangStrings[kTextErrorOfFile], {LastErrorText, fileName});
    if (host) host->AnalysisFailed(fileName, text, false);
    ShowFailureBox(text, true, host);
    return 2;
  }

  SetLastErrorText(LangStrings[kTextUnknownFormat]);
  ReaderReport report;
  const int result = ReaderOf(kind)(FileSource(file, fileName), fileName, mi, report);
  ShowReaderReport(report);
  file.Close();
  if (result != 0) {
    const std::string text = FormatText(LangStrings[kTextErrorOfFile], {LastErrorText, fileName});
    if (host) host->AnalysisFailed(fileName, text, true);
    ShowFailureBox(text, RunOfSeveralFiles, host);
  }

  Complete(mi);

  if (mi.videoSupported == kNotDecodable ||
      (mi.audio[0].supported == kNotDecodable && mi.audio[0].codecName[0] != 0)) {
    if (FastAnalyze) {
      if (mi.videoSupported == kNotDecodable) mi.videoSupported = kNotTested;
      if (mi.audio[0].supported == kNotDecodable) mi.audio[0].supported = kNotTested;
    } else if (!Contains(fileName, ".head") && !Contains(fileName, ".hdr")) {
      TestPlayback(fileName, 0, mi);
    }
  }

  if (host) host->AddAnalyzedFile(std::move(record), fileName);
  return 0;
}

}  // namespace analysis
