#pragma once
// The types of registry values, with the numbers Windows gives them: the hive
// files name a type by its number (hex(N):), and callers pass it with the
// value's bytes.
#include "platform/win32/wintypes.h"

namespace platform {

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

}  // namespace platform
