#include "app/ui/ui.h"

#include <QApplication>
#include <cstdio>

namespace ui {

int RunWindows(int argc, char** argv) {
  QApplication application(argc, argv);
  std::fprintf(stderr, "Kelvidor: the windows are not built yet.\n");
  return 2;
}

}  // namespace ui
