#pragma once
// Process-wide interface texts and the reason of the last analysis failure,
// shared by the analysis, the catalogue and the program.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace texts {

constexpr int kLangSlots = 150;

// The numbered interface texts of the language file; an unfilled slot is empty.
extern std::array<std::string, kLangSlots> LangStrings;

// The slots the code names; the language files fix their numbers.
enum TextSlot : int {
  kTextNoMemory = 0,
  kTextErrorOfFile = 1,
  kTextUnknownFormat = 2,
  kTextCannotOpenPage = 3,
  kTextCannotStartMail = 4,
  kTextFileEmpty = 5,
  kTextCannotOpen = 7,
  kTextAviTooShort = 8,
  kTextAviTruncated = 9,
  kTextNotAvi = 10,
  kTextAviNoStreamHeader = 11,
  kTextOggUnknownStream = 12,
  kTextOggEndUnreadable = 13,
  kTextMpegNoData = 14,
  kTextMpegDts = 15,
  kTextMpegLpcm = 16,
  kTextNoCodecList = 17,
  kTextHeaderNotCreated = 18,
  kTextYes = 30,
  kTextNo = 31,
  kTextKbits = 32,
  kTextFps = 33,
  kTextFpsFraction = 34,
  kTextFileDetails = 36,
  kTextVideoDetails = 37,
  kTextAudioDetails = 38,
  kTextExportHeader = 39,
  kTextOpenFilter = 40,
  kTextNoVersion = 42,
  kTextVideoPrefix = 43,
  kTextAudioPrefix = 44,
  kTextFilePrefix = 45,
  kTextNotTested = 50,
  kTextMissingWithPackage = 51,
  kTextMissing = 52,
  kTextInstallDecoder = 53,
  kTextInstallingDecoder = 54,
  kTextNoInstallerPackage = 55,
  kTextNoInstaller = 56,
  kTextInstallFailed = 57,
  kTextMediaPage = 60,
  kTextMediaPageHint = 61,
  kTextCodecsPage = 62,
  kTextCodecsPageHint = 63,
  kTextSelFile = 64,
  kTextSelFileHint = 65,
  kTextAbout = 68,
  kTextFileDetailsEmpty = 86,
  kTextVideoDetailsEmpty = 87,
  kTextAudioDetailsEmpty = 88,
  kTextSelDirHint = 102,
  kTextFileDetailsTip = 103,
  kTextVideoDetailsTip = 104,
  kTextAudioDetailsTip = 105,
  kTextVersionLabel = 108,
  kTextMailLabel = 109,
  kTextWebLabel = 110,
  kTextExportFileName = 113,
  kTextCodecExportNames = 114,
  kTextChooseFolder = 118,
  kTextEnabled = 119,
  kTextDisabled = 120,
  kTextEnable = 121,
  kTextDisable = 122,
  kTextCopyToClipboard = 123,
  kTextSurveying = 124,
  kTextDisableAlong = 125,
  kTextProgramDescription = 126,
  kTextLicenceLabel = 127,
  kTextUserGuide = 128,
  kTextOptionsTitle = 130,
  kTextColumnN = 131,
  kTextLanguage = 132,
  kTextCancel = 133,
  kTextOk = 134,
  kTextFileVerb = 143,
  kTextFolderVerb = 144,
};

// Reason of the last analysis failure; zero-terminated.
constexpr std::size_t kLastErrorTextSize = 1024;
extern char LastErrorText[kLastErrorTextSize];

// Copies text into LastErrorText (cut at a character boundary).
void SetLastErrorText(std::string_view text);

}  // namespace texts
