#include "platform/system/msgbox.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

// One line per message; a box that asks counts as answered with its default.
int StderrMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  std::string line = caption + ": " + text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
}

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler = StderrMessageBox;
  return handler;
}

}  // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return Handler()(text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHandler previous = std::move(Handler());
  Handler() = handler ? std::move(handler) : MessageBoxHandler(StderrMessageBox);
  return previous;
}

}  // namespace platform
