#include "app/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "app/assoc.h"
#include "app/export.h"
#include "app/language.h"
#include "app/options.h"
#include "app/scan.h"
#include "app/settings.h"
#include "catalogue/codecnames.h"
#include "catalogue/survey.h"
#include "platform/locale.h"
#include "platform/mediahost.h"
#include "platform/msgbox.h"
#include "platform/registry.h"

namespace app {

using namespace texts;

StartupHooks startupHooks;

namespace {

// "/u" ends without saving the settings, but the associations it removed
// stay off: the next start would otherwise write them again.
void StoreAssocOff() {
  platform::RegChangeGroup group(platform::HKEY_LOCAL_MACHINE);
  platform::RegKey key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, kSettingsKey) != platform::ERROR_SUCCESS) return;
  key.SetDword("ChAssocFiles", 0);
  key.SetDword("ChAssocDir", 0);
}

}  // namespace

void ApplyAnalysisOptions() {
  analysis::SilentMode = settings.ChSilent != 0;
  analysis::FastAnalyze = settings.ChFastScan != 0;
}

int LoadLanguage() {
  if (LoadLanguageTexts(settings.programFolder, settings.szLang) != 0) return -1;
  if (startupHooks.applyTexts) startupHooks.applyTexts();
  return 0;
}

std::string DefaultExportName() {
  // A default name from the language file stays in the current folder.
  std::string name = texts::LangStrings[kTextExportFileName];
  name = name.substr(name.find_last_of('/') + 1);
  if (name.empty()) name = "kelvidor.csv";
  return name;
}

bool ExportToDefaultFile() { return WriteFileListExport(TheFileList(), DefaultExportName(), settings.ChExpCol != 0); }

std::optional<int> StartUp(const std::vector<std::string>& args) {
  constexpr int kEndNow = 255;  // the -1 exit code
  constexpr int kExportFailed = 1;
  const std::size_t n = args.size();
  // A path to analyse needs the media helper: it starts now and sets the
  // framework up while the program loads its settings, texts and names.
  if (n >= 1 && args[0] != "/u") platform::media::StartHelper();
  const bool firstRun = LoadSettings();
  ApplyAnalysisOptions();
  if (settings.szLang.empty()) settings.szLang = LanguageForLocale(platform::GetUserDefaultLCID());

  if (LoadLanguage() != 0) {
    platform::MessageBox(texts::LastErrorText, "Kelvidor", platform::MB_OK);
    return kEndNow;
  }
  if (n == 1 && args[0] == "/u") {
    platform::RegChangeGroup group(platform::HKEY_CLASSES_ROOT);  // one write of the hive
    UpdateAssoc(kAssocMediaFiles, 0);
    UpdateAssoc(kAssocFolders, 0);
    StoreAssocOff();
    return kEndNow;
  }
  const std::string& filter = texts::LangStrings[kTextOpenFilter];
  if (filter.empty() || filter[0] != '-') settings.szFilter = filter;
  if (firstRun) {
    platform::RegChangeGroup group(platform::HKEY_CLASSES_ROOT);  // one write of the hive
    UpdateAssoc(kAssocMediaFiles, 1);
    UpdateAssoc(kAssocFolders, 1);
  }
  if (catalogue::LoadCodecNames(settings.programFolder) != 0) {
    platform::MessageBox(texts::LastErrorText, "Kelvidor", platform::MB_OK);
    return kEndNow;
  }
  analysis::SetAnalysisHost(&TheFileList());
  catalogue::SetDmoSearchDisabledSource([] { return settings.ChDisableDMO != 0; });

  if (n >= 1) {
    settings.currentFolder = args[0];
    if (startupHooks.execCmdLine) startupHooks.execCmdLine();
    else ExecCmdLine();
    if (n >= 2 && args[1] == "/e") {
      // An export that cannot be written is no success: the reason is said
      // and the exit code is 1, not the code of a good export.
      if (!ExportToDefaultFile()) {
        const int cause = errno;
        std::fprintf(stderr, "Kelvidor: the list cannot be exported to %s: %s\n", DefaultExportName().c_str(),
                     std::strerror(cause));
        return kExportFailed;
      }
      return kEndNow;
    }
  }
  return std::nullopt;
}

void ShutDown() {
  TheFileList().ClearFileList();
  analysis::SetAnalysisHost(nullptr);
  SaveSettings();
}

}  // namespace app
