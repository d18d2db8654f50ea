#include "platform/media/registryanswers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/mediahost.h"
#include "platform/system/newfile.h"
#include "platform/system/paths.h"
#include "platform/system/userfiles.h"
#include "platform/wire/mediawire.h"

namespace platform::media {
namespace {

// The file: "KVRA", its format, the identity text, the sources and their
// state, then the answers (key bytes, answer bytes), all in the wire's
// encoding, and a 64-bit FNV-1a sum of all that. A file of another format,
// or one cut or damaged, is not used.
constexpr uint32_t kMagic = 0x4152564b;  // "KVRA"
constexpr uint32_t kFormat = 1;
// Bounds: a few dozen answers is a usual folder's share; past these the
// answers are still kept for the run, only not added on disk.
constexpr std::size_t kMaxAnswers = 4096;
constexpr std::size_t kMaxFileSize = 8u << 20;

// What a source's state is taken as: any change of content, of the entries
// of a folder, or a replaced file changes one of these.
struct SourceState {
  std::string path;
  bool exists = false;
  uint64_t inode = 0, size = 0, modified = 0, changed = 0;

  static SourceState Of(const std::string& path) {
    SourceState s;
    s.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      s.exists = true;
      s.inode = st.st_ino;
      s.size = static_cast<uint64_t>(st.st_size);
      s.modified = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
      s.changed = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    }
    return s;
  }
  bool operator==(const SourceState&) const = default;
};

// The program and the environment the answers were given in.
std::string Identity() {
  std::string id = "kelvidor " KV_VERSION "\nhelper " + HelperPath() + "\n";
  for (const char* variable : {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                               "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_FEATURE_RANK", "GST_REGISTRY",
                               "GST_REGISTRY_1_0", "GST_PLUGIN_LOADING_WHITELIST", "GST_PLUGIN_SCANNER",
                               "GST_PLUGIN_SCANNER_1_0"}) {
    if (const char* value = std::getenv(variable)) id += std::string(variable) + "=" + value + "\n";
  }
  return id;
}

uint64_t Sum(const uint8_t* data, std::size_t size) {
  uint64_t h = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3u;
  return h;
}

std::string FilePath() { return CacheHome() + "/kelvidor/framework-answers"; }

class Store {
 public:
  StatusCode Ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
    const std::string key = KeyOf(request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      LoadOnce();
      if (const auto it = answers_.find(key); it != answers_.end()) {
        *answer = it->second;
        return StatusCode::Ok;
      }
    }
    std::vector<uint8_t> bytes;
    const StatusCode code = Call(request, &bytes);
    if (IsFailure(code)) return code;
    bool needSources;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      needSources = sources_.empty();
    }
    // Answers of this run are written beside the state of the plugins now,
    // which the helper names.
    std::vector<SourceState> sources;
    if (needSources) sources = AskSources();
    std::lock_guard<std::mutex> lock(mutex_);
    if (needSources && sources_.empty() && !sources.empty()) {
      sources_ = std::move(sources);
      identity_ = Identity();
    }
    if (answers_.size() < kMaxAnswers) {
      answers_[key] = bytes;
      dirty_ = true;
    }
    *answer = std::move(bytes);
    return StatusCode::Ok;
  }

  bool Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadOnce();
    return loadedHeld_;
  }

  void Save() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_ || sources_.empty()) return;
    dirty_ = false;
    Writer w;
    w.U32(kMagic);
    w.U32(kFormat);
    w.Text(identity_);
    w.U32(static_cast<uint32_t>(sources_.size()));
    for (const SourceState& s : sources_) {
      w.Text(s.path);
      w.U8(s.exists ? 1 : 0);
      w.U64(s.inode);
      w.U64(s.size);
      w.U64(s.modified);
      w.U64(s.changed);
    }
    w.U32(static_cast<uint32_t>(answers_.size()));
    for (const auto& [key, bytes] : answers_) {
      w.Text(key);
      w.Bytes(bytes);
    }
    w.U64(Sum(w.bytes().data(), w.bytes().size()));
    const std::string path = FilePath();
    // A cache that cannot be written costs the next run the helper's start,
    // nothing else.
    if (!MakeFolders(FolderOf(path), 0700)) return;
    const std::vector<uint8_t>& out = w.bytes();
    WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), 0600);
  }

  std::atomic<uint64_t> generation_{0};

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    answers_.clear();
    sources_.clear();
    identity_.clear();
    dirty_ = false;
    loaded_ = false;
    loadedHeld_ = false;
  }

  void Forget() {
    Reset();
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = true;  // nothing on disk holds any more
    unlink(FilePath().c_str());
  }

 private:
  // The answer depends on the request, the disabled elements and the
  // language of the framework's texts.
  static std::string KeyOf(const std::vector<uint8_t>& request) {
    Writer w;
    w.Text(HelperLanguage());
    w.TextList(DisabledElements());
    w.Bytes(request);
    const std::vector<uint8_t>& b = w.bytes();
    return std::string(b.begin(), b.end());
  }

  static std::vector<SourceState> AskSources() {
    Writer w;
    w.U8(static_cast<uint8_t>(Request::PluginSources));
    std::vector<uint8_t> bytes;
    if (IsFailure(Call(w.bytes(), &bytes))) return {};
    Reader r(bytes);
    auto paths = r.TextList<std::vector<std::string>>();
    if (r.failed() || paths.empty()) return {};
    paths.push_back(HelperPath());
    std::vector<SourceState> sources;
    sources.reserve(paths.size());
    for (const std::string& p : paths) sources.push_back(SourceState::Of(p));
    return sources;
  }

  void LoadOnce() {
    if (loaded_) return;
    loaded_ = true;
    const std::optional<std::string> file = ReadWholeFile(FilePath());
    if (!file || file->size() < 8 || file->size() > kMaxFileSize) return;
    const auto* data = reinterpret_cast<const uint8_t*>(file->data());
    const std::size_t body = file->size() - 8;
    Reader sum(data + body, 8);
    if (sum.U64() != Sum(data, body)) return;
    Reader r(data, body);
    if (r.U32() != kMagic || r.U32() != kFormat) return;
    if (r.Text() != Identity() || r.failed()) return;
    std::vector<SourceState> sources(r.Count(4 + 1 + 4 * 8));
    for (SourceState& s : sources) {
      const std::string path = r.Text();
      const bool exists = r.U8() != 0;
      SourceState kept{path, exists, r.U64(), r.U64(), r.U64(), r.U64()};
      if (r.failed() || path.empty()) return;
      s = SourceState::Of(path);
      if (!(s == kept)) return;  // the plugins are not the ones the answers came from
    }
    if (sources.empty()) return;
    std::map<std::string, std::vector<uint8_t>> answers;
    const uint32_t n = r.Count(8);
    for (uint32_t i = 0; i < n && !r.failed(); ++i) {
      std::string key = r.Text();
      std::vector<uint8_t> bytes = r.Bytes();
      answers.emplace(std::move(key), std::move(bytes));
    }
    if (r.failed() || !r.AtEnd() || answers.size() > kMaxAnswers) return;
    answers_ = std::move(answers);
    sources_ = std::move(sources);
    identity_ = Identity();
    loadedHeld_ = !answers_.empty();
  }

  std::mutex mutex_;
  bool loaded_ = false;      // the file was looked at
  bool loadedHeld_ = false;  // and its answers hold for the plugins now
  bool dirty_ = false;       // answers were added since
  std::map<std::string, std::vector<uint8_t>> answers_;
  std::vector<SourceState> sources_;  // the state the answers are for
  std::string identity_;
};

Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

StatusCode AskRegistry(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
  return TheStore().Ask(request, answer);
}

bool KeptRegistryAnswersHold() { return TheStore().Hold(); }

void SaveRegistryAnswers() { TheStore().Save(); }

void ForgetRegistryAnswers() { TheStore().Forget(); }

uint64_t RegistryAnswersGeneration() { return TheStore().generation_; }

void ReadRegistryAnswersAnew() { TheStore().Reset(); }

}  // namespace platform::media
