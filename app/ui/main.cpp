// Entry point of kelvidor.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto code = app::StartUp(args)) return *code;
  std::fprintf(stderr, "Kelvidor: no window can be shown by this build; run \"kelvidor PATH /e\" to export an analysis.\n");
  app::ShutDown();
  return 2;
}
