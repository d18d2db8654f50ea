#pragma once
// The shell associations: a verb in the context menu of the media file types
// and of folders that starts the program on the file or folder. Written under
// HKEY_CLASSES_ROOT of the registry store and, for the desktop's file
// managers, as their context-menu entries in the user's data folder.
#include <array>
#include <string>

namespace app {

// The media file extensions that get the verb, in the order they are handled.
inline constexpr std::array<const char*, 11> kAssocExtensions = {
    ".ASG", ".ASX", ".AVI", ".DIVX", ".M2V", ".MPEG", ".MPG", ".OGG", ".OGM", ".RM", ".RMVB"};

enum AssocKind : int { kAssocMediaFiles = 0, kAssocFolders = 1 };

// The two verbs on the desktop (platform::AddVerb), and the application
// entries that older versions wrote for them (file names in the
// applications folder).
inline constexpr const char* kMediaFilesVerb = "kelvidor-mediafiles";
inline constexpr const char* kFoldersVerb = "kelvidor-folders";
inline constexpr const char* kMediaFilesEntry = "kelvidor-mediafiles.desktop";
inline constexpr const char* kFoldersEntry = "kelvidor-folders.desktop";

// The command of the verbs: the program's full path, a blank and %1, both in
// double quotes.
std::string AssocCommand();

// Kind 0: the verb LangStrings[kTextFileVerb] on the file type of each of the eleven
// extensions; kind 1: the verb LangStrings[kTextFolderVerb] on folders. on == 1 adds the
// verb, any other value removes it; the setting ChAssocFiles (kind 0) or
// ChAssocDir (kind 1) records which. Failures of single keys or files are
// not reported and do not stop the rest. Other kinds do nothing. With
// desktop false only the registry keys are written: the desktop's files
// (the file managers' context-menu entries, which never make Kelvidor a
// default) change only when the association is switched on or off, or when
// an older version's files of it are still there. Nothing that is already in
// place is written again.
void UpdateAssoc(int kind, int on, bool desktop = true);

}  // namespace app
