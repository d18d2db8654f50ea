#pragma once
// The program's start-up and end, shared by the window and the headless run.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/filelist.h"

namespace app {

// What the windows add to the start-up; empty hooks do nothing.
struct StartupHooks {
  // Applies LangStrings to the windows (after each language load).
  std::function<void()> applyTexts;
  // Analyses settings.currentFolder, the command-line path (empty: ExecCmdLine).
  std::function<void()> execCmdLine;
};
extern StartupHooks startupHooks;

// Loads the language file of settings.szLang (else English) and applies its
// texts. 0, or -1 with the reason in LastErrorText.
int LoadLanguage();

// The start-up steps of the main window's construction, for the arguments
// after the program name. Returns the exit code when the program ends during
// start-up (255 for the ends that return -1; 1 when the export of "/e"
// cannot be written, its reason said on standard error), nothing when it
// goes on to run.
std::optional<int> StartUp(const std::vector<std::string>& args);

// The export's default file: the name of LangStrings[kTextExportFileName] in the current folder.
std::string DefaultExportName();
// Exports the list to DefaultExportName(), in the mode of ChExpCol. False
// (errno set) when the file cannot be written.
bool ExportToDefaultFile();

// End of the run: the list is cleared and the settings saved.
void ShutDown();

// Mirrors the options into the analysis flags.
void ApplyAnalysisOptions();

}  // namespace app
