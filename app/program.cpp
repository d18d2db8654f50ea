#include "app/program.h"

#include <dirent.h>
#include <sys/stat.h>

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
#include "platform/system/locale.h"
#include "platform/media/mediahost.h"
#include "platform/system/msgbox.h"
#include "platform/store/registry.h"

namespace app {

using namespace texts;

StartupHooks startupHooks;

namespace {

// Whether the command line's path may give a file to analyse: a file, or a
// folder with an entry that is not hidden. An empty folder needs no helper.
bool MayHoldFiles(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return true;
  DIR* d = opendir(path.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') {
      any = true;
      break;
    }
  closedir(d);
  return any;
}

// The filter stored with the associations' state: the language's, as the
// start-up takes it, else the one already stored.
std::string FilterToStore() {
  const std::string& filter = texts::LangStrings[kTextOpenFilter];
  return filter.empty() || filter[0] != '-' ? filter : settings.szFilter;
}

// Stores at once what a run did to the associations, whatever kind of run
// it is and however it ends: the filter, whose presence tells later starts
// that the first run is done, and whether each association is on. "/u"
// stores them off, so that no later start adds them back (the options
// dialog still switches them on); a first run stores them on, so that a
// "/e" run, which saves no settings, registers only once.
void StoreAssocState() {
  platform::RegChangeGroup group(platform::HKEY_LOCAL_MACHINE);
  platform::RegKey key;
  if (key.Create(platform::HKEY_LOCAL_MACHINE, kSettingsKey) != platform::ERROR_SUCCESS) return;
  key.SetValues({platform::RegValue::Text("szFilter", FilterToStore()),
                 platform::RegValue::Dword("ChAssocFiles", settings.ChAssocFiles),
                 platform::RegValue::Dword("ChAssocDir", settings.ChAssocDir)});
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
  const bool firstRun = LoadSettings();
  ApplyAnalysisOptions();
  if (settings.szLang.empty()) settings.szLang = LanguageForLocale(platform::GetUserDefaultLCID());
  // A path to analyse may need the media helper: it starts now, in the
  // interface language (GStreamer's own messages follow it), and sets the
  // framework up while the program loads its texts and names, unless a fast
  // run has its framework answers kept from earlier runs. A path that holds
  // no file never starts it (a later request still would).
  platform::media::SetHelperLanguage(LocaleOfLanguage(settings.szLang));
  if (n >= 1 && args[0] != "/u" && MayHoldFiles(args[0])) StartHelperAhead(analysis::FastAnalyze);

  if (LoadLanguage() != 0) {
    platform::MessageBox(texts::LastErrorText, "Kelvidor", platform::MB_OK);
    return kEndNow;
  }
  if (n == 1 && args[0] == "/u") {
    platform::RegChangeGroup group(platform::HKEY_CLASSES_ROOT);  // one write of the hive
    UpdateAssoc(kAssocMediaFiles, 0);
    UpdateAssoc(kAssocFolders, 0);
    StoreAssocState();
    return kEndNow;
  }
  const std::string& filter = texts::LangStrings[kTextOpenFilter];
  if (filter.empty() || filter[0] != '-') settings.szFilter = filter;
  if (firstRun) {
    platform::RegChangeGroup group(platform::HKEY_CLASSES_ROOT);  // one write of the hive
    UpdateAssoc(kAssocMediaFiles, 1);
    UpdateAssoc(kAssocFolders, 1);
    StoreAssocState();
  }
  if (catalogue::LoadCodecNames(settings.programFolder) != 0) {
    platform::MessageBox(texts::LastErrorText, "Kelvidor", platform::MB_OK);
    return kEndNow;
  }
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
  SaveSettings();
}

}  // namespace app
