#pragma once
// The user's locale: the Windows locale identifier taken from the POSIX locale
// variables, and text comparison by the locale's collation.
#include <cstdint>
#include <locale>
#include <string_view>

namespace platform {

// en-US, given for "C", "POSIX" and every locale name we do not know.
constexpr uint32_t kLcidEnglishUS = 0x0409;

// Windows locale identifier for a POSIX locale name "language[_TERRITORY][.codeset][@modifier]"
// ("de_DE.UTF-8" gives 0x0407, "es_AR" 0x2C0A). A known language with a
// territory not in the table gives the language's default identifier ("de_IT"
// gives 0x0407).
uint32_t LcidForLocaleName(std::string_view name);

// The user's locale identifier: LcidForLocaleName of the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty; 0x0409 when none is.
uint32_t GetUserDefaultLCID();

// Compares two UTF-8 texts by the collation of the user's locale (LC_ALL,
// LC_COLLATE, LANG, as the C library chooses the collation; the "C" locale
// when the named one is not installed). Case-sensitive. -1, 0 or 1.
int CompareLocaleText(std::string_view a, std::string_view b);

// The locale whose collation CompareLocaleText uses now: taken once, it
// spares a sort of many texts looking the locale up for each comparison.
std::locale CollationLocale();

// The same comparison by the collation of loc.
int CompareLocaleText(std::string_view a, std::string_view b, const std::locale& loc);

}  // namespace platform
