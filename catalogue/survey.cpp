#include "catalogue/survey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/texts.h"
#include "catalogue/codecnames.h"
#include "platform/acm.h"
#include "platform/decoders.h"
#include "platform/files.h"
#include "platform/installed.h"
#include "platform/mediaclient.h"
#include "platform/registry.h"
#include "platform/textfield.h"
#include "platform/versioninfo.h"

namespace catalogue {

std::vector<CodecInfo> InstalledVideoCodecs;
std::vector<CodecInfo> InstalledAudioCodecs;
std::vector<CodecInfo> InstalledFilters;
std::vector<CodecInfo> InstalledDmos;
CodecInfo CurrentCodecInfo{};
bool surveyDone = false;
bool pcmListed = false;

namespace {

using namespace platform;

constexpr const char* kDrivers32Key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const char* kDriverCacheKey = "SOFTWARE\\Microsoft\\AudioCompressionManager\\DriverCache";
constexpr char kDisablingMark = ':';
// The string table chosen when the resource names none, or not the one it has.
constexpr const char* kDefaultTable = "040904E4";
// "aFormatTagCache" is read into this many bytes: 25 pairs of tag and size.
constexpr DWORD kTagCacheBytes = 200;
constexpr DWORD kVersionResourceBytes = 4096;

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

// A text value read into a buffer of at most max bytes (the terminator
// included); false when it cannot be read.
bool QueryText(HKEY key, const char* name, DWORD max, std::string* out) {
  std::string buf(max, '\0');
  DWORD size = max;
  DWORD type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buf.resize(strnlen(buf.data(), size));
  *out = std::move(buf);
  return true;
}

// The first max bytes of a binary value (all of it when it is shorter).
std::vector<BYTE> QueryBytes(HKEY key, const char* name, DWORD max) {
  std::vector<BYTE> buf(max);
  DWORD size = max;
  LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, buf.data(), &size);
  if (rc == ERROR_MORE_DATA) {
    // The store copies nothing into a buffer that is too small: read it all
    // and keep what the buffer would have held.
    std::vector<BYTE> all(size);
    rc = RegQueryValueEx(key, name, nullptr, nullptr, all.data(), &size);
    if (rc != ERROR_SUCCESS) return {};
    all.resize(std::min<DWORD>(size, max));
    return all;
  }
  if (rc != ERROR_SUCCESS) return {};
  buf.resize(size);
  return buf;
}

uint32_t U32At(const std::vector<BYTE>& b, std::size_t off) {
  if (b.size() < 4 || off > b.size() - 4) return 0;
  return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
         static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A UTF-16LE text of at most size bytes, up to its terminator, in UTF-8.
std::string FromUtf16(const uint8_t* p, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char32_t u = static_cast<char32_t>(p[i] | p[i + 1] << 8);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < size) {
      const char32_t lo = static_cast<char32_t>(p[i + 2] | p[i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

bool QueryVersionText(const std::vector<uint8_t>& block, const std::string& table, const char* name,
                      const uint8_t** value, uint32_t* len) {
  const std::string path = "\\StringFileInfo\\" + table + "\\" + name;
  const void* p = nullptr;
  if (!VerQueryValueA(block.data(), path.c_str(), &p, len)) return false;
  *value = static_cast<const uint8_t*>(p);
  return true;
}

std::string_view TextOf(const uint8_t* value, uint32_t len) {
  const char* s = reinterpret_cast<const char*>(value);
  return std::string_view(s, strnlen(s, len));
}

void AddVideoCodecs() {
  ClearTextFields(CurrentCodecInfo);
  // The layer asks about the codes the name list knows as well as its own.
  std::vector<uint32_t> codes;
  for (std::size_t i = 1; i < VideoCodecs.size(); ++i) {
    uint32_t code = 0;
    std::memcpy(&code, VideoCodecs[i].code, 4);
    codes.push_back(code);
  }
  codecs::SetKnownFourccs(codes);

  for (uint32_t i = 0; i < kICInfoIndexLimit; ++i) {
    ICINFO info;
    if (!ICInfo(ICTYPE_VIDEO, i, &info)) break;
    char id[5];
    for (int k = 0; k < 4; ++k) id[k] = static_cast<char>(info.fccHandler >> (8 * k));
    id[4] = 0;
    SetText(CurrentCodecInfo.id, std::string_view(id, strnlen(id, sizeof id)));
    SetText(CurrentCodecInfo.name, VideoCodecName(CurrentCodecInfo.id));
    std::string_view driver = GetText(info.szDriver);
    CurrentCodecInfo.disabled = !driver.empty() && driver.front() == kDisablingMark ? 1 : 0;
    if (CurrentCodecInfo.disabled) driver.remove_prefix(1);
    SetText(CurrentCodecInfo.filename, DriverPath(driver));
    SetText(CurrentCodecInfo.version, "");
    ReadVersionInfo();
    InstalledVideoCodecs.push_back(CurrentCodecInfo);
  }
}

bool AddAcmDriver(HACMDRIVERID driverId, uintptr_t, uint32_t) {
  ACMDRIVERDETAILSA details;
  details.cbStruct = ACMDRIVERDETAILS_SIZE;
  if (acmDriverDetailsA(driverId, &details, 0) != MMSYSERR_NOERROR) return true;
  HACMDRIVER driver = nullptr;
  if (acmDriverOpen(&driver, driverId, 0) != MMSYSERR_NOERROR) return true;

  char version[32];
  std::snprintf(version, sizeof version, "%d.%d .%d", static_cast<int32_t>(details.vdwDriver) >> 24,
                static_cast<int>((details.vdwDriver >> 16) & 0xFF), static_cast<int>(details.vdwDriver & 0xFFFF));
  SetText(CurrentCodecInfo.version, version);
  SetText(CurrentCodecInfo.company, GetText(details.szShortName));

  for (uint32_t j = 0; j < details.cFormatTags; ++j) {
    ACMFORMATTAGDETAILS tag;
    tag.cbStruct = ACMFORMATTAGDETAILS_SIZE;
    tag.dwFormatTagIndex = j;
    if (acmFormatTagDetailsA(driver, &tag, ACM_FORMATTAGDETAILSF_INDEX) != MMSYSERR_NOERROR) break;
    if (tag.dwFormatTag == 1) {
      if (pcmListed) continue;
      pcmListed = true;
    }
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", static_cast<unsigned>(tag.dwFormatTag));
    SetText(CurrentCodecInfo.id, id);
    CurrentCodecInfo.formatTag = static_cast<int32_t>(tag.dwFormatTag);
    SetText(CurrentCodecInfo.name, GetText(tag.szFormatTag));
    CurrentCodecInfo.disabled = 0;
    InstalledAudioCodecs.push_back(CurrentCodecInfo);
  }
  acmDriverClose(driver, 0);
  return true;
}

void AddAudioCodecs() {
  ClearTextFields(CurrentCodecInfo);
  pcmListed = false;
  acmDriverEnum(AddAcmDriver, 0, 0);
}

void AddFilters() {
  ICreateDevEnum* devEnum = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
  IEnumMoniker* enumerator = nullptr;
  if (hr == S_OK) hr = devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &enumerator, 0);
  if (hr != S_OK) {
    analysis::SetLastErrorText(media::StatusText(hr));
  } else {
    while (NextFilter(enumerator) == 0) InstalledFilters.push_back(CurrentCodecInfo);
  }
  if (enumerator) enumerator->Release();
  if (devEnum) devEnum->Release();
}

void AddDmos() {
  IEnumDMO* enumerator = nullptr;
  const HRESULT hr = DMOEnum(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &enumerator);
  if (FAILED(hr) || !enumerator) {
    analysis::SetLastErrorText(media::StatusText(FAILED(hr) ? hr : E_FAIL));
    return;
  }
  while (NextDmo(enumerator) == 0) InstalledDmos.push_back(CurrentCodecInfo);
  enumerator->Release();
}

// The path of a class's module from its registration; empty when missing.
void ReadModulePath() {
  const std::string key = std::string("CLSID\\") + CurrentCodecInfo.id + "\\InprocServer32";
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return;
  std::string path;
  if (QueryText(k, nullptr, MAX_PATH, &path)) SetText(CurrentCodecInfo.filename, path);
  RegCloseKey(k);
}

void RunSurvey() {
  if (surveyDone) return;
  AddVideoCodecs();
  AddAudioCodecs();
  MatchAcmDriverCache();
  AddFilters();
  surveyDone = true;
  if (!(g_dmoSearchDisabled && g_dmoSearchDisabled())) AddDmos();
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
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(c.filename, &handle);
  std::vector<uint8_t> block(kVersionResourceBytes);
  if (size == 0 || !GetFileVersionInfoA(c.filename, handle, kVersionResourceBytes, block.data())) {
    SetText(c.company, analysis::LangStrings[42]);
    return 0;
  }

  std::string table = kDefaultTable;
  const void* p = nullptr;
  uint32_t len = 0;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len) && len >= 4) {
    const auto* t = static_cast<const uint8_t*>(p);
    char text[9];
    std::snprintf(text, sizeof text, "%04X%04X", static_cast<unsigned>(t[0] | t[1] << 8),
                  static_cast<unsigned>(t[2] | t[3] << 8));
    table = text;
  }
  const uint8_t* value = nullptr;
  if (!QueryVersionText(block, table, "FileVersion", &value, &len)) table = kDefaultTable;

  if (strnlen(c.id, sizeof c.id) <= 4 && QueryVersionText(block, table, "FileDescription", &value, &len))
    SetText(c.name, TextOf(value, len));
  if (QueryVersionText(block, table, "FileVersion", &value, &len)) {
    if (len >= 2 && value[1] == 0)
      SetText(c.version, FromUtf16(value, len));  // a wide text
    else
      SetText(c.version, TextOf(value, len));
  }
  if (QueryVersionText(block, table, "CompanyName", &value, &len))
    SetText(c.company, TextOf(value, len));
  else
    SetText(c.company, "No company info");
  return 0;
}

void MatchAcmDriverCache() {
  HKEY cache = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDriverCacheKey, 0, KEY_READ, &cache) != ERROR_SUCCESS) return;
  HKEY drivers = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_QUERY_VALUE, &drivers) != ERROR_SUCCESS) drivers = nullptr;
  for (DWORD index = 0;; ++index) {
    char alias[100];
    DWORD aliasSize = sizeof alias;
    const LONG rc = RegEnumKeyEx(cache, index, alias, &aliasSize, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // a name longer than 99 characters is no alias
    if (rc != ERROR_SUCCESS) break;

    const std::string sub = std::string(kDriverCacheKey) + "\\" + alias;
    HKEY key = nullptr;
    uint32_t count = 0;
    std::vector<BYTE> pairs;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      DWORD n = 0, size = sizeof n;
      if (RegQueryValueEx(key, "cFormatTags", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) == ERROR_SUCCESS &&
          size == sizeof n)
        count = n;
      pairs = QueryBytes(key, "aFormatTagCache", kTagCacheBytes);
      RegCloseKey(key);
    }
    // Only the pairs that were read count, whatever the count says.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(pairs.size() / 8));

    const char* dot = std::strchr(alias, '.');
    for (uint32_t t = 0; t < count; ++t) {
      const uint32_t tag = U32At(pairs, 8u * t);
      if (tag == 1) continue;
      for (CodecInfo& entry : InstalledAudioCodecs) {
        if (static_cast<uint32_t>(entry.formatTag) != tag || std::memchr(entry.id, '.', sizeof entry.id)) continue;
        if (dot) {
          const std::string id = std::string(GetText(entry.id)) + "." + (dot + 1);
          SetText(entry.id, id);
        }
        std::string file;
        if (drivers && QueryText(drivers, alias, MAX_PATH, &file)) SetText(entry.filename, DriverPath(file));
        break;  // only the first matching entry
      }
    }
  }
  if (drivers) RegCloseKey(drivers);
  RegCloseKey(cache);
}

