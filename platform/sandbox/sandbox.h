#pragma once
// Confinement of the media layer's processes, which parse untrusted files
// with third-party code. Deny by default: once confined, a process reads the
// files it was handed as open descriptors (platform/media/mediahost.h) and may open
// by name only what the media framework still loads lazily (its plugin
// modules, the shared libraries and message catalogues they load); it may
// write, create, remove or rename no file, change no mode, owner, time or
// extended attribute, signal no process outside its confinement, make no
// namespace, trace no process, open no socket but a local socket pair, and
// start no program. Landlock (file system; TCP, signal and abstract-socket
// scopes where the kernel's Landlock has them) and a seccomp filter (an
// allow-list of the system calls these processes make: every other call
// fails with EPERM; calls through another architecture's entry, which no
// code of ours makes, end the process) are each used where the kernel has
// them; where neither is, the process runs as before.
//
// The media helper starts discovery processes while it works: before it
// starts any thread it forks a launcher of its own (StartLauncher), a small
// process that starts them for it, always the helper's own executable in its
// discovery mode, as children of the helper, and kills them for it (the
// helper may not signal a process outside its own confinement). The launcher
// runs no plugin code: it may read files (a new discovery process loads the
// framework) and start that one program, and is otherwise confined as the
// rest.
//
// Environment: KELVIDOR_SANDBOX_DEBUG=1 says on standard error, once per
// process, what confines it (or that nothing can); KELVIDOR_NO_SANDBOX=1
// leaves the processes unconfined and KELVIDOR_SANDBOX_ONLY=landlock or
// =seccomp uses one of the two (for comparison and diagnosis).
#include <cstdio>
#include <string>
#include <vector>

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

// Forks the launcher of discovery processes and makes SpawnConnected and
// KillConnected (platform/wire/mediachannel.h) ask it. Call while the process has
// one thread. False (processes then start as before) when confinement is off
// or the launcher cannot be made.
bool StartLauncher();

// Confines the calling process and everything it starts from now on. Call
// once the media framework has loaded its registry and what it uses, while
// the process still has one thread. lazyFiles: the files the framework may
// still load by name (its plugin modules not loaded yet), readable after;
// the folders of shared libraries and message catalogues are too.
Status Confine(const std::vector<std::string>& lazyFiles);

// Test support, in a confined process: tries what a subverted plugin would
// try (reading a file it was not handed, in folder, by name; creating,
// writing, truncating, removing and renaming files there; changing a mode,
// times, an extended attribute; signalling another process; making a
// namespace; tracing a process; opening sockets; starting a program) and
// what the process needs (reading handed, a descriptor of a file opened
// before confinement; a local socket pair; a discovery process through the
// launcher). One line per attempt on out, "ATTEMPT: allowed" or "ATTEMPT:
// denied"; the number of attempts whose outcome is not the confined one.
int SelfTest(const std::string& folder, int handed, std::FILE* out);

}  // namespace platform::sandbox
