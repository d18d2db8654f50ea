/*
 * Turns a media record into the text of one list cell, chosen by column id, and compares two
 * finished cell texts for sorting. GetColData picks the field and its formatter and hands the ids
 * of the two audio tracks to TrackCell; CompareCells sees only the resulting strings and takes the
 * kind of comparison from ColumnDefs. A cell in a numeric column therefore has to begin with its
 * figure. The column table and the chosen ids are mutable globals that the export reads too.
 */
#include "app/columns.h"

#include <cctype>
#include <climits>

#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "texts/texts.h"
#include "platform/system/locale.h"
#include "platform/system/textfield.h"

namespace app {

using analysis::FormatText;
using namespace texts;

// The id serves as the index into this table, so rows must stay in id order without gaps. Captions
// start out empty.
std::array<ColumnDef, kColumnDefCount> ColumnDefs = {{
    {0, "", 260, 'A'},  {1, "", 60, 'A'},   {2, "", 170, 'A'},  {3, "", 90, 'A'},   {4, "", 60, 'N'},
    {5, "", 60, 'N'},   {6, "", 60, 'N'},   {7, "", 60, 'N'},   {8, "", 60, 'A'},   {9, "", 80, 'A'},
    {10, "", 60, 'N'},  {11, "", 70, 'N'},  {12, "", 60, 'N'},  {13, "", 70, 'A'},  {14, "", 150, 'A'},
    {15, "", 90, 'A'},  {16, "", 60, 'A'},  {17, "", 60, 'N'},  {18, "", 60, 'N'},  {19, "", 60, 'N'},
    {20, "", 60, 'N'},  {21, "", 60, 'N'},  {22, "", 70, 'A'},  {23, "", 130, 'A'}, {24, "", 90, 'A'},
    {25, "", 60, 'A'},  {26, "", 60, 'N'},  {27, "", 60, 'N'},  {28, "", 60, 'N'},  {29, "", 60, 'N'},
    {30, "", 60, 'N'},  {31, "", 60, 'A'},  {32, "", 80, 'N'},  {33, "", 80, 'N'},  {34, "", 60, 'N'},
    {35, "", 60, 'A'},
}};

ColumnIds columnIds = kDefaultColumnIds;

namespace {

std::string SupportText(uint16_t state) {
  if (state == analysis::kNotDecodable) return LangStrings[kTextNo];
  if (state == analysis::kDecodable) return LangStrings[kTextYes];
  return LangStrings[kTextNotTested];
}

std::string Duration(uint32_t d) { return FormatText("%d:%02d:%02d", {d / 3600, (d / 60) % 60, d % 60}); }

// The division drops the remainder: 17,999 bytes a second give 143.
std::string Kbit(uint32_t byteRate) { return FormatText(LangStrings[kTextKbits], {byteRate * 8u / 1000u}); }

std::string Number(int64_t v) { return FormatText("%d", {v}); }

std::string Tag(uint16_t tag) { return FormatText("0x%04X", {tag}); }

// Cells 13-21 and 22-30 show the same fields of tracks 0 and 1.
std::string TrackCell(const analysis::AudioTrackInfo& a, int field) {
  switch (field) {
    case 0: return Tag(a.formatTag);
    case 1: return std::string(platform::GetText(a.codecName));
    case 2: return SupportText(a.supported);
    case 3: return Duration(a.duration);
    case 4: return Number(a.channels);
    case 5: return Number(static_cast<int32_t>(a.lengthUnits));
    case 6: return FormatText("%d Hz", {static_cast<int32_t>(a.sampleRate)});
    case 7: return Kbit(a.byteRate);
    case 8: return FormatSize(a.size, 0);
  }
  return {};
}

}  // namespace

// Only the remainder of the last division survives, and a tenth of it stands in for the
// hundredths. 1,572,864 from unit 0 becomes 1536, then 1 with rest 512, and shows as 1.51 in unit
// 2. From 20 up the fraction is dropped.
std::string FormatSize(uint32_t value, int firstUnit) {
  int unit = firstUnit;
  uint32_t rest = 0;
  // Exactly 1024 is not divided and stays in its unit.
  while (value > 1024) {
    rest = value % 1024;
    value >>= 10;
    ++unit;
  }
  const std::string& name = LangStrings[static_cast<std::size_t>(46 + (unit < 3 ? unit : 3))];
  // Remainders of 1000-1023 would give three fraction digits: show them as .99.
  const uint32_t fraction = rest / 10 > 99 ? 99 : rest / 10;
  if (value < 20) return FormatText("%d.%02d %s", {value, fraction, name});
  return FormatText("%d %s", {value, name});
}

void GetColData(const analysis::MediaInfo& mi, int id, std::string& text) {
  switch (id) {
    case 1: text = platform::GetText(mi.videoFourcc); break;
    case 2: text = platform::GetText(mi.videoCodecName); break;
    case 3: text = SupportText(mi.videoSupported); break;
    case 4: text = FormatText("%ld * %ld", {mi.width, mi.height}); break;
    case 5: text = Kbit(mi.videoByteRate); break;
    case 6: text = Number(static_cast<int32_t>(mi.frameCount)); break;
    case 7:
      // The rate is in thousandths: 25000 shows as 25 without a fraction, 23976 is passed on as 23
      // and 976.
      text = mi.frameRate % 1000 == 0 ? FormatText(LangStrings[kTextFps], {mi.frameRate / 1000})
                                      : FormatText(LangStrings[kTextFpsFraction], {mi.frameRate / 1000, mi.frameRate % 1000});
      break;
    case 8: text = Duration(mi.videoDuration); break;
    case 9: text = platform::GetText(mi.aspectRatio); break;
    case 10: text = FormatSize(mi.videoSize, 0); break;
    case 11: text = Number(mi.audioStreamCount); break;
    case 12: text = FormatSize(mi.totalAudioSize, 0); break;
    case 31: text = platform::GetText(mi.containerLabel); break;
    case 32: text = FormatSize(mi.fileSizeKiB, 1); break;
    case 33: text = FormatSize(mi.containerSize, 0); break;
    case 34: text = FormatText("%d %%", {mi.qualityPercent}); break;
    case 35: text = platform::GetText(mi.fileDate); break;
    default:
      // Subtracting the first id of the block gives the field number, so id 25 is field 3, the
      // duration, of track 1.
      if (id >= 13 && id <= 21) text = TrackCell(mi.audio[0], id - 13);
      else if (id >= 22 && id <= 30) text = TrackCell(mi.audio[1], id - 22);
      break;
  }
}

// Reading stops at the first character that is no digit: "640 * 480" gives 640 and "1.51" gives 1.
// Text without a leading number gives 0.
long LeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (v > (LONG_MAX - 9) / 10) break;  // cells hold 32-bit figures; stop before overflow
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

int CompareCells(int id, const std::string& a, const std::string& b) {
  if (id < 0 || id >= kColumnDefCount) return 0;
  if (ColumnDefs[static_cast<std::size_t>(id)].sortKind == 'A') return platform::CompareLocaleText(a, b);
  const long d = LeadingInteger(a) - LeadingInteger(b);
  // Reduced to a sign because the difference is a long and narrowing it to int could change its
  // sign.
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

}  // namespace app