HRESULT NextFilter(IEnumMoniker* enumerator) {
  ClearTextFields(CurrentCodecInfo);
  for (;;) {
    IMoniker* moniker = nullptr;
    const HRESULT hr = enumerator->Next(1, &moniker, nullptr);
    if (hr != S_OK) return hr;
    IPropertyBag* bag = nullptr;
    bool listed = false;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag)) && bag) {
      VARIANT clsid, name;
      VariantInit(&clsid);
      VariantInit(&name);
      if (SUCCEEDED(bag->Read("CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR &&
          SUCCEEDED(bag->Read("FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
        std::string_view id = clsid.bstrVal;
        CurrentCodecInfo.disabled = !id.empty() && id.front() == kDisablingMark ? 1 : 0;
        if (CurrentCodecInfo.disabled) id.remove_prefix(1);
        SetText(CurrentCodecInfo.id, id);
        SetText(CurrentCodecInfo.name, name.bstrVal);
        listed = true;
      }
      VariantClear(&clsid);
      VariantClear(&name);
      bag->Release();
    }
    moniker->Release();
    if (!listed) continue;
    ReadModulePath();
    ReadVersionInfo();
    return 0;
  }
}

HRESULT NextDmo(IEnumDMO* enumerator) {
  ClearTextFields(CurrentCodecInfo);
  CurrentCodecInfo.disabled = 0;
  CLSID clsid;
  std::string name;
  const HRESULT hr = enumerator->Next(1, &clsid, &name, nullptr);
  if (hr != S_OK) return hr;
  SetText(CurrentCodecInfo.id, StringFromCLSID(clsid));
  SetText(CurrentCodecInfo.name, name);
  ReadModulePath();
  ReadVersionInfo();
  return 0;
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
