#include "platform/versioninfo.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asciicase.h"
#include "platform/installed.h"
#include "platform/paths.h"

#ifndef KV_VERSION
#define KV_VERSION "0.0.0"
#endif

namespace platform {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'V', 'I'};
constexpr std::size_t kHeader = 8;  // u32 length of the block, magic
constexpr const char* kTable = "\\StringFileInfo\\0409FDE9\\";
constexpr uint16_t kLanguage = 0x0409;  // English (United States)
constexpr uint16_t kCodePage = 65001;   // UTF-8

struct OwnProgram {
  const char* file;
  const char* description;
};

constexpr OwnProgram kOwnPrograms[] = {
    {"kelvidor", "Kelvidor multimedia file analyser"},
    {"kelvidor-media-helper", "Kelvidor media framework helper"},
    {"shimwarden", "Shimwarden deferred plug-in installer"},
};

void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SetU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

class BlockWriter {
 public:
  BlockWriter() {
    PutU32(bytes_, 0);
    bytes_.insert(bytes_.end(), kMagic, kMagic + 4);
  }
  void Add(const std::string& key, const void* value, std::size_t size) {
    const auto* v = static_cast<const uint8_t*>(value);
    PutU16(bytes_, static_cast<uint16_t>(key.size()));
    PutU16(bytes_, static_cast<uint16_t>(size));
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    bytes_.insert(bytes_.end(), v, v + size);
  }
  void AddText(const char* name, const std::string& text) {
    if (text.empty()) return;
    const std::string value = text.substr(0, 0xFFFE);
    Add(std::string(kTable) + name, value.c_str(), value.size() + 1);
  }
  std::vector<uint8_t> Finish() {
    SetU32(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
};

// "1.22.0" as the two version words.
void VersionWords(const std::string& version, DWORD* ms, DWORD* ls) {
  const std::array<uint32_t, 4> parts = codecs::VersionNumbers(version);
  *ms = parts[0] << 16 | parts[1];
  *ls = parts[2] << 16 | parts[3];
}

struct Resource {
  std::string version, description, product, company, copyright, internalName, originalName;
  bool program = false;
};

std::vector<uint8_t> BuildBlock(const Resource& r) {
  BlockWriter w;
  VS_FIXEDFILEINFO fixed{};
  fixed.dwSignature = 0xFEEF04BD;
  fixed.dwStrucVersion = 0x00010000;
  VersionWords(r.version, &fixed.dwFileVersionMS, &fixed.dwFileVersionLS);
  fixed.dwProductVersionMS = fixed.dwFileVersionMS;
  fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  fixed.dwFileFlagsMask = 0x3F;
  fixed.dwFileOS = 0x00040004;          // VOS_NT_WINDOWS32
  fixed.dwFileType = r.program ? 1 : 2;  // VFT_APP, VFT_DLL
  w.Add("\\", &fixed, sizeof fixed);
  uint8_t translation[4];
  translation[0] = static_cast<uint8_t>(kLanguage);
  translation[1] = static_cast<uint8_t>(kLanguage >> 8);
  translation[2] = static_cast<uint8_t>(kCodePage);
  translation[3] = static_cast<uint8_t>(kCodePage >> 8);
  w.Add("\\VarFileInfo\\Translation", translation, sizeof translation);
  w.AddText("CompanyName", r.company);
  w.AddText("FileDescription", r.description);
  w.AddText("FileVersion", r.version);
  w.AddText("InternalName", r.internalName);
  w.AddText("LegalCopyright", r.copyright);
  w.AddText("OriginalFilename", r.originalName);
  w.AddText("ProductName", r.product);
  w.AddText("ProductVersion", r.version);
  return w.Finish();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The resource of a file; false when it has none.
bool FindResource(const std::string& path, Resource* r) {
  const std::string base = std::filesystem::path(path).filename().string();
  for (const OwnProgram& p : kOwnPrograms) {
    if (base == p.file && SameFile(path, ExecutableFolder() + "/" + p.file)) {
      r->program = true;
      r->version = KV_VERSION;
      r->description = p.description;
      r->product = "Kelvidor";
      r->internalName = p.file;
      r->originalName = p.file;
      return true;
    }
  }
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Installed();
  if (!cat || !cat->inventory) return false;
  auto it = cat->modules.find(path);
  if (it == cat->modules.end()) {
    for (auto m = cat->modules.begin(); m != cat->modules.end() && it == cat->modules.end(); ++m)
      if (std::filesystem::path(m->first).filename() == base && SameFile(path, m->first)) it = m;
  }
  if (it == cat->modules.end()) return false;
  const media::PluginDesc& p = cat->inventory->plugins[it->second];
  r->version = p.version;
  r->description = p.description;
  r->product = p.package;
  r->company = !p.package.empty() ? p.package : p.origin;
  r->copyright = p.license;
  r->internalName = p.name;
  r->originalName = base;
  return true;
}

bool LoadBlock(const char* filename, std::vector<uint8_t>* block) {
  if (!filename || !*filename) {
    SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    return false;
  }
  struct stat st;
  if (::stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    return false;
  }
  Resource r;
  if (!FindResource(filename, &r)) {
    SetLastError(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    return false;
  }
  *block = BuildBlock(r);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(const char* filename, DWORD* handle) {
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  if (!LoadBlock(filename, &block)) return 0;
  return static_cast<DWORD>(block.size());
}

bool GetFileVersionInfoA(const char* filename, DWORD, DWORD len, void* data) {
  if (!data || len < kHeader) {
    SetLastError(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    return false;
  }
  std::vector<uint8_t> block;
  if (!LoadBlock(filename, &block)) return false;
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(block.size(), len));
  SetU32(block.data(), n);  // the block ends where the copy ends
  std::memcpy(data, block.data(), n);
  return true;
}

bool VerQueryValueA(const void* block, const char* subBlock, const void** buffer, uint32_t* len) {
  if (buffer) *buffer = nullptr;
  if (len) *len = 0;
  if (!block || !subBlock || !buffer) return false;
  const auto* b = static_cast<const uint8_t*>(block);
  const uint32_t size = GetU32(b);
  if (size < kHeader || std::memcmp(b + 4, kMagic, 4) != 0) return false;
  // Paths are relative to the root: "\StringFileInfo\..."; a missing or
  // doubled leading backslash means the same.
  std::string_view want(subBlock);
  while (!want.empty() && want.front() == '\\') want.remove_prefix(1);
  std::size_t pos = kHeader;
  while (size - pos >= 4) {
    const uint16_t keyLen = static_cast<uint16_t>(b[pos] | b[pos + 1] << 8);
    const uint16_t valueLen = static_cast<uint16_t>(b[pos + 2] | b[pos + 3] << 8);
    pos += 4;
    if (keyLen > size - pos || valueLen > size - pos - keyLen) return false;  // cut off here
    std::string_view key(reinterpret_cast<const char*>(b + pos), keyLen);
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    if (EqualIgnoringAsciiCase(key, want)) {
      *buffer = b + pos + keyLen;
      if (len) *len = valueLen;
      return true;
    }
    pos += keyLen + valueLen;
  }
  return false;
}

}  // namespace platform
