#pragma once
// Confinement of the media layer's processes, which parse untrusted files
// with third-party code: once confined, a process may read files but not
// write, create or delete any, open no network socket and start no program.
// Landlock (file system, and TCP where the kernel's Landlock has it) and a
// seccomp filter (sockets, program starts, opening for writing, creating,
// removing and renaming) are each used where the kernel has them; where
// neither is, the process runs as before.
//
// The media helper starts discovery processes while it works: before it
// starts any thread it forks a launcher of its own (StartLauncher), a small
// process that starts them for it, always the helper's own executable in its
// discovery mode, as children of the helper. The launcher is confined like the
// rest except that it may start that one program.
//
// Environment: KELVIDOR_SANDBOX_DEBUG=1 says on standard error, once per
// process, what confines it (or that nothing can); KELVIDOR_NO_SANDBOX=1
// leaves the processes unconfined and KELVIDOR_SANDBOX_ONLY=landlock or
// =seccomp uses one of the two (for comparison and diagnosis).
#include <cstdio>
#include <string>

namespace platform::sandbox {

// A discovery process: the helper's own executable, serving the socket it
// has as descriptor 3. The launcher starts nothing else.
inline constexpr const char* kDiscoveryProgram = "/proc/self/exe";
inline constexpr const char* kDiscoveryArg = "--discover-fd=3";

// What confines a process.
struct Status {
  int landlockAbi = 0;  // 0: no Landlock
  bool seccomp = false;
  bool disabled = false;  // KELVIDOR_NO_SANDBOX
  std::string Describe() const;
};

// Forks the launcher of discovery processes and makes SpawnConnected
// (platform/wire/mediachannel.h) ask it. Call while the process has one thread.
// False (processes then start as before) when confinement is off or the
// launcher cannot be made.
bool StartLauncher();

// Confines the calling process and everything it starts from now on. Call
// once the media framework has loaded its registry, while the process still
// has one thread (Landlock confines the calling thread and what it starts).
Status Confine();

// Test support: tries what a confined process may not do (creating, writing,
// truncating, removing and renaming files in folder, making a folder and a
// link, opening network sockets, starting a program) and what it may (reading
// a file, starting a discovery process through the launcher). One line per
// attempt on out, "allowed" or "denied"; the number of attempts whose outcome
// is not the confined one.
int SelfTest(const std::string& folder, std::FILE* out);

}  // namespace platform::sandbox
