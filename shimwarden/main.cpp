// shimwarden: finishes a deferred installation of the player's plug-in shims.
// Started by the player's installer with arguments (retry mode), or without
// any at log-on (one attempt). Always exits with 0.
#include <cstdio>
#include <cstring>

#include "shimwarden/installer.h"

#ifndef KV_VERSION
#define KV_VERSION ""
#endif

int main(int argc, char** argv) {
  // What a Linux user types; every other argument keeps its meaning.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "Usage: shimwarden [ARGUMENT]\n"
        "Finishes a deferred installation of the player's plug-in shim files.\n"
        "With an argument it retries until the work is done; without one it makes\n"
        "one attempt (as at log-on). Every step goes to pvplugin.log.\n"
        "  --help     show this text\n"
        "  --version  show the version\n");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("shimwarden %s\n", KV_VERSION);
    return 0;
  }
  try {
    shimwarden::RunDeferredInstall(argc > 1);
  } catch (...) {
    // Out of memory: the exit code stays 0, the work stays for the next run.
  }
  return 0;
}
