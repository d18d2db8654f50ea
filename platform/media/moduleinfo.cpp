#include "platform/media/moduleinfo.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/media/installed.h"
#include "platform/system/paths.h"

#ifndef KV_VERSION
#define KV_VERSION "0.0.0"
#endif

namespace platform {
namespace {

struct OwnProgram {
  const char* file;
  const char* description;
};

constexpr OwnProgram kOwnPrograms[] = {
    {"kelvidor", "Kelvidor multimedia file analyser"},
    {"kelvidor-media-helper", "Kelvidor media framework helper"},
    {"shimwarden", "Shimwarden deferred plug-in installer"},
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool ReadModuleInfo(const std::string& path, ModuleInfo* out) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string base = std::filesystem::path(path).filename().string();
  for (const OwnProgram& p : kOwnPrograms) {
    if (base == p.file && SameFile(path, ExecutableFolder() + "/" + p.file)) {
      *out = ModuleInfo{KV_VERSION, "", p.description};
      return true;
    }
  }
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Installed().catalogue;
  if (!cat || !cat->inventory) return false;
  auto it = cat->modules.find(path);
  if (it == cat->modules.end()) {
    // The same file under another path (a link, a relative name).
    for (auto m = cat->modules.begin(); m != cat->modules.end() && it == cat->modules.end(); ++m)
      if (std::filesystem::path(m->first).filename() == base && SameFile(path, m->first)) it = m;
  }
  if (it == cat->modules.end()) return false;
  const media::PluginDesc& p = cat->inventory->plugins[it->second];
  *out = ModuleInfo{p.version, !p.package.empty() ? p.package : p.origin, p.description};
  return true;
}

}  // namespace platform
