#pragma once
// Version resources of module files (GetFileVersionInfoSizeA,
// GetFileVersionInfoA, VerQueryValueA). Our own programs carry the version
// they were built with; a codec module (a framework plugin's file) carries
// the plugin's version, its package (else its origin) as the company, and
// its description. Other files have no version resource.
//
// The block is one string table ("\StringFileInfo\0409FDE9\...", English,
// UTF-8) with "FileVersion", "ProductVersion", "FileDescription",
// "ProductName", "InternalName", "OriginalFilename" and, for plugins,
// "CompanyName" and "LegalCopyright" (the license); "\VarFileInfo\Translation"
// names that table, "\" gives a VS_FIXEDFILEINFO. Texts are zero-terminated;
// their length counts the terminator.
#include <cstdint>

#include "platform/wintypes.h"

namespace platform {

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// Size of the file's version resource; 0 when the file is missing
// (ERROR_FILE_NOT_FOUND) or has none (ERROR_RESOURCE_TYPE_NOT_FOUND).
// *handle (ignored, as on Windows) is set to 0.
DWORD GetFileVersionInfoSizeA(const char* filename, DWORD* handle);

// Copies the resource, cut to len bytes when it is larger (a cut block only
// answers for what it still holds). False, with the error, when there is none.
bool GetFileVersionInfoA(const char* filename, DWORD handle, DWORD len, void* data);

// Finds a value in a block that GetFileVersionInfoA filled (names compare
// without regard to case): *buffer points into the block, *len is its size
// (texts: bytes with the terminator). False when not found.
bool VerQueryValueA(const void* block, const char* subBlock, const void** buffer, uint32_t* len);

}  // namespace platform
