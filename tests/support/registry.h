#pragma once
// Putting and reading registry values in tests, one way for every test.
#include <optional>
#include <string>
#include <vector>

#include "platform/store/registry.h"

namespace testutil {

// Stores a value, creating the key (and the keys above it) when missing.
inline bool PutRegValue(platform::HKEY root, const std::string& key, const char* name, platform::DWORD type,
                        const void* data, std::size_t size) {
  platform::HKEY k = nullptr;
  if (platform::RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      platform::ERROR_SUCCESS)
    return false;
  const bool ok = platform::RegSetValueEx(k, name, 0, type, static_cast<const platform::BYTE*>(data),
                                          static_cast<platform::DWORD>(size)) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(k);
  return ok;
}

inline bool PutRegValue(platform::HKEY root, const std::string& key, const char* name, platform::DWORD type,
                        const std::vector<uint8_t>& data) {
  return PutRegValue(root, key, name, type, data.data(), data.size());
}

// A text with its terminator.
inline bool PutRegText(platform::HKEY root, const std::string& key, const char* name, const std::string& text,
                       platform::DWORD type = platform::REG_SZ) {
  return PutRegValue(root, key, name, type, text.c_str(), text.size() + 1);
}

struct RegData {
  platform::DWORD type = platform::REG_NONE;
  std::string bytes;  // as stored
};

// A value of up to 4 KiB; nothing when the key or the value is missing.
inline std::optional<RegData> GetRegValue(platform::HKEY root, const std::string& key, const char* name) {
  platform::HKEY k = nullptr;
  if (platform::RegOpenKeyEx(root, key.c_str(), 0, platform::KEY_READ, &k) != platform::ERROR_SUCCESS)
    return std::nullopt;
  std::vector<platform::BYTE> data(4096);
  platform::DWORD type = 0, size = static_cast<platform::DWORD>(data.size());
  const platform::LONG rc = platform::RegQueryValueEx(k, name, nullptr, &type, data.data(), &size);
  platform::RegCloseKey(k);
  if (rc != platform::ERROR_SUCCESS) return std::nullopt;
  return RegData{type, std::string(reinterpret_cast<const char*>(data.data()), size)};
}

// A text value up to its first zero byte.
inline std::optional<std::string> GetRegText(platform::HKEY root, const std::string& key, const char* name) {
  const std::optional<RegData> v = GetRegValue(root, key, name);
  if (!v) return std::nullopt;
  return v->bytes.substr(0, v->bytes.find('\0'));
}

// A REG_DWORD value.
inline std::optional<platform::DWORD> GetRegDword(platform::HKEY root, const std::string& key, const char* name) {
  const std::optional<RegData> v = GetRegValue(root, key, name);
  if (!v || v->bytes.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(v->bytes.data());
  return static_cast<platform::DWORD>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<platform::DWORD>(b[3]) << 24);
}

inline bool RegKeyExists(platform::HKEY root, const std::string& key) {
  platform::HKEY k = nullptr;
  if (platform::RegOpenKeyEx(root, key.c_str(), 0, platform::KEY_READ, &k) != platform::ERROR_SUCCESS) return false;
  platform::RegCloseKey(k);
  return true;
}

}  // namespace testutil
