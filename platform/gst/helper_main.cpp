// kelvidor-media-helper: runs GStreamer for the program, which starts it and
// talks to it over the socket given as --socket-fd=N.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gst/gstlayer.h"
#include "platform/gst/helper.h"
#include "platform/sandbox/sandbox.h"

// In a sanitizer build: GLib and GStreamer keep allocations of their own
// (type system, registry, plugin state) until the process ends; they are
// not leaks of ours. Only this helper loads them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgstreamer-1.0.so\n";
}

// A confined helper starts no symbolizer program (none may be started, and
// none is left running unconfined beside it): its reports name modules and
// offsets, to be symbolised afterwards (ASAN_OPTIONS=symbolize=1 with
// KELVIDOR_NO_SANDBOX=1 symbolises at once). Leaks are checked when the
// helper confines itself (platform/sandbox/sandbox.h); a discovery process that the
// launcher started is filtered from its first instruction, and the check,
// which needs ptrace, cannot run in it at all.
extern "C" const char* __asan_default_options() {
  const bool filtered = syscall(SYS_prctl, PR_GET_SECCOMP, 0, 0, 0, 0) != 0;
  return filtered ? "symbolize=0:detect_leaks=0" : "symbolize=0";
}
// The leak check made when the helper confines itself lists no suppressions
// in use: they are GLib's and GStreamer's own (above), every time.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

// Files waiting to be discovered ahead of their turn each hold a descriptor:
// the soft limit goes up to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int fd = -1;
  bool discovery = false;  // a discovery process of the helper's
  bool warm = false;       // files are coming
  const char* selfTest = nullptr;  // --sandbox-self-test=FOLDER
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sandbox-self-test=", 20) == 0) selfTest = argv[i] + 20;
    if (std::strncmp(argv[i], "--socket-fd=", 12) == 0) fd = std::atoi(argv[i] + 12);
    if (std::strcmp(argv[i], "--warm") == 0) warm = true;
    // The program's interface language, for GStreamer's translated messages;
    // discovery processes inherit it through the environment.
    if (std::strncmp(argv[i], "--language=", 11) == 0 && argv[i][11]) setenv("LANGUAGE", argv[i] + 11, 1);
    if (std::strncmp(argv[i], "--discover-fd=", 14) == 0) {
      fd = std::atoi(argv[i] + 14);
      discovery = true;
    }
  }
  // gettext leaves messages untranslated in the "C" locale, whatever
  // LANGUAGE says: a session without a locale gets the neutral UTF-8 one.
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    const char* messages = std::setlocale(LC_MESSAGES, "");
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
      std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  if (selfTest) {
    // FOLDER/handed stands for the file of a request, opened before.
    const int handed = open((std::string(selfTest) + "/handed").c_str(), O_RDONLY | O_CLOEXEC);
    platform::sandbox::StartLauncher();
    platform::gst::Initialize(nullptr);
    platform::sandbox::Confine(platform::gst::PluginFilesNotLoaded());
    return platform::sandbox::SelfTest(selfTest, handed, stdout) == 0 ? 0 : 1;
  }
  if (fd < 0) {
    std::fprintf(stderr, "%s: started by Kelvidor only (--socket-fd=N)\n", argv[0]);
    return 2;
  }
  // Nothing else of the program's stays open here (its locks, its files).
  if (fd == 3) close_range(4, ~0u, 0);
  // End with the program (or the helper), even while stuck in a plugin.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
  // Confined once GStreamer has read its registry (it may rebuild it, with a
  // scanner program); discovery processes come from a launcher forked first.
  // The plugins not loaded yet stay readable; files come as descriptors.
  if (!discovery) platform::sandbox::StartLauncher();
  platform::gst::Initialize(nullptr);
  platform::sandbox::Confine(platform::gst::PluginFilesNotLoaded());
  const int rc = discovery ? platform::gst::ServeDiscoveries(fd) : platform::gst::ServeRequests(fd, warm);
  close(fd);
  return rc;
}
