#pragma once
// Message boxes. The program installs a handler that shows a window; without
// one (a headless run) the text goes to standard error and the answer is the
// default button.
#include <functional>
#include <string>

namespace platform {

enum MessageBoxFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};

enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Shows text with caption; returns the button pressed.
int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MB_OK);

// Replaces the handler; an empty handler restores the standard-error one.
// Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform
