#pragma once
// The settings of the program under HKEY_LOCAL_MACHINE "Software\Kelvidor".
namespace app {

inline constexpr const char* kSettingsKey = "Software\\Kelvidor";

// Reads every setting into app::settings and columnIds (defaults for what is
// missing). True on the first run: the key is missing or holds no "szFilter".
bool LoadSettings();

// Writes the settings back, creating the key when it is missing.
void SaveSettings();

}  // namespace app
