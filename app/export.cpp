#include "app/export.h"

#include <cstdio>

#include "analysis/format.h"
#include "analysis/texts.h"
#include "platform/textfield.h"

namespace app {

using analysis::FormatText;

namespace {

void Field(std::string& line, std::string_view text) {
  if (!line.empty()) line += ';';
  line += text;
}

void Quoted(std::string& line, std::string_view text) {
  if (!line.empty()) line += ';';
  line += '"';
  line += text;
  line += '"';
}

void Num(std::string& line, int64_t v) { Field(line, FormatText("%d", {v})); }

void TrackFields(std::string& line, const analysis::AudioTrackInfo& a) {
  Field(line, FormatText("%04x", {a.formatTag}));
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

std::string FullExportLine(const std::string& caption) {
  const analysis::MediaInfo& mi = *analysis::CurrentMediaInfo;
  // The caption is the first field even when it is empty.
  std::string line = caption;
  line += ';';
  line += platform::GetText(mi.containerLabel);
  Field(line, platform::GetText(mi.fileDate));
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
  Field(line, FormatText("%d.%03d", {mi.frameRate / 1000, mi.frameRate % 1000}));
  Num(line, mi.videoDuration);
  Num(line, mi.videoSize);
  Num(line, mi.videoByteRate * 8u / 1000u);
  Num(line, mi.audioStreamCount);
  TrackFields(line, mi.audio[0]);
  TrackFields(line, mi.audio[1]);
  return line;
}

std::string ColumnExportLine(const std::string& caption) {
  std::string line = caption + ";";
  for (int i = 1; i < kListColumns; ++i) {
    const int id = columnIds[static_cast<std::size_t>(i)];
    if (id == -1) continue;
    std::string cell;
    GetColData(id, cell);
    line += '"' + cell + "\";";
  }
  return line;
}

std::string ExportHeaderLine(bool columnMode) {
  if (!columnMode) return analysis::LangStrings[39];
  std::string line;
  for (int i = 0; i < kListColumns; ++i) {
    const int id = columnIds[static_cast<std::size_t>(i)];
    if (id < 0 || id >= kColumnDefCount) continue;
    line += '"' + ColumnDefs[static_cast<std::size_t>(id)].caption + "\";";
  }
  return line;
}

bool WriteFileListExport(const FileList& list, const std::string& path, bool columnMode) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string out = ExportHeaderLine(columnMode) + "\r\n";
  for (int i = 0; i < list.Count(); ++i) {
    const FileItem& item = list.Item(i);
    analysis::CurrentMediaInfo = item.record.get();
    out += (columnMode ? ColumnExportLine(item.caption) : FullExportLine(item.caption)) + "\r\n";
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace app
