#pragma once
// Reader of Windows-style settings files ("[Section]", "key=value" lines).
#include <string>

namespace platform {

// Integer value of key in section of fileName, or defaultValue when the file,
// the section or the key is missing. A bare file name (no '/') is looked up in
// WindowsDirectory(). Section and key names compare without regard to case.
// The value is read as an optional sign and decimal digits ("0x" for hex);
// reading stops at the first other character and no digits give 0.
int GetPrivateProfileIntA(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName);

}  // namespace platform
