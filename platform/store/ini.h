#pragma once
// Reader of Windows-style settings files ("[Section]", "key=value" lines).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Integer value of key in section of fileName, or defaultValue when the file,
// the section or the key is missing. A bare file name (no '/') is looked up in
// WindowsDirectory(). Section and key names compare without regard to case.
// The value is read as an optional sign and decimal digits ("0x" for hex);
// reading stops at the first other character and no digits give 0.
int GetPrivateProfileIntA(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName);

// One section of a settings file read at once, for callers that read many
// keys of it in a row; GetInt gives what GetPrivateProfileIntA would.
class ProfileSection {
 public:
  static ProfileSection Read(const std::string& section, const std::string& fileName);
  int GetInt(std::string_view key, int defaultValue) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace platform
