#include "platform/system/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return home;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder, unsigned mode) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent, mode)) return false;
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // Made meanwhile by another process.
  return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

std::string ProgramFolder() {
  std::string env = EnvOrEmpty("KELVIDOR_DATA_DIR");
  if (!env.empty()) {
    while (env.size() > 1 && env.back() == '/') env.pop_back();
    return env;
  }
  const fs::path exeDir = ExecutableFolder();
  std::error_code ec;
  if (fs::exists(exeDir / "codecs.xml", ec)) return exeDir.string();
  const fs::path shared = exeDir.parent_path() / "share" / "kelvidor";
  if (fs::exists(shared / "codecs.xml", ec)) return shared.string();
  return exeDir.string();
}

namespace {

// The base directory rules ignore a relative value of the variable.
std::string XdgHome(const char* variable, const char* belowHome) {
  std::string xdg = EnvOrEmpty(variable);
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = HomeFolder();
  if (home.empty()) home = "/tmp";
  return home + belowHome;
}

}  // namespace

std::string ConfigHome() { return XdgHome("XDG_CONFIG_HOME", "/.config"); }

std::string DataHome() { return XdgHome("XDG_DATA_HOME", "/.local/share"); }

std::string CacheHome() { return XdgHome("XDG_CACHE_HOME", "/.cache"); }

std::string WindowsDirectory() {
  std::string env = EnvOrEmpty("WINDIR");
  if (!env.empty()) return env;
  return ConfigHome() + "/kelvidor";
}

}  // namespace platform
