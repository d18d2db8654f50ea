#include "catalogue/survey.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "texts/texts.h"
#include "catalogue/codecnames.h"
#include "platform/media/codecreg.h"
#include "platform/win32/files.h"
#include "platform/media/installed.h"
#include "platform/media/mediaclient.h"
#include "platform/media/moduleinfo.h"
#include "platform/store/registry.h"
#include "platform/system/textfield.h"

namespace catalogue {

using namespace texts;

std::vector<CodecInfo> InstalledVideoCodecs;
std::vector<CodecInfo> InstalledAudioCodecs;
std::vector<CodecInfo> InstalledFilters;
std::vector<CodecInfo> InstalledDmos;
CodecInfo CurrentCodecInfo{};
bool surveyDone = false;
bool pcmListed = false;

namespace {

using namespace platform;
using codecs::kDriverCacheKey;
using codecs::kDrivers32Key;

// "aFormatTagCache" is read into this many bytes: 25 pairs of tag and size.
constexpr DWORD kTagCacheBytes = 200;
// Driver aliases are read into 100 bytes: a longer name is no alias.
constexpr std::size_t kMaxAliasLength = 99;

std::function<bool()> g_dmoSearchDisabled;

void ClearTextFields(CodecInfo& c) {
  SetText(c.id, "");
  SetText(c.name, "");
  SetText(c.version, "");
  SetText(c.company, "");
  SetText(c.filename, "");
}

std::string SystemDirectory() {
  char dir[MAX_PATH] = {};
  const DWORD n = GetSystemDirectoryA(dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(dir, n) : std::string();
}

// A driver file named without a folder lies in the system directory. Paths
// here are native: a name with a folder separator is a path already.
std::string DriverPath(std::string_view driver) {
  if (driver.find_first_of("/\\") != std::string_view::npos) return std::string(driver);
  return SystemDirectory() + "/" + std::string(driver);
}

// A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) read into capacity
// bytes, or of any size.
std::optional<std::string> ReadText(HKEY root, const std::string& path, const char* name,
                                    DWORD capacity = RegKey::kAnySize) {
  RegKey key;
  if (key.Open(root, path, KEY_QUERY_VALUE) != ERROR_SUCCESS) return std::nullopt;
  return key.Text(name, capacity, RegTextTypes::Strings);
}

uint32_t U32At(const std::vector<BYTE>& b, std::size_t off) {
  if (b.size() < 4 || off > b.size() - 4) return 0;
  return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
         static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

// "%d.%d .%d" of a packed driver version: the major number (the top byte,
// taken with its sign), the minor number, the build.
std::string DriverVersionText(uint32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d .%d", static_cast<int32_t>(version) >> 24,
                static_cast<int>((version >> 16) & 0xFF), static_cast<int>(version & 0xFFFF));
  return text;
}

// The installed catalogue, registered in the store so that the marks and
// paths read below are there; the status's text when there is none.
std::shared_ptr<const codecs::Catalogue> Catalogue() {
  const codecs::CatalogueAnswer answer = codecs::Registered();
  if (!answer) texts::SetLastErrorText(platform::media::StatusText(answer.status));
  return answer.catalogue;
}

// The decoders that the disabling marks in the store take away (a marked
// code takes away its decoders, and with them every other code, tag and
// filter they serve): an entry is shown disabled when its decoder is gone,
// so the page shows as disabled exactly what a mark disables.
std::set<std::string> g_disabled;

bool AllIn(const std::vector<std::string>& decoders, const std::set<std::string>& names) {
  return !decoders.empty() &&
         std::all_of(decoders.begin(), decoders.end(), [&](const std::string& d) { return names.count(d) > 0; });
}

bool AllDisabled(const std::vector<std::string>& decoders) { return AllIn(decoders, g_disabled); }

void AddVideoCodecs(const codecs::Catalogue& cat) {
  ClearTextFields(CurrentCodecInfo);
  for (const codecs::VideoCodec& v : cat.video) {
    SetText(CurrentCodecInfo.id, codecs::CodeText(v.code).c_str());  // up to a zero byte
    SetText(CurrentCodecInfo.name, VideoCodecName(CurrentCodecInfo.id));
    // The code's driver value carries the mark; without one, the decoder's module.
    const std::string value =
        ReadText(HKEY_LOCAL_MACHINE, kDrivers32Key, codecs::VideoDriverValueName(v.code).c_str()).value_or(v.module);
    std::string_view driver = value;
    const bool marked = codecs::HasDisablingMark(driver);
    if (marked) driver.remove_prefix(1);
    CurrentCodecInfo.disabled = marked || AllDisabled(v.decoders) ? 1 : 0;
    SetText(CurrentCodecInfo.filename, DriverPath(driver));
    SetText(CurrentCodecInfo.version, "");
    ReadVersionInfo();
    // A module holds many decoders: the codec is named by its own.
    if (GetText(CurrentCodecInfo.filename) == v.module) SetText(CurrentCodecInfo.name, v.longName);
    InstalledVideoCodecs.push_back(CurrentCodecInfo);
  }
}

void AddAudioCodecs(const codecs::Catalogue& cat) {
  ClearTextFields(CurrentCodecInfo);
  pcmListed = false;
  for (const codecs::AcmDriver& d : cat.drivers) {
    // A driver whose module cannot be read cannot be opened: it is left out.
    if (d.module.empty() || ::access(d.module.c_str(), R_OK) != 0) continue;
    SetText(CurrentCodecInfo.version, DriverVersionText(d.version));
    SetText(CurrentCodecInfo.company, d.shortName);
    for (const codecs::AcmFormatTag& t : d.tags) {
      if (t.tag == 1) {
        if (pcmListed) continue;
        pcmListed = true;
      }
      char id[16];
      std::snprintf(id, sizeof id, "0x%04X", static_cast<unsigned>(t.tag));
      SetText(CurrentCodecInfo.id, id);
      CurrentCodecInfo.formatTag = t.tag;
      SetText(CurrentCodecInfo.name, t.name);
      CurrentCodecInfo.disabled = g_disabled.count(d.element) ? 1 : 0;
      InstalledAudioCodecs.push_back(CurrentCodecInfo);
    }
  }
}

// The path of a class's module from its registration; empty when missing.
void ReadModulePath() {
  const std::optional<std::string> path =
      ReadText(HKEY_CLASSES_ROOT, codecs::ClassModuleKey(CurrentCodecInfo.id), nullptr, MAX_PATH);
  if (path) SetText(CurrentCodecInfo.filename, *path);
}

// A filter is listed with the "CLSID" and "FriendlyName" texts of its
// instance key; a filter without either is left out.
void AddFilters(const codecs::Catalogue& cat) {
  if (cat.filters.empty()) {
    texts::SetLastErrorText(platform::media::StatusText(platform::media::StatusCode::NoEntries));
    return;
  }
  for (const codecs::ClassEntry& e : cat.filters) {
    ClearTextFields(CurrentCodecInfo);
    const std::string instance = codecs::FilterInstanceKey(e.clsidText);
    const std::optional<std::string> clsid = ReadText(HKEY_CLASSES_ROOT, instance, "CLSID");
    const std::optional<std::string> name = clsid ? ReadText(HKEY_CLASSES_ROOT, instance, "FriendlyName") : std::nullopt;
    if (!clsid || !name) continue;
    std::string_view id = *clsid;
    const bool marked = codecs::HasDisablingMark(id);
    if (marked) id.remove_prefix(1);
    CurrentCodecInfo.disabled = marked || g_disabled.count(e.element) ? 1 : 0;
    SetText(CurrentCodecInfo.id, id);
    SetText(CurrentCodecInfo.name, *name);
    ReadModulePath();
    ReadVersionInfo();
    InstalledFilters.push_back(CurrentCodecInfo);
  }
}

void AddDmos(const codecs::Catalogue& cat) {
  for (const codecs::ClassEntry& e : cat.dmos) {
    ClearTextFields(CurrentCodecInfo);
    CurrentCodecInfo.disabled = g_disabled.count(e.element) ? 1 : 0;
    SetText(CurrentCodecInfo.id, e.clsidText);
    SetText(CurrentCodecInfo.name, e.name);
    ReadModulePath();
    ReadVersionInfo();
    InstalledDmos.push_back(CurrentCodecInfo);
  }
}

// The catalogue lists the codes the name list knows as well as the layer's own.
void AnnounceNamedCodes() {
  std::vector<uint32_t> codes;
  for (std::size_t i = 1; i < VideoCodecs.size(); ++i) {
    uint32_t code = 0;
    std::memcpy(&code, VideoCodecs[i].code, 4);
    codes.push_back(code);
  }
  codecs::SetKnownFourccs(codes);
}

void RunSurvey() {
  if (surveyDone) return;
  AnnounceNamedCodes();
  const std::shared_ptr<const codecs::Catalogue> cat = Catalogue();
  g_disabled = cat ? codecs::MarkedElements(*cat) : std::set<std::string>();
  if (cat) {
    AddVideoCodecs(*cat);
    AddAudioCodecs(*cat);
  }
  MatchAcmDriverCache();
  if (cat) AddFilters(*cat);
  surveyDone = true;
  if (g_dmoSearchDisabled && g_dmoSearchDisabled()) return;
  if (cat) {
    AddDmos(*cat);
  } else if (const auto again = Catalogue()) {
    g_disabled = codecs::MarkedElements(*again);
    AddDmos(*again);
  }
}

int Fetch(const std::vector<CodecInfo>& list, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= list.size()) return -1;
  CurrentCodecInfo = list[static_cast<std::size_t>(i)];
  return 0;
}

}  // namespace

SystemInfo::SystemInfo() { RunSurvey(); }

int SystemInfo::VideoCodecCount() const { return static_cast<int>(InstalledVideoCodecs.size()); }
int SystemInfo::GetVideoCodec(int i) const { return Fetch(InstalledVideoCodecs, i); }
int SystemInfo::AudioCodecCount() const { return static_cast<int>(InstalledAudioCodecs.size()); }
int SystemInfo::GetAudioCodec(int i) const { return Fetch(InstalledAudioCodecs, i); }
int SystemInfo::FilterCount() const { return static_cast<int>(InstalledFilters.size()); }
int SystemInfo::GetFilter(int i) const { return Fetch(InstalledFilters, i); }
int SystemInfo::DmoCount() const { return static_cast<int>(InstalledDmos.size()); }
int SystemInfo::GetDmo(int i) const { return Fetch(InstalledDmos, i); }

void SetDmoSearchDisabledSource(std::function<bool()> source) { g_dmoSearchDisabled = std::move(source); }

int ReadVersionInfo() {
  CodecInfo& c = CurrentCodecInfo;
  if (c.filename[0] == 0) return -1;
  ModuleInfo info;
  if (!ReadModuleInfo(c.filename, &info)) {
    SetText(c.company, texts::LangStrings[kTextNoVersion]);
    return 0;
  }
  if (strnlen(c.id, sizeof c.id) <= 4 && !info.description.empty()) SetText(c.name, info.description);
  if (!info.version.empty()) SetText(c.version, info.version);
  SetText(c.company, !info.company.empty() ? info.company : "No company info");
  return 0;
}

std::map<std::string, bool> DisabledStates(int list) {
  std::map<std::string, bool> ids;
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Installed().catalogue;
  if (!cat) return ids;
  const std::set<std::string> marked = codecs::MarkedElements(*cat);
  auto gone = [&](const std::vector<std::string>& decoders) { return AllIn(decoders, marked); };
  if (list == 0) {
    // A marked code's decoders are among the marked elements.
    for (const codecs::VideoCodec& v : cat->video)
      ids[codecs::CodeText(v.code).c_str()] = gone(v.decoders);
  } else if (list == 2 || list == 3) {
    // An element's marks (its instance's or its class's) are among those the
    // marked elements count.
    for (const codecs::ClassEntry& e : list == 2 ? cat->filters : cat->dmos)
      ids[e.clsidText] = marked.count(e.element) > 0;
  }
  return ids;
}

std::vector<std::string> CodesDisabledAlong(const std::string& code) {
  std::vector<std::string> along;
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Installed().catalogue;
  if (!cat) return along;
  const std::set<std::string> marked = codecs::MarkedElements(*cat);
  std::set<std::string> after = marked;
  bool known = false;
  for (const codecs::VideoCodec& v : cat->video) {
    if (codecs::CodeText(v.code).c_str() != code) continue;
    after.insert(v.decoders.begin(), v.decoders.end());
    known = true;
  }
  if (!known) return along;
  for (const codecs::VideoCodec& v : cat->video) {
    const std::string id = codecs::CodeText(v.code).c_str();
    if (id != code && !AllIn(v.decoders, marked) && AllIn(v.decoders, after)) along.push_back(id);
  }
  std::sort(along.begin(), along.end());
  along.erase(std::unique(along.begin(), along.end()), along.end());
  return along;
}

void MatchAcmDriverCache() {
  RegKey cache;
  if (cache.Open(HKEY_LOCAL_MACHINE, kDriverCacheKey, KEY_READ) != ERROR_SUCCESS) return;
  RegKey drivers;
  drivers.Open(HKEY_LOCAL_MACHINE, kDrivers32Key, KEY_QUERY_VALUE);
  for (const std::string& alias : cache.SubKeyNames()) {
    if (alias.size() > kMaxAliasLength) continue;
    RegKey key;
    uint32_t count = 0;
    std::vector<BYTE> pairs;
    if (key.Open(HKEY_LOCAL_MACHINE, std::string(kDriverCacheKey) + "\\" + alias, KEY_QUERY_VALUE) == ERROR_SUCCESS) {
      count = key.Dword("cFormatTags").value_or(0);
      pairs = key.Bytes("aFormatTagCache", kTagCacheBytes).value_or(std::vector<BYTE>());
      key.Close();
    }
    // Only the pairs that were read count, whatever the count says.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(pairs.size() / 8));

    const std::size_t dot = alias.find('.');
    for (uint32_t t = 0; t < count; ++t) {
      const uint32_t tag = U32At(pairs, 8u * t);
      if (tag == 1) continue;
      for (CodecInfo& entry : InstalledAudioCodecs) {
        if (static_cast<uint32_t>(entry.formatTag) != tag || std::memchr(entry.id, '.', sizeof entry.id)) continue;
        if (dot != std::string::npos) SetText(entry.id, std::string(GetText(entry.id)) + alias.substr(dot));
        const std::optional<std::string> file =
            drivers.IsOpen() ? drivers.Text(alias.c_str(), MAX_PATH, RegTextTypes::Strings) : std::nullopt;
        if (file) SetText(entry.filename, DriverPath(*file));
        break;  // only the first matching entry
      }
    }
  }
}

void ForgetSurvey() {
  InstalledVideoCodecs.clear();
  InstalledAudioCodecs.clear();
  InstalledFilters.clear();
  InstalledDmos.clear();
  CurrentCodecInfo = CodecInfo{};
  surveyDone = false;
  pcmListed = false;
}

}  // namespace catalogue
