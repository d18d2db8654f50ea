#pragma once
// Language files: the numbered interface texts and the column captions.
#include <cstdint>
#include <string>

namespace app {

// Reads one language file into LangStrings and the ColumnDefs captions; only
// the slots the file fills change. False when the file cannot be opened or is
// not a regular file (then nothing changes).
bool ReadLanguageFile(const std::string& path);

// Reads "<programFolder>/lang/<langName>.txt", else "<programFolder>/lang/English.txt".
// A name with a folder part ('/' or "..") is not looked up: English.txt is read.
// 0 on success; -1 with "Error on opening language file" in LastErrorText.
int LoadLanguageTexts(const std::string& programFolder, const std::string& langName);

// The name of the language file last read ("English" when the chosen one was
// missing); empty before the first.
const std::string& LoadedLanguageName();

// The language name (UTF-8) for a Windows locale identifier.
std::string LanguageForLocale(uint32_t lcid);

// The locale ("de", "pt_BR") of a language name that LanguageForLocale
// gives; "en" for English and names it does not give.
std::string LocaleOfLanguage(const std::string& langName);

}  // namespace app
