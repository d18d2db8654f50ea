#pragma once
// A hive's file as text: the regedit export format that people and installers
// read and write.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Kelvidor]
//   @="default value"
//   "szLang"="English"
//   "ChFastScan"=dword:00000001
//   "Widths"=hex:48,00,00,00,64,00,00,00
//
// Key lines carry the full path from the hive's name. Texts are quoted with
// \\ and \" as escapes, REG_DWORD is dword: with eight hex digits, REG_BINARY
// hex:, other types hex(N): with the type number; the texts of REG_EXPAND_SZ
// and REG_MULTI_SZ (and of a REG_SZ that quotes cannot give back) are UTF-16LE
// in hex(N):, as regedit writes them. Long hex lists go on in the next line
// after ",\" (a line end). Files are read in UTF-8 or UTF-16 (with a
// byte-order mark), with LF or CR LF line ends, and as REGEDIT4 (whose hex
// texts are bytes as they are); they are written in UTF-8 with LF line ends.
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/hivetree.h"

namespace platform::hive {

// Parses a hive file's bytes into root, an empty tree. hiveName is the name
// every key line starts with ("HKEY_LOCAL_MACHINE"); fileName is shown in the
// fault. False with *error set ("<fileName>, line 7: a dword that is not 1 to
// 8 hex digits") when the file is damaged: not in the format, cut short (its
// last line has no line end), or holding what a tree cannot keep exactly
// (keys nested deeper than kMaxKeyDepth, UTF-16 surrogates without a partner).
bool ParseHive(const std::vector<BYTE>& bytes, std::string_view hiveName, const std::string& fileName, Node* root,
               std::string* error);

// The file's text for a tree, which ParseHive reads back as the same tree: a
// text that a quoted string cannot give back exactly (line breaks, no single
// terminator, bytes that are not UTF-8) is written as hex(1):.
std::string SerialiseHive(std::string_view hiveName, const Node& root);

}  // namespace platform::hive
