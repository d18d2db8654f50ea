// The windows as a module of their own (kelvidor-windows.so), which the
// program loads only when it shows them: a run without a window ("PATH /e",
// "/u") then loads none of Qt's libraries, whose loading would cost it more
// than the analysis of a small folder.
#include "app/ui/ui.h"

extern "C" __attribute__((visibility("default"))) int kelvidor_run_windows(int argc, char** argv) {
  return ui::RunWindows(argc, argv);
}
