#include "platform/media/codecreg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/system/asciicase.h"
#include "platform/media/mediahost.h"

namespace platform::codecs {
namespace {

// Bytes of a WAVEFORMATEX record, as audio drivers and their registry cache
// give the size of a format.
constexpr uint32_t kWaveFormatExSize = 18;

std::vector<BYTE> TextBytes(const std::string& s) {
  std::vector<BYTE> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

std::vector<BYTE> DwordBytes(DWORD v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
}

void AddText(std::vector<RegBatchValue>& batch, std::string key, std::string name, const std::string& text) {
  batch.push_back(RegBatchValue{std::move(key), std::move(name), REG_SZ, TextBytes(text)});
}

void AddDword(std::vector<RegBatchValue>& batch, std::string key, std::string name, DWORD v) {
  batch.push_back(RegBatchValue{std::move(key), std::move(name), REG_DWORD, DwordBytes(v)});
}

bool Marked(const RegKey& key, const char* name) {
  const std::optional<std::string> text = key.Text(name, RegKey::kAnySize, RegTextTypes::Strings);
  return text && HasDisablingMark(*text);
}

bool SubKeyMarked(const RegKey& parent, const std::string& sub, const char* name) {
  RegKey key;
  return key.Open(parent.Handle(), sub, KEY_QUERY_VALUE) == ERROR_SUCCESS && Marked(key, name);
}

// What a hive file is now: changes replace the file, so a change shows as a
// new identity.
struct FileId {
  bool exists = false;
  bool named = false;  // a held file without links was replaced or removed
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0, ctimeNs = 0;

  static FileId Of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? Of(st) : FileId{};
  }
  static FileId OfOpen(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? Of(st) : FileId{};
  }
  static FileId Of(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.named = st.st_nlink > 0;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
  }
  friend bool operator==(const FileId&, const FileId&) = default;
};

std::mutex g_registerMutex;
std::string g_registeredFolder;
std::shared_ptr<const Catalogue> g_registered;

std::mutex g_marksMutex;
// Whether anything in the store's folder may have changed since it was last
// looked at, told without a look-up of a path: the hives are held open
// (O_PATH), and the state of what is held says it. A change of a hive renames
// a new file over it, which leaves the held one without a name; a hive
// written in place, or the target of a hive that is a link, shows its own new
// times. Where a hive is missing or a link, the folder is held too: a file
// that appears there, or a link put in another's place, changes the folder.
// While nothing held changed, the hives are the ones already looked at and
// the question costs an fstat a hive, not a look-up of each hive's path. (A
// watch of the folder with inotify costs one read, but closing it waits for
// the kernel's grace period, up to 16 ms at the end of every run.)
class StoreWatch {
 public:
  ~StoreWatch() { Close(); }

  // True when the store of folder is held and nothing held changed since Arm.
  bool Quiet(const std::string& folder) {
    if (held_.empty() || folder != folder_) return false;
    for (const Held& h : held_)
      if (!(FileId::OfOpen(h.fd) == h.state)) return false;
    return true;
  }

  // Holds the hives of folder (and the folder where one is missing or a
  // link) from now on, as they are now.
  void Arm(const std::string& folder, const std::string& machineHive, const std::string& classesHive) {
    Close();
    bool holdFolder = false;
    for (const std::string* hive : {&machineHive, &classesHive}) {
      struct stat st;
      if (::lstat(hive->c_str(), &st) != 0 || S_ISLNK(st.st_mode)) holdFolder = true;
      const int fd = ::open(hive->c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0) held_.push_back({fd, FileId::OfOpen(fd)});
    }
    if (holdFolder) {
      const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        Close();  // nothing held: every question looks
        return;
      }
      held_.push_back({fd, FileId::OfOpen(fd)});
    }
    folder_ = folder;
  }

 private:
  struct Held {
    int fd;
    FileId state;
  };

  void Close() {
    for (const Held& h : held_) ::close(h.fd);
    held_.clear();
    folder_.clear();
  }

  std::vector<Held> held_;
  std::string folder_;
};

StoreWatch g_storeWatch;
bool g_marksValid = false;
std::string g_marksFolder;
FileId g_machineHive, g_classesHive;
std::shared_ptr<const Catalogue> g_marksCatalogue;
std::set<std::string> g_marks;    // computed from the store
std::set<std::string> g_applied;  // what this layer last added to the disabled set
bool g_noMarks = false;           // the store as last seen holds no mark at all

// Whether a subkey of HKEY_CLASSES_ROOT\path has the mark in its value name.
bool AnySubKeyMarked(const char* path, const char* name) {
  RegKey parent;
  if (parent.Open(HKEY_CLASSES_ROOT, path, KEY_READ) != ERROR_SUCCESS) return false;
  const std::vector<std::string> subs = parent.SubKeyNames();
  return std::any_of(subs.begin(), subs.end(), [&](const std::string& sub) { return SubKeyMarked(parent, sub, name); });
}

// Whether a class's name or a filter instance's CLSID value carries the mark.
bool AnyClassMarked() { return AnySubKeyMarked("CLSID", "") || AnySubKeyMarked(kFilterInstanceKey, "CLSID"); }

}  // namespace

