#pragma once
// Class identifiers: their registry text form ("{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", StringFromCLSID and CLSIDFromString), and the stable
// identifiers of the framework's elements, derived from their names.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
  }
};

constexpr GUID GUID_NULL{};

using CLSID = GUID;

// The registry form: 38 characters, braces included, hexadecimal digits in
// upper case.
std::string StringFromCLSID(const CLSID& clsid);

// Reads the registry form (digits in either case); nothing for anything else.
std::optional<CLSID> CLSIDFromString(std::string_view text);

// The name-based identifier (RFC 4122 version 5, SHA-1) of a text in a
// namespace: the same text always gives the same identifier.
CLSID NameBasedClsid(const CLSID& nameSpace, std::string_view name);

// The class identifier of a framework element, from its factory name
// ("avdec_mpeg4"), in the namespace of this layer's registrations.
CLSID ElementClassId(std::string_view elementName);

}  // namespace platform
