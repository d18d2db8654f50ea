#pragma once
// The toolkit's own texts (its dialogs and standard buttons) in the language
// of the interface, from the Qt translations installed with it.
#include <string>

namespace ui {

// Installs Qt's translation catalogue of locale ("de", "pt_BR"), replacing
// the one installed before; "en", or a locale without a catalogue, leaves
// Qt's own English texts. True when a catalogue is installed.
bool UseQtTranslations(const std::string& locale);

}  // namespace ui
