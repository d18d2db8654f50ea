#include "texts/texts.h"

#include "platform/system/textfield.h"

namespace texts {

std::array<std::string, kLangSlots> LangStrings;
char LastErrorText[kLastErrorTextSize] = {};

void SetLastErrorText(std::string_view text) { platform::SetText(LastErrorText, text); }

}  // namespace texts
