#include "app/export.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "analysis/format.h"
#include "texts/texts.h"
#include "platform/system/newfile.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"

namespace app {

using namespace texts;

namespace {

// Appends text in double quotes, each double quote inside doubled.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A text field as it is, unless it holds the separator, a double quote or a
// line break: then quoted, so that the row keeps its fields.
void AppendField(std::string& out, std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos)
    out += text;
  else
    AppendQuoted(out, text);
}

// A spreadsheet takes a cell that begins with one of these as a formula,
// quoted or not; a leading single quote makes it text.
bool StartsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// A cell whose text comes from a file or from the media framework (names,
// codes, labels): valid UTF-8, and never a formula.
std::string SafeText(std::string_view text) {
  std::string cell = platform::ValidUtf8Copy(text);
  if (StartsFormula(cell)) cell.insert(0, 1, '\'');
  return cell;
}

void Field(std::string& line, std::string_view text) {
  if (!line.empty()) line += ';';
  AppendField(line, SafeText(text));
}

void Quoted(std::string& line, std::string_view text) {
  if (!line.empty()) line += ';';
  AppendQuoted(line, SafeText(text));
}

// A text the program made itself (a date): only made valid UTF-8.
void OwnField(std::string& line, std::string_view text) {
  if (!line.empty()) line += ';';
  AppendField(line, platform::ValidUtf8Copy(text));
}

// The cells of the column export whose texts come from a file or the
// framework; the others are figures and words of the program's own.
bool IsTextColumn(int id) {
  switch (id) {
    case 1:   // four-character code
    case 2:   // video codec name
    case 9:   // aspect ratio as the file states it
    case 14:  // audio codec names
    case 23:
    case 31:  // container label
      return true;
  }
  return false;
}

// The numbers as "%d" prints them (a 32-bit signed value), without the
// formatter: the export writes some thirty of them a file.
void Num(std::string& line, int64_t v) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<int32_t>(v)).ptr;
  if (!line.empty()) line += ';';
  line.append(text, static_cast<std::size_t>(end - text));
}

// The digits of v in base, zeros in front up to width ("%0<width>d" or "x").
void AppendZeroPadded(std::string& line, uint32_t v, std::size_t width, int base) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, v, base).ptr;
  const std::string_view digits(text, static_cast<std::size_t>(end - text));
  if (digits.size() < width) line.append(width - digits.size(), '0');
  line += digits;
}

// "%04x".
void Hex4(std::string& line, uint32_t v) {
  if (!line.empty()) line += ';';
  AppendZeroPadded(line, v, 4, 16);
}

// "%d.%03d" of whole and thousandths.
void Thousandths(std::string& line, uint32_t v) {
  Num(line, v / 1000);
  line += '.';
  AppendZeroPadded(line, v % 1000, 3, 10);
}

void TrackFields(std::string& line, const analysis::AudioTrackInfo& a) {
  Hex4(line, a.formatTag);
  Quoted(line, platform::GetText(a.codecName));
  Field(line, platform::GetText(a.codecUrl));
  Num(line, a.supported);
  Num(line, a.channels);
  Num(line, a.lengthUnits);
  Num(line, a.sampleRate);
  Num(line, a.byteRate * 8u / 1000u);
  Num(line, a.duration);
  Num(line, a.size);
}

}  // namespace

std::string ExportCaption(const std::string& caption) {
  std::string out;
  AppendField(out, SafeText(caption));
  return out;
}

std::string FullExportLine(const analysis::MediaInfo& mi, const std::string& caption) {
  // The caption is the first field even when it is empty.
  std::string line = ExportCaption(caption);
  line += ';';
  AppendField(line, SafeText(platform::GetText(mi.containerLabel)));
  OwnField(line, platform::GetText(mi.fileDate));
  Num(line, mi.fileSize);
  Num(line, mi.containerSize);
  Num(line, mi.fileDuration);
  Num(line, mi.qualityPercent);
  Field(line, platform::GetText(mi.videoFourcc));
  Quoted(line, platform::GetText(mi.videoCodecName));
  Field(line, platform::GetText(mi.videoCodecUrl));
  Field(line, platform::GetText(mi.videoDriver));
  Num(line, mi.videoSupported);
  Quoted(line, platform::GetText(mi.aspectRatio));
  Num(line, mi.width);
  Num(line, mi.height);
  Num(line, mi.frameCount);
  Thousandths(line, mi.frameRate);
  Num(line, mi.videoDuration);
  Num(line, mi.videoSize);
  Num(line, mi.videoByteRate * 8u / 1000u);
  Num(line, mi.audioStreamCount);
  TrackFields(line, mi.audio[0]);
  TrackFields(line, mi.audio[1]);
  return line;
}

std::string ColumnExportLine(const analysis::MediaInfo& mi, const std::string& caption) {
  std::string line = ExportCaption(caption) + ";";
  for (int i = 1; i < kListColumns; ++i) {
    const int id = columnIds[static_cast<std::size_t>(i)];
    if (id == -1) continue;
    std::string cell;
    GetColData(mi, id, cell);
    AppendQuoted(line, IsTextColumn(id) ? SafeText(cell) : platform::ValidUtf8Copy(cell));
    line += ';';
  }
  return line;
}

std::string ExportHeaderLine(bool columnMode) {
  if (!columnMode) return texts::LangStrings[kTextExportHeader];
  std::string line;
  for (int i = 0; i < kListColumns; ++i) {
    const int id = columnIds[static_cast<std::size_t>(i)];
    if (id < 0 || id >= kColumnDefCount) continue;
    AppendQuoted(line, ColumnDefs[static_cast<std::size_t>(id)].caption);
    line += ';';
  }
  return line;
}

bool WriteFileListExport(const FileList& list, const std::string& path, bool columnMode) {
  // Written beside and renamed into place: a link planted under the name is
  // replaced, not followed. The rows go out in pieces of about a megabyte,
  // so that the export of a long list is never held whole.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  platform::NewFileWriter file(path);
  if (!file.ok()) return false;
  std::string out = ExportHeaderLine(columnMode) + "\r\n";
  for (int i = 0; i < list.Count(); ++i) {
    const analysis::MediaInfo mi = list.Record(i);
    const std::string caption(list.Caption(i));
    out += columnMode ? ColumnExportLine(mi, caption) : FullExportLine(mi, caption);
    out += "\r\n";
    if (out.size() >= kPiece) {
      if (!file.Write(out)) return false;
      out.clear();
    }
  }
  return file.Write(out) && file.Commit();
}

}  // namespace app
