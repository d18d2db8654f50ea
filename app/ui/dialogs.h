#pragma once
// The options and about dialogs, as the main window sees them.
class QWidget;

namespace ui {

// What the dialogs need of the main window.
class MainWindowSide {
 public:
  virtual ~MainWindowSide() = default;
  // Captions (and with setWidths the default widths) of the file list's columns.
  virtual void RefreshColumnHeaders(bool setWidths) = 0;
  // Rebuilds the cells of every row for the current column ids.
  virtual void RebuildFileList() = 0;
  // The main window, owner of the dialogs.
  virtual QWidget* Window() = 0;
};

// Creates the options dialog, then the about dialog (start-up, after the main
// window); the options dialog's construction runs the language change once.
void CreateDialogs(MainWindowSide* main);
// OptionsBtnClick and AboutBtnClick of the main window.
void ShowOptionsDialog();
void ShowAboutDialog();
// Destroys both at the end of the run.
void DestroyDialogs();

}  // namespace ui
