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

// Appends text with each double quote doubled.
void AppendDoublingQuotes(std::string& out, std::string_view text) {
  for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos; text.remove_prefix(quote + 1)) {
    out.append(text.data(), quote + 1);
    out += '"';
  }
  out += text;
}

// Appends text in double quotes, each double quote inside doubled.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendDoublingQuotes(out, text);
  out += '"';
}

// A text field as it is, unless it holds the separator, a double quote or a
// line break: then quoted, so that the row keeps its fields.
bool NeedsQuotes(std::string_view text) {
  for (const char c : text)
    if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void AppendField(std::string& out, std::string_view text) {
  if (!NeedsQuotes(text))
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

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Appends SafeText(text), quoted as AppendField or always: the text is
// copied only when it is not plain ASCII (the export writes a dozen such
// texts a file, nearly always ASCII). The quote that guards a formula holds
// nothing that needs quoting.
void AppendSafe(std::string& out, std::string_view text, bool alwaysQuoted) {
  std::string valid;
  if (!IsAscii(text)) {
    valid = platform::ValidUtf8Copy(text);
    text = valid;
  }
  const bool quoted = alwaysQuoted || NeedsQuotes(text);
  if (quoted) out += '"';
  if (StartsFormula(text)) out += '\'';
  if (quoted) {
    AppendDoublingQuotes(out, text);
    out += '"';
  } else {
    out += text;
  }
}

// The fields of a line after its first, each after a separator.
void Field(std::string& line, std::string_view text) {
  line += ';';
  AppendSafe(line, text, false);
}

void Quoted(std::string& line, std::string_view text) {
  line += ';';
  AppendSafe(line, text, true);
}

// A text the program made itself (a date): only made valid UTF-8.
void OwnField(std::string& line, std::string_view text) {
  line += ';';
  if (IsAscii(text))
    AppendField(line, text);
  else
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
  line += ';';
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
  line += ';';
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

// Appends the 41 fields of FullExportLine to out, which may hold lines
// before it.
void AppendFullExportLine(std::string& out, const analysis::MediaInfo& mi, std::string_view caption) {
  // The caption is the first field even when it is empty.
  AppendSafe(out, caption, false);
  out += ';';
  AppendSafe(out, platform::GetText(mi.containerLabel), false);
  OwnField(out, platform::GetText(mi.fileDate));
  Num(out, mi.fileSize);
  Num(out, mi.containerSize);
  Num(out, mi.fileDuration);
  Num(out, mi.qualityPercent);
  Field(out, platform::GetText(mi.videoFourcc));
  Quoted(out, platform::GetText(mi.videoCodecName));
  Field(out, platform::GetText(mi.videoCodecUrl));
  Field(out, platform::GetText(mi.videoDriver));
  Num(out, mi.videoSupported);
  Quoted(out, platform::GetText(mi.aspectRatio));
  Num(out, mi.width);
  Num(out, mi.height);
  Num(out, mi.frameCount);
  Thousandths(out, mi.frameRate);
  Num(out, mi.videoDuration);
  Num(out, mi.videoSize);
  Num(out, mi.videoByteRate * 8u / 1000u);
  Num(out, mi.audioStreamCount);
  TrackFields(out, mi.audio[0]);
  TrackFields(out, mi.audio[1]);
}

}  // namespace

std::string ExportCaption(const std::string& caption) {
  std::string out;
  AppendSafe(out, caption, false);
  return out;
}

std::string FullExportLine(const analysis::MediaInfo& mi, const std::string& caption) {
  std::string line;
  AppendFullExportLine(line, mi, caption);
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
    if (columnMode)
      out += ColumnExportLine(mi, std::string(list.Caption(i)));
    else
      AppendFullExportLine(out, mi, list.Caption(i));
    out += "\r\n";
    if (out.size() >= kPiece) {
      if (!file.Write(out)) return false;
      out.clear();
    }
  }
  return file.Write(out) && file.Commit();
}

}  // namespace app
