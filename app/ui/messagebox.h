#pragma once
// Message boxes of the windowed program: platform::MessageBox shown with QMessageBox.
#include <string>

class QWidget;

namespace ui {

// While owner is set (a run's progress window), boxes are modal to it alone,
// so that the main window stays free to be closed. nullptr: the active window.
void SetMessageBoxOwner(QWidget* owner);

// Answers the box being shown, if any, with OK.
void DismissMessageBox();

// Shows a box owned by the active window; returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// Installs ShowMessageBox as the handler of platform::MessageBox.
void InstallMessageBoxHandler();

}  // namespace ui
