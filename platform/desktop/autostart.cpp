#include "platform/desktop/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system/paths.h"
#include "platform/desktop/desktopfile.h"

namespace platform {

std::string AutostartEntryPath(const std::string& id) { return ConfigHome() + "/autostart/" + id + ".desktop"; }

bool WriteAutostartEntry(const std::string& id, const std::string& name, const std::string& program) {
  if (program.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n") != std::string::npos)
    return false;
  const std::string exec = ExecValue(program, "");
  if (exec.empty()) return false;
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeDesktopValue(name) + "\nExec=" + exec +
                           "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return WriteDesktopFile(AutostartEntryPath(id), text);
}

bool RemoveAutostartEntry(const std::string& id) {
  const std::string path = AutostartEntryPath(id);
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
