/*
 * Builds the details lines of one record by filling templates from the language strings, and joins
 * them into the clipboard text. Values go in by position, so the order of each argument list has
 * to match the placeholders of its template. ClipboardText calls the line functions and cleans the
 * joined result once at the end.
 */
#include "app/details.h"

#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/export.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"

namespace app {

using analysis::FormatText;
using namespace texts;

namespace {

const std::string& Support(uint16_t state) {
  if (state == analysis::kNotDecodable) return LangStrings[kTextNo];
  if (state == analysis::kDecodable) return LangStrings[kTextYes];
  return LangStrings[kTextNotTested];
}

}  // namespace

std::string FileDetailsLine(const analysis::MediaInfo& mi) {
  // Seconds are split for three placeholders: 5025 gives 1, 23 and 45. The file size is already in
  // KiB and so starts at unit 1, the container size at unit 0.
  const uint32_t d = mi.fileDuration;
  return FormatText(LangStrings[kTextFileDetails], {FormatSize(mi.fileSizeKiB, 1), FormatSize(mi.containerSize, 0), d / 3600,
                                      (d / 60) % 60, d % 60, platform::GetText(mi.containerLabel),
                                      mi.audioStreamCount, mi.qualityPercent});
}

std::string VideoDetailsLine(const analysis::MediaInfo& mi) {
  return FormatText(LangStrings[kTextVideoDetails],
                    {FormatSize(mi.videoSize, 0), mi.videoByteRate * 8u / 1000u, mi.frameRate / 1000,
                     mi.frameRate % 1000, mi.width, mi.height, platform::GetText(mi.aspectRatio),
                     platform::GetText(mi.videoFourcc), platform::GetText(mi.videoCodecName),
                     Support(mi.videoSupported)});
}

std::string AudioDetailsLine(const analysis::MediaInfo& mi, unsigned track) {
  // A track number above 2 falls back to the first track instead of reading past the third.
  const analysis::AudioTrackInfo& a = mi.audio[track < 3 ? track : 0];
  return FormatText(LangStrings[kTextAudioDetails], {FormatSize(a.size, 0), a.byteRate * 8u / 1000u, a.sampleRate, a.channels,
                                      a.formatTag, platform::GetText(a.codecName), Support(a.supported)});
}

std::vector<std::string> AudioDetailsLines(const analysis::MediaInfo& mi) {
  std::vector<std::string> lines;
  // Only the first track's codec name is tested; when it is empty, later tracks get no line
  // either.
  if (mi.audio[0].codecName[0] == 0) return lines;
  for (unsigned k = 0; k < analysis::TrackCount(mi); ++k) lines.push_back(AudioDetailsLine(mi, k));
  return lines;
}

std::string ClipboardText(const analysis::MediaInfo& mi, const std::string& caption) {
  std::string text = ExportCaption(caption) + "\r\n\r\n" + FileDetailsLine(mi) + "\r\n" +
                     (mi.videoCodecName[0] ? VideoDetailsLine(mi) : std::string()) + "\r\n";
  for (const std::string& line : AudioDetailsLines(mi)) text += line + "\r\n";
  // Names and codes from the file go into the lines as they were read.
  return platform::ValidUtf8Copy(text);
}

}  // namespace app
