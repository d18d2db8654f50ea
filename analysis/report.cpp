#include "analysis/report.h"

#include "analysis/format.h"
#include "platform/system/msgbox.h"
#include "texts/texts.h"

namespace analysis {

using namespace texts;

bool SilentMode = false;
bool RunOfSeveralFiles = false;
bool FastAnalyze = false;

namespace {

// The slot of the language file that words each thing a reader says.
TextSlot SlotOf(ReaderText text) {
  switch (text) {
    case ReaderText::CannotOpen: return kTextCannotOpen;
    case ReaderText::AviTooShort: return kTextAviTooShort;
    case ReaderText::AviTruncated: return kTextAviTruncated;
    case ReaderText::NotAvi: return kTextNotAvi;
    case ReaderText::AviNoStreamHeader: return kTextAviNoStreamHeader;
    case ReaderText::OggUnknownStream: return kTextOggUnknownStream;
    case ReaderText::OggEndUnreadable: return kTextOggEndUnreadable;
    case ReaderText::MpegNoData: return kTextMpegNoData;
    case ReaderText::MpegDts: return kTextMpegDts;
    case ReaderText::MpegLpcm: return kTextMpegLpcm;
    case ReaderText::Plain: break;
  }
  return kTextUnknownFormat;  // not reached: Plain is handled by the caller
}

}  // namespace

void ShowAnalysisNotice(const std::string& text) {
  if (!SilentMode) platform::MessageBox(text, kProgramName, platform::MB_OK);
}

std::string TextOf(const ReportText& text) {
  if (text.text == ReaderText::Plain) return text.plain;
  const std::string& format = LangStrings[SlotOf(text.text)];
  // A text without arguments is shown as the language file has it, "%"
  // and all, as it always was.
  if (text.args.empty()) return format;
  std::vector<FormatArg> args(text.args.begin(), text.args.end());
  return FormatText(format, args);
}

std::vector<std::string> NoticeTexts(const ReaderReport& report) {
  std::vector<std::string> out;
  for (const ReportText& notice : report.notices) out.push_back(TextOf(notice));
  return out;
}

std::string ErrorTextOf(const ReaderReport& report) { return report.error ? TextOf(*report.error) : std::string(); }

void ShowReaderReport(const ReaderReport& report) {
  if (report.outOfMemory) platform::MessageBox(LangStrings[kTextNoMemory], kProgramName, platform::MB_OK);
  for (const ReportText& notice : report.notices) ShowAnalysisNotice(TextOf(notice));
  // An empty text (a slot the language file leaves empty) leaves the
  // pipeline's default text in place.
  const std::string error = ErrorTextOf(report);
  if (!error.empty()) SetLastErrorText(error);
}

}  // namespace analysis
