#pragma once
// Log-on start: the desktop's autostart entries (XDG autostart), which stand
// beside a program's Run value in the registry.
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/autostart/<id>.desktop (~/.config/autostart/...).
std::string AutostartEntryPath(const std::string& id);

// Writes the entry that starts program (a full path, run without arguments)
// at log-on, under the shown name. false when it cannot be written, or when
// the path or the name holds a line break.
bool WriteAutostartEntry(const std::string& id, const std::string& name, const std::string& program);

// Removes the entry; true when it is gone afterwards.
bool RemoveAutostartEntry(const std::string& id);

}  // namespace platform
