// Placeholders until the options and about dialogs exist.
#include "app/ui/dialogs.h"

namespace ui {

void CreateDialogs(MainWindowSide*) {}
void ShowOptionsDialog() {}
void ShowAboutDialog() {}
void DestroyDialogs() {}

}  // namespace ui
