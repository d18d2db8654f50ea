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

// $XDG_DATA_HOME, else ~/.local/share (no trailing slash).
std::string DataHome();

// $XDG_CACHE_HOME, else ~/.cache (no trailing slash).
std::string CacheHome();

// Stand-in for the Windows directory, where settings files are looked up by
// bare name: $WINDIR, else <config home>/kelvidor.
std::string WindowsDirectory();

// Value of an environment variable, or empty.
std::string EnvOrEmpty(const char* name);

// The user's home folder: $HOME, else the password database's; empty when
// neither names one.
std::string HomeFolder();

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Makes a folder and the folders above it that are missing (new ones with
// mode). True when it is a folder afterwards; false with errno set otherwise
// (ENOTDIR when a file stands in its place).
bool MakeFolders(const std::string& folder, unsigned mode = 0700);

}  // namespace platform
