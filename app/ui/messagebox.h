#pragma once
// Message boxes of the windowed program: platform::MessageBox shown with QMessageBox.
#include <string>

namespace ui {

// Shows a box owned by the active window; returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);

// Installs ShowMessageBox as the handler of platform::MessageBox.
void InstallMessageBoxHandler();

}  // namespace ui
