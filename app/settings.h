#pragma once
// The settings of the program under HKEY_LOCAL_MACHINE "Software\Kelvidor".
namespace app {

inline constexpr const char* kSettingsKey = "Software\\Kelvidor";

// Reads every setting into app::settings and columnIds (defaults for what is
// missing). True on the first run: the key is missing or holds no "szFilter".
bool LoadSettings();

// Writes the settings back, creating the key when it is missing.
void SaveSettings();

// Shows the failure of the last registry call (a damaged, unreadable or
// unwritable hive file names its path, line and fault) in a message box.
void ReportDamagedStore();

}  // namespace app
