// shimwarden: finishes a deferred installation of the player's plug-in shims.
// Started by the player's installer with arguments (retry mode), or without
// any at log-on (one attempt). Always exits with 0.
#include "shimwarden/installer.h"

int main(int argc, char**) {
  try {
    shimwarden::RunDeferredInstall(argc > 1);
  } catch (...) {
    // Out of memory: the exit code stays 0, the work stays for the next run.
  }
  return 0;
}
