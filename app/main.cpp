// Entry point of kelvidor.
#include <cstdio>
#include <string>
#include <vector>

#include "app/jsonreport.h"
#include "app/program.h"
#ifdef KV_HAVE_WINDOWS
#include <dlfcn.h>

#include "platform/system/paths.h"
#endif

#ifndef KV_VERSION
#define KV_VERSION ""
#endif

#ifdef KV_HAVE_WINDOWS
namespace {

constexpr const char* kWindowsModule = "kelvidor-windows.so";

// Loads the windows' module (beside the program, as in the build tree, else
// in lib/kelvidor/modules/ of its prefix) and runs them.
int RunWindows(int argc, char** argv) {
  const std::string folder = platform::ExecutableFolder();
  std::string failure;
  for (const std::string& path : {folder + "/" + kWindowsModule,
                                  platform::FolderOf(folder) + "/lib/kelvidor/modules/" + kWindowsModule}) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      failure = dlerror();  // the last place tried says most
      continue;
    }
    using Run = int (*)(int, char**);
    if (const auto run = reinterpret_cast<Run>(dlsym(module, "kelvidor_run_windows"))) return run(argc, argv);
    failure = path + ": no entry point";
  }
  std::fprintf(stderr, "Kelvidor: the windows cannot be shown: %s\n", failure.c_str());
  return 2;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // What a Linux user types; every other argument keeps its meaning (a path
  // named "--help" or "-h" is still reachable as "./--help").
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "Usage: kelvidor [FILE|FOLDER]   open the window, with FILE or FOLDER analysed\n"
        "       kelvidor FILE|FOLDER /e  analyse without a window, export the list to the\n"
        "                                language's default file name in the current folder\n"
        "       kelvidor --json [--recursive] [--fast|--full] PATH...\n"
        "                                analyse files and folders without a window and print\n"
        "                                one JSON document of every file on standard output;\n"
        "                                exit code 0 all analysed, 1 some rejected, 2 usage error\n"
        "       kelvidor /u              remove the associations with media files and folders\n"
        "       kelvidor -h | --help | --version\n");
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("kelvidor %s\n", KV_VERSION);
    return 0;
  }
  // The JSON report touches no settings and shows no window.
  if (argc >= 2 && std::string(argv[1]) == "--json")
    return app::RunJsonReport(std::vector<std::string>(argv + 2, argv + argc), KV_VERSION);
#ifdef KV_HAVE_WINDOWS
  // "PATH /e" and "/u" alone end during start-up without a window; everything
  // else opens the windows.
  const bool headless = (argc >= 3 && std::string(argv[2]) == "/e") || (argc == 2 && std::string(argv[1]) == "/u");
  if (!headless) return RunWindows(argc, argv);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto code = app::StartUp(args)) return *code;
  std::fprintf(stderr, "Kelvidor: no window can be shown by this build; run \"kelvidor PATH /e\" to export an analysis.\n");
  app::ShutDown();
  return 2;
}
