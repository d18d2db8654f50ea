#pragma once
// Folders that stand in for the Windows program folder, Windows directory and
// the user's configuration folder. Each can be moved by an environment variable.
#include <string>

namespace platform {

// Folder of the running executable (no trailing slash).
std::string ExecutableFolder();

// Folder holding the program's data (lang/, codecs.xml): $KELVIDOR_DATA_DIR,
// else the executable's folder when it holds codecs.xml (build tree), else
// <prefix>/share/kelvidor beside the executable's bin folder.
std::string ProgramFolder();

// $XDG_CONFIG_HOME, else ~/.config (no trailing slash).
std::string ConfigHome();

// Stand-in for the Windows directory, where settings files are looked up by
// bare name: $WINDIR, else <config home>/kelvidor.
std::string WindowsDirectory();

// Value of an environment variable, or empty.
std::string EnvOrEmpty(const char* name);

}  // namespace platform
