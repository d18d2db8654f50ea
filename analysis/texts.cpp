#include "analysis/texts.h"

#include "platform/textfield.h"

namespace analysis {

std::array<std::string, kLangSlots> LangStrings;
char LastErrorText[kLastErrorTextSize] = {};

void SetLastErrorText(std::string_view text) { platform::SetText(LastErrorText, text); }

}  // namespace analysis
