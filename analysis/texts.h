#pragma once
// Process-wide interface texts and the reason of the last analysis failure.
#include <array>
#include <string>
#include <string_view>

namespace analysis {

constexpr int kLangSlots = 150;

// The numbered interface texts of the language file; an unfilled slot is empty.
extern std::array<std::string, kLangSlots> LangStrings;

// Reason of the last analysis failure; zero-terminated.
constexpr std::size_t kLastErrorTextSize = 1024;
extern char LastErrorText[kLastErrorTextSize];

// Copies text into LastErrorText (cut at a character boundary).
void SetLastErrorText(std::string_view text);

}  // namespace analysis
