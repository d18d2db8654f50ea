#pragma once
// Language files: the numbered interface texts and the column captions.
#include <cstdint>
#include <string>

namespace app {

// Reads one language file into LangStrings and the ColumnDefs captions; only
// the slots the file fills change. False when the file cannot be opened.
bool ReadLanguageFile(const std::string& path);

// Reads "<programFolder>/lang/<langName>.txt", else "<programFolder>/lang/English.txt".
// 0 on success; -1 with "Error on opening language file" in LastErrorText.
int LoadLanguageTexts(const std::string& programFolder, const std::string& langName);

// The language name for a Windows locale identifier.
std::string LanguageForLocale(uint32_t lcid);

}  // namespace app
