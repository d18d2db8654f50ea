// The options and about dialogs of the main window.
#include "app/ui/dialogs.h"

#include <QPointer>
#include <QWidget>

#include "app/ui/aboutform.h"
#include "app/ui/optionsform.h"

namespace ui {

namespace {

MainWindowSide* g_main = nullptr;
// Children of the main window: gone with it if it goes first.
QPointer<TOptionsForm> g_options;
QPointer<TAboutForm> g_about;

}  // namespace

void CreateDialogs(MainWindowSide* main) {
  g_main = main;
  QWidget* owner = main ? main->Window() : nullptr;
  g_options = new TOptionsForm(main, owner);
  g_about = new TAboutForm(owner);
}

void ShowOptionsDialog() {
  TOptionsForm* form = g_options.data();
  if (!form) return;
  // OptionsBtnClick: placed over the main window, shown modally, then the
  // list is refilled for the column ids.
  if (QWidget* window = g_main ? g_main->Window() : nullptr) form->move(window->x() + 45, window->y() + 120);
  form->SelectColumnChoices();
  form->exec();
  if (g_main) g_main->RebuildFileList();
}

void ShowAboutDialog() {
  TAboutForm* form = g_about.data();
  if (!form) return;
  form->ApplyAboutTexts();
  form->exec();
}

void DestroyDialogs() {
  delete g_options.data();
  delete g_about.data();
  g_main = nullptr;
}

}  // namespace ui