std::string VideoDriverValueName(uint32_t code) {
  std::string name = "vidc.";
  for (int i = 0; i < 4; ++i) name.push_back(static_cast<char>(code >> (8 * i)));
  return name;
}

namespace {

// Driver cache entries of drivers that are no longer installed would still
// be matched against the audio codecs: they go.
LONG RemoveStaleDriverCaches(const Catalogue& cat, DWORD* removed) {
  // Key names compare without regard to case.
  std::set<std::string> aliases;
  for (const AcmDriver& d : cat.drivers) aliases.insert(Upper(d.alias));
  RegKey cache;
  if (cache.Open(HKEY_LOCAL_MACHINE, kDriverCacheKey, KEY_READ) != ERROR_SUCCESS) return ERROR_SUCCESS;
  LONG result = ERROR_SUCCESS;
  for (const std::string& alias : cache.SubKeyNames()) {
    if (aliases.count(Upper(alias))) continue;
    const LONG rc = cache.DeleteTree(alias.c_str());
    if (rc == ERROR_SUCCESS) ++*removed;
    else result = rc;
  }
  return result;
}

}  // namespace

LONG RegisterCatalogue(const Catalogue& cat, DWORD* written) {
  if (written) *written = 0;
  // The values that can carry the marks are kept when they exist; the others
  // follow what is installed now (module paths, names, the tags of each
  // driver).
  std::vector<RegBatchValue> machineKept, machine, classesKept, classes;
  for (const VideoCodec& v : cat.video) AddText(machineKept, kDrivers32Key, VideoDriverValueName(v.code), v.module);
  for (const AcmDriver& d : cat.drivers) {
    AddText(machine, kDrivers32Key, d.alias, d.module);
    const std::string key = std::string(kDriverCacheKey) + "\\" + d.alias;
    constexpr DWORD kCodec = 0x1, kConverter = 0x2;
    AddDword(machine, key, "fdwSupport", d.converter ? kConverter : kCodec);
    AddDword(machine, key, "cFormatTags", static_cast<DWORD>(d.tags.size()));
    std::vector<BYTE> cache;
    for (const AcmFormatTag& t : d.tags) {
      for (BYTE b : DwordBytes(t.tag)) cache.push_back(b);
      for (BYTE b : DwordBytes(kWaveFormatExSize)) cache.push_back(b);
    }
    machine.push_back(RegBatchValue{key, "aFormatTagCache", REG_BINARY, std::move(cache)});
    AddDword(machine, key, "cFilterTags", 0);
  }
  auto addClass = [&](const ClassEntry& e) {
    AddText(classesKept, ClassKey(e.clsidText), "", e.name);
    AddText(classes, ClassModuleKey(e.clsidText), "", e.module);
    AddText(classes, ClassModuleKey(e.clsidText), "ThreadingModel", "Both");
  };
  for (const ClassEntry& e : cat.filters) {
    addClass(e);
    const std::string instance = FilterInstanceKey(e.clsidText);
    AddText(classesKept, instance, "CLSID", e.clsidText);
    AddText(classes, instance, "FriendlyName", e.name);
  }
  for (const ClassEntry& e : cat.dmos) addClass(e);

  LONG rc = ERROR_SUCCESS;
  DWORD total = 0;
  const auto store = [&](HKEY root, const std::vector<RegBatchValue>& batch, bool keep) {
    RegKey hive;
    DWORD n = 0;
    LONG r = hive.Open(root, "", KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    if (r == ERROR_SUCCESS) r = hive.SetValuesBelow(batch, keep, &n);
    total += n;
    if (rc == ERROR_SUCCESS) rc = r;
  };
  store(HKEY_LOCAL_MACHINE, machineKept, true);
  store(HKEY_LOCAL_MACHINE, machine, false);
  store(HKEY_CLASSES_ROOT, classesKept, true);
  store(HKEY_CLASSES_ROOT, classes, false);
  DWORD removed = 0;
  const LONG r = RemoveStaleDriverCaches(cat, &removed);
  if (rc == ERROR_SUCCESS) rc = r;
  if (written) *written = total + removed;
  return rc;
}

CatalogueAnswer Registered() {
  CatalogueAnswer answer = Installed();
  if (!answer) return answer;
  const std::shared_ptr<const Catalogue>& cat = answer.catalogue;
  std::lock_guard<std::mutex> lock(g_registerMutex);
  const std::string folder = RegistryFolder();
  if (g_registered != cat || g_registeredFolder != folder) {
    // A store that cannot be written leaves the entries that are there; the
    // enumerations still list what is installed.
    if (RegisterCatalogue(*cat) == ERROR_SUCCESS) {
      g_registered = cat;
      g_registeredFolder = folder;
    }
  }
  return answer;
}

std::vector<uint32_t> MarkedVideoCodes() {
  std::vector<uint32_t> codes;
  RegKey drivers;
  if (drivers.Open(HKEY_LOCAL_MACHINE, kDrivers32Key, KEY_QUERY_VALUE) != ERROR_SUCCESS) return codes;
  for (const std::string& name : drivers.ValueNames()) {
    if (name.size() != 9 || !EqualIgnoringAsciiCase(std::string_view(name).substr(0, 5), "vidc.") ||
        !Marked(drivers, name.c_str()))
      continue;
    uint32_t code = 0;
    for (int k = 0; k < 4; ++k) code |= static_cast<uint32_t>(static_cast<unsigned char>(name[5 + k])) << (8 * k);
    codes.push_back(code);
  }
  return codes;
}

std::set<std::string> MarkedElements(const Catalogue& cat) {
  std::set<std::string> marked;
  if (!cat.inventory) return marked;
  const media::InventoryAnswer& inv = *cat.inventory;

  std::set<std::string> codes;  // upper-case spellings of the marked codes
  for (uint32_t code : MarkedVideoCodes()) codes.insert(Upper(CodeText(code)));
  if (!codes.empty()) {
    for (const media::CodeDecoders& c : inv.videoCodes)
      if (codes.count(Upper(CodeText(c.code))))
        for (uint32_t e : c.elements) marked.insert(inv.elements[e].name);
  }

  RegKey classes;
  if (classes.Open(HKEY_CLASSES_ROOT, "CLSID", KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    for (const ClassEntry& e : cat.filters)
      if (SubKeyMarked(classes, e.clsidText, "")) marked.insert(e.element);
    for (const ClassEntry& e : cat.dmos)
      if (SubKeyMarked(classes, e.clsidText, "")) marked.insert(e.element);
  }
  RegKey instances;
  if (instances.Open(HKEY_CLASSES_ROOT, kFilterInstanceKey, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    for (const ClassEntry& e : cat.filters)
      if (SubKeyMarked(instances, e.clsidText, "CLSID")) marked.insert(e.element);
  }
  return marked;
}

void ApplyDisablingMarks() {
  std::lock_guard<std::mutex> lock(g_marksMutex);
  const std::string folder = RegistryFolder();
  // The hives as they were last looked at, while nothing held says otherwise.
  static FileId lookedMachine, lookedClasses;
  if (!g_storeWatch.Quiet(folder)) {
    const std::string machineHive = RegHiveFile(HKEY_LOCAL_MACHINE);
    const std::string classesHive = RegHiveFile(HKEY_CLASSES_ROOT);
    g_storeWatch.Arm(folder, machineHive, classesHive);  // before the look, so that no change slips between
    lookedMachine = FileId::Of(machineHive);
    lookedClasses = FileId::Of(classesHive);
  }
  const FileId machine = lookedMachine;
  const FileId classes = lookedClasses;
  const bool changed = !g_marksValid || folder != g_marksFolder || !(machine == g_machineHive) || !(classes == g_classesHive);
  if (changed) {
    const std::vector<uint32_t> codes = MarkedVideoCodes();
    // A marked code that nothing has asked about yet in this run is asked about.
    SetKnownFourccs(codes);
    // Without a mark in the store nothing is disabled, and what is installed
    // need not be asked for (the framework's inventory is the costly part).
    if (codes.empty() && !AnyClassMarked()) {
      g_marks.clear();
      g_marksCatalogue.reset();
      g_marksFolder = folder;
      g_machineHive = machine;
      g_classesHive = classes;
      g_marksValid = true;
      g_noMarks = true;
    } else {
      g_noMarks = false;
    }
  }
  if (g_noMarks) {
    if (!g_applied.empty()) {
      std::set<std::string> wanted = media::DisabledElements();
      for (const std::string& name : g_applied) wanted.erase(name);
      g_applied.clear();
      media::SetDisabledElements(wanted);
    }
    return;
  }
  std::shared_ptr<const Catalogue> cat = Installed().catalogue;
  if (!cat) return;  // the framework cannot be asked: nothing to disable in it either
  if (changed || cat != g_marksCatalogue) {
    g_marks = MarkedElements(*cat);
    g_marksCatalogue = cat;
    g_marksFolder = folder;
    g_machineHive = machine;
    g_classesHive = classes;
    g_marksValid = true;
  }
  // Others' disabled elements stay; those of marks that went are given back.
  const std::set<std::string> current = media::DisabledElements();
  std::set<std::string> wanted = current;
  for (const std::string& name : g_applied)
    if (!g_marks.count(name)) wanted.erase(name);
  wanted.insert(g_marks.begin(), g_marks.end());
  g_applied = g_marks;
  if (wanted != current) media::SetDisabledElements(wanted);
}

}  // namespace platform::codecs
