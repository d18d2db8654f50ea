// Entry point of kelvidor.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#ifdef KV_HAVE_WINDOWS
#include "app/ui/ui.h"
#endif

int main(int argc, char** argv) {
#ifdef KV_HAVE_WINDOWS
  // "PATH /e" and "/u" alone end during start-up without a window; everything
  // else opens the windows.
  const bool headless = (argc >= 3 && std::string(argv[2]) == "/e") || (argc == 2 && std::string(argv[1]) == "/u");
  if (!headless) return ui::RunWindows(argc, argv);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto code = app::StartUp(args)) return *code;
  std::fprintf(stderr, "Kelvidor: no window can be shown by this build; run \"kelvidor PATH /e\" to export an analysis.\n");
  app::ShutDown();
  return 2;
}
