#include "app/scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "analysis/lookahead.h"
#include "analysis/pipeline.h"
#include "app/filelist.h"
#include "app/options.h"
#include "platform/media/mediahost.h"
#include "platform/media/registryanswers.h"

namespace app {
namespace {

struct Entry {
  std::string name;
  bool isDir;
};

// The folder's entries in name order; empty when it cannot be listed.
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
    // The entry's type as the folder gives it spares a look-up of each
    // name; a link (followed, as a look-up does) or a file system that
    // gives no type is looked up.
    if (e->d_type == DT_REG) {
      out.push_back({name, false});
      continue;
    }
    if (e->d_type == DT_DIR) {
      out.push_back({name, true});
      continue;
    }
    struct stat st;
    if (stat((folder + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) out.push_back({name, false});
    else if (S_ISDIR(st.st_mode)) out.push_back({name, true});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

void Scan(std::string folder, bool recursive, std::vector<std::string>& files,
          std::set<std::pair<dev_t, ino_t>>& visited) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  // A folder met twice (through a link) is scanned once.
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
  const std::vector<Entry> entries = ListFolder(folder);
  for (const Entry& e : entries)
    if (!e.isDir && ExtensionMatches(e.name, settings.szFilter)) files.push_back(folder + e.name);
  if (!recursive) return;
  for (const Entry& e : entries)
    if (e.isDir) Scan(folder + e.name + "/", recursive, files, visited);
}

}  // namespace

bool ExtensionMatches(const std::string& name, const std::string& filter) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || name.size() - dot <= 2) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return filter.find(ext) != std::string::npos;
}

std::vector<std::string> FolderScanFiles(const std::string& folder, bool recursive) {
  std::vector<std::string> files;
  std::set<std::pair<dev_t, ino_t>> visited;
  Scan(folder, recursive, files, visited);
  return files;
}

std::size_t RunAnalysis(analysis::AnalysisHost& host, const std::vector<std::string>& files, int saveHeader,
                        const RunHooks& hooks) {
  struct SeveralFiles {
    explicit SeveralFiles(bool on) : saved(analysis::RunOfSeveralFiles) { analysis::RunOfSeveralFiles = on; }
    ~SeveralFiles() { analysis::RunOfSeveralFiles = saved; }
    bool saved;
  } several(files.size() > 1);
  analysis::FrameworkLookahead ahead(files);
  std::size_t done = 0;
  for (; done < files.size(); ++done) {
    if (hooks.beforeEach && !hooks.beforeEach(done)) break;
    ahead.Before(done);
    const int result =
        analysis::AnalyzeFile(files[done], hooks.saveHeaderOf ? hooks.saveHeaderOf(done) : saveHeader, &host);
    if (hooks.afterEach) hooks.afterEach(result);
  }
  platform::media::SaveRegistryAnswers();
  return done;
}

void StartHelperAhead(bool fastAnalysis) {
  if (fastAnalysis && platform::media::KeptRegistryAnswersHold()) return;
  platform::media::StartHelper();
}

void ScanFolder(analysis::AnalysisHost& host, const std::string& folder, bool recursive, int saveHeader) {
  RunAnalysis(host, FolderScanFiles(folder, recursive), saveHeader);
}

std::vector<std::string> CommandLineFiles(const std::string& path, bool recursive) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return FolderScanFiles(path, recursive);
  return {path};
}

void ExecCmdLine() {
  FileList& list = TheFileList();
  RunAnalysis(list, CommandLineFiles(settings.currentFolder, settings.ChScanRec != 0), 0);
  if (list.Count() > 0) list.selectedIndex = std::clamp(list.rememberedIndex, 0, list.Count() - 1);
}

}  // namespace app
