#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace platform {
namespace {

// The Exec key: one quoted argument. Inside the quotes '"', '`', '$' and '\'
// are escaped with '\'; the key's value is a string, whose own escaping
// doubles every '\' once more; '%' starts a field code and is doubled.
std::string ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

std::string StringValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string AutostartEntryPath(const std::string& id) { return ConfigHome() + "/autostart/" + id + ".desktop"; }

bool WriteAutostartEntry(const std::string& id, const std::string& name, const std::string& program) {
  if (program.find_first_of("\r\n") != std::string::npos || name.find_first_of("\r\n") != std::string::npos)
    return false;
  const std::string path = AutostartEntryPath(id);
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return false;
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + StringValue(name) +
                           "\nExec=" + ExecValue(program) +
                           "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return WriteFileAtomically(path, text, 0644) == 0;
}

bool RemoveAutostartEntry(const std::string& id) {
  const std::string path = AutostartEntryPath(id);
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
