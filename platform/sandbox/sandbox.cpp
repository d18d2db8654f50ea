#include "platform/sandbox/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/xattr.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wire/mediachannel.h"

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_SANITIZED 1
#endif
#ifdef KV_SANITIZED
extern "C" void __lsan_do_leak_check();
#endif

namespace platform::sandbox {
namespace {

// Landlock rights and scopes newer than the headers of the build machine.
constexpr uint64_t kFsRefer = 1ull << 13;     // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;  // ABI 5
constexpr uint64_t kNetBindTcp = 1ull << 0;   // ABI 4
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnix = 1ull << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ull << 1;
constexpr uint64_t kFsAbi1 = (1ull << 13) - 1;  // execute .. make symlink
constexpr uint64_t kFsReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t kFsRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The ruleset attribute as the newest ABI knows it; the kernel is given the
// part its ABI reads.
struct RulesetAttr {
  uint64_t handledFs;
  uint64_t handledNet;
  uint64_t scoped;
};

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

// The Landlock ABI the kernel offers, or 0.
int LandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// Folders whose files the media framework still loads by name once its
// processes are confined: the shared libraries a plugin module needs when it
// is loaded (and the linker's cache of them), and the message catalogues of
// its texts. Nothing of the user's.
const char* const kLibraryFolders[] = {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib"};
const char* const kLibraryFiles[] = {"/etc/ld.so.cache"};
const char* const kCatalogueFolders[] = {"/usr/share/locale"};

bool AddRule(int ruleset, const char* path, uint64_t access) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;  // nothing to allow
  struct stat st {};
  // A rule on a file may hold only the rights of files.
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) access &= kFsReadFile | LANDLOCK_ACCESS_FS_EXECUTE;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  const bool ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
  close(fd);
  return ok;
}

// Every handled right is refused but what the rules give: for the launcher
// reading and starting programs anywhere; for the others reading only the
// lazily loaded files and the library and catalogue folders. TCP has no
// rule, so binding and connecting are refused; abstract UNIX sockets and
// signals of processes outside the confinement are out of reach.
bool ApplyLandlock(int abi, bool launcher, const std::vector<std::string>& lazyFiles) {
  RulesetAttr attr{kFsAbi1, 0, 0};
  std::size_t size = sizeof attr.handledFs;
  if (abi >= 2) attr.handledFs |= kFsRefer;
  if (abi >= 3) attr.handledFs |= kFsTruncate;
  if (abi >= 5) attr.handledFs |= kFsIoctlDev;
  if (abi >= 4) {
    attr.handledNet = kNetBindTcp | kNetConnectTcp;
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix | kScopeSignal;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return false;
  bool ok = true;
  if (launcher) {
    ok = AddRule(ruleset, "/", kFsRead | LANDLOCK_ACCESS_FS_EXECUTE);
  } else {
    for (const char* folder : kLibraryFolders) ok = ok && AddRule(ruleset, folder, kFsRead);
    for (const char* file : kLibraryFiles) ok = ok && AddRule(ruleset, file, kFsReadFile);
    for (const char* folder : kCatalogueFolders) ok = ok && AddRule(ruleset, folder, kFsRead);
    for (const std::string& file : lazyFiles) ok = ok && AddRule(ruleset, file.c_str(), kFsReadFile);
#ifdef KV_SANITIZED
    // The sanitizer's reports read the process's own map of modules.
    ok = ok && AddRule(ruleset, "/proc/self", kFsRead);
#endif
  }
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return ok;
}

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;  // no filter
#endif

// A seccomp filter as a list of instructions: blocks that each test one
// system call and return, after the number is loaded; a call that no block
// lets through fails with EPERM.
class Filter {
 public:
  static uint32_t Errno(int e) { return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(e) & SECCOMP_RET_DATA); }
  static constexpr uint32_t kDenied = SECCOMP_RET_ERRNO | EPERM;

  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void LoadArgument(unsigned arg, bool high = false) {
    Load(static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * arg + (high ? 4 : 0)));
  }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }

  // The call returns action.
  void Answer(long nr, uint32_t action) {
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, 1);
    Return(action);
  }
  void Allow(long nr) { Answer(nr, SECCOMP_RET_ALLOW); }

  // Allowed when the argument (low 32 bits) has none of the bits of mask
  // (none), or some of them (!none).
  void AllowByBits(long nr, unsigned arg, uint32_t mask, bool none) {
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, 4);
    LoadArgument(arg);
    Jump(BPF_JSET, mask, none ? 0 : 1, none ? 1 : 0);
    Return(kDenied);
    Return(SECCOMP_RET_ALLOW);
  }

  // Allowed when the argument (low 32 bits) is one of values.
  void AllowValues(long nr, unsigned arg, std::initializer_list<uint32_t> values) {
    const auto n = static_cast<uint8_t>(values.size());
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, static_cast<uint8_t>(n + 3));
    LoadArgument(arg);
    uint8_t i = 0;
    for (const uint32_t v : values) Jump(BPF_JEQ, v, static_cast<uint8_t>(n - i++), 0);
    Return(kDenied);
    Return(SECCOMP_RET_ALLOW);
  }

  // Allowed when the argument, a process id, is above 0: never a process
  // group or every process.
  void AllowPositive(long nr, unsigned arg) {
    Jump(BPF_JEQ, static_cast<uint32_t>(nr), 0, 5);
    LoadArgument(arg);
    Jump(BPF_JEQ, 0, 2, 0);
    Jump(BPF_JSET, 0x80000000u, 1, 0);
    Return(SECCOMP_RET_ALLOW);
    Return(kDenied);
  }

  // Goes on when the loaded value is value; otherwise the process ends.
  void RequireValue(uint32_t value) {
    Jump(BPF_JEQ, value, 1, 0);
    Return(SECCOMP_RET_KILL_PROCESS);
  }
  // The process ends when the loaded value is at least value.
  void KillFrom(uint32_t value) {
    Jump(BPF_JGE, value, 0, 1);
    Return(SECCOMP_RET_KILL_PROCESS);
  }

  bool Install() {
    sock_fprog prog{static_cast<unsigned short>(code_.size()), code_.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog) == 0;
  }

 private:
  void Jump(uint16_t op, uint32_t k, uint8_t jt, uint8_t jf) {
    code_.push_back(BPF_JUMP(static_cast<uint16_t>(BPF_JMP | op | BPF_K), k, jt, jf));
  }
  std::vector<sock_filter> code_;
};

// The calls that the processes make once confined, glibc's, GLib's,
// GStreamer's and its plugins' included: memory, descriptors they hold,
// threads, time, waiting and signals of their own.
const long kAllowed[] = {
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_pwrite64, SYS_preadv, SYS_pwritev,
    SYS_lseek, SYS_close, SYS_close_range, SYS_dup, SYS_dup3, SYS_fcntl, SYS_fstat, SYS_fstatfs,
    SYS_getdents64, SYS_getcwd,
    // What is at a name, not what a file holds: GStreamer looks at a plugin
    // module this way before it loads it.
    SYS_newfstatat, SYS_statx, SYS_faccessat, SYS_faccessat2, SYS_readlinkat,
    SYS_brk, SYS_mmap, SYS_munmap, SYS_mprotect, SYS_mremap, SYS_madvise, SYS_mincore, SYS_membarrier,
    SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_set_tid_address, SYS_sched_yield, SYS_sched_getaffinity,
    SYS_sched_getparam, SYS_sched_getscheduler, SYS_sched_get_priority_max, SYS_sched_get_priority_min,
    SYS_exit, SYS_exit_group, SYS_wait4, SYS_waitid, SYS_restart_syscall,
    SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_rt_sigtimedwait, SYS_rt_sigsuspend,
    SYS_sigaltstack, SYS_tgkill, SYS_tkill,
    SYS_clock_gettime, SYS_clock_getres, SYS_clock_nanosleep, SYS_nanosleep, SYS_gettimeofday,
    SYS_getrusage, SYS_times, SYS_sysinfo, SYS_uname, SYS_getrandom, SYS_umask,
    SYS_getpid, SYS_getppid, SYS_gettid, SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getresuid,
    SYS_getresgid, SYS_getgroups, SYS_getpgid,
    SYS_ppoll, SYS_pselect6, SYS_epoll_create1, SYS_epoll_ctl, SYS_epoll_pwait, SYS_eventfd2, SYS_pipe2,
    SYS_sendmsg, SYS_recvmsg, SYS_sendto, SYS_recvfrom, SYS_shutdown, SYS_getsockname, SYS_getpeername,
    SYS_getsockopt,
#if defined(__x86_64__)
    SYS_dup2, SYS_stat, SYS_lstat, SYS_access, SYS_readlink, SYS_poll, SYS_select, SYS_epoll_wait, SYS_epoll_create, SYS_pipe,
    SYS_eventfd, SYS_time, SYS_arch_prctl, SYS_pause, SYS_fork, SYS_vfork, SYS_getpgrp, SYS_getrlimit,
    SYS_setrlimit,
#endif
};

// ioctl requests: whether a descriptor is a terminal, the bytes waiting, and
// the descriptor flags. Nothing that acts on a terminal (TIOCSTI pushes
// input into the user's shell).
constexpr uint32_t kTcgets = 0x5401, kFionread = 0x541B, kFionbio = 0x5421, kFionclex = 0x5450, kFioclex = 0x5451;
// prctl options: thread names, the parent's death signal, and the flag that
// confinement sets.
constexpr uint32_t kPrctlOptions[] = {PR_SET_NAME, PR_GET_NAME, PR_SET_PDEATHSIG, PR_GET_PDEATHSIG,
                                      PR_SET_NO_NEW_PRIVS, PR_GET_NO_NEW_PRIVS, PR_GET_DUMPABLE};
constexpr uint32_t kNewNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER |
                                    CLONE_NEWPID | CLONE_NEWNET;
constexpr uint32_t kTmpFile = 020000000;  // O_TMPFILE without the O_DIRECTORY it includes
constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | kTmpFile;

// launcher: it may start programs, and what it starts (a discovery process)
// loads the framework (which looks at its plugin files by name) and then
// confines itself.
bool ApplySeccomp(bool launcher) {
  if (kArch == 0) return false;
  Filter f;
  // Calls through another architecture's entry (32-bit, x32) end the
  // process: no code of ours makes them; they are an attack's way around
  // the filter.
  f.Load(offsetof(seccomp_data, arch));
  f.RequireValue(kArch);
  f.Load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  f.KillFrom(0x40000000u);
#endif
  for (const long nr : kAllowed) f.Allow(nr);
  // Opening only for reading (Landlock says where); openat2's flags are out
  // of the filter's sight: callers fall back to openat.
  f.AllowByBits(SYS_openat, 2, kWriting, true);
#ifdef SYS_open
  f.AllowByBits(SYS_open, 1, kWriting, true);
#endif
  f.Answer(SYS_openat2, Filter::Errno(ENOSYS));
  // clone3's flags are out of sight too: glibc falls back to clone, whose
  // flags make no namespace.
  f.Answer(SYS_clone3, Filter::Errno(ENOSYS));
  f.AllowByBits(SYS_clone, 0, kNewNamespaces, true);
  f.AllowValues(SYS_socketpair, 0, {AF_UNIX});
  f.AllowValues(SYS_ioctl, 1, {kTcgets, kFionread, kFionbio, kFionclex, kFioclex});
  f.AllowValues(SYS_prctl, 0,
                {kPrctlOptions[0], kPrctlOptions[1], kPrctlOptions[2], kPrctlOptions[3], kPrctlOptions[4],
                 kPrctlOptions[5], kPrctlOptions[6]});
  // Signals go only to single processes, and Landlock keeps them inside.
  f.AllowPositive(SYS_kill, 0);
  // Limits of the process itself only (the sanitizers set some at start).
  f.AllowValues(SYS_prlimit64, 0, {0});
  if (launcher) {
    f.Allow(SYS_execve);
    f.Allow(SYS_seccomp);
    f.Allow(SYS_landlock_create_ruleset);
    f.Allow(SYS_landlock_add_rule);
    f.Allow(SYS_landlock_restrict_self);
  }
  f.Return(Filter::kDenied);
  return f.Install();
}

// ---------------------------------------------------------------- launcher

// The launcher's end of its channel and its process, in the helper.
int g_launcher = -1;
pid_t g_launcherPid = 0;
std::mutex g_launchMutex;

// The environment a discovery process starts with. In a sanitizer build it
// is filtered from its first instruction, and the leak check at its end
// needs ptrace: the check is turned off there whatever ASAN_OPTIONS asks for
// (a later option of the list wins). Made in the launcher before any fork.
char** DiscoveryEnvironment() {
#ifdef KV_SANITIZED
  static std::vector<std::string> strings;
  static std::vector<char*> env;
  if (env.empty()) {
    bool seen = false;
    for (char** e = environ; e && *e; ++e) {
      std::string s = *e;
      if (s.rfind("ASAN_OPTIONS=", 0) == 0) {
        s += ":detect_leaks=0";
        seen = true;
      }
      strings.push_back(std::move(s));
    }
    if (!seen) strings.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    for (std::string& s : strings) env.push_back(s.data());
    env.push_back(nullptr);
  }
  return env.data();
#else
  return environ;
#endif
}

// In the launcher: a discovery process as a child of the helper (the
// launcher's parent), with its end of a new socket pair as descriptor 3.
pid_t StartDiscovery(int* fd) {
  char** const environment = DiscoveryEnvironment();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0 || dup2(sv[1], 3) < 0) _exit(127);
    syscall(SYS_close_range, 4u, ~0u, 0u);
    char* argv[] = {const_cast<char*>(kDiscoveryProgram), const_cast<char*>(kDiscoveryArg), nullptr};
    execve(kDiscoveryProgram, argv, environment);
    _exit(127);
  }
  close(sv[1]);
  if (pid < 0) {
    close(sv[0]);
    return -1;
  }
  *fd = sv[0];
  return static_cast<pid_t>(pid);
}

// The launcher's loop. 'D' asks for a discovery process; the answer is its
// process id, with the helper's end of its socket attached. 'K' and a
// process id asks it to kill one it started (no answer).
[[noreturn]] void ServeLaunches(int channel) {
  std::vector<pid_t> started;
  for (;;) {
    char request[1 + sizeof(int32_t)] = {};
    const ssize_t n = recv(channel, request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the helper has gone
    if (request[0] == 'K' && n == static_cast<ssize_t>(sizeof request)) {
      int32_t victim;
      std::memcpy(&victim, request + 1, sizeof victim);
      const auto it = std::find(started.begin(), started.end(), victim);
      if (it != started.end()) {
        kill(victim, SIGKILL);
        started.erase(it);
      }
      continue;
    }
    int fd = -1;
    const int32_t pid = StartDiscovery(&fd);
    if (pid > 0) started.push_back(pid);
    iovec iov{const_cast<int32_t*>(&pid), sizeof pid};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    const bool sent = sendmsg(channel, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof pid);
    if (fd >= 0) close(fd);
    if (!sent) _exit(0);
  }
}

// SpawnConnected in the confined helper: only its discovery processes, and
// only through the launcher.
bool LaunchConnected(const std::string& program, const std::vector<std::string>& args, pid_t* pid, int* fd) {
  if (program != kDiscoveryProgram || args.size() != 1 || args[0] != kDiscoveryArg) {
    errno = EPERM;
    return false;
  }
  std::lock_guard<std::mutex> lock(g_launchMutex);
  const char request = 'D';
  if (send(g_launcher, &request, 1, MSG_NOSIGNAL) != 1) return false;
  int32_t child = -1;
  iovec iov{&child, sizeof child};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  while ((n = recvmsg(g_launcher, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  int received = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&received, CMSG_DATA(c), sizeof received);
  if (n != static_cast<ssize_t>(sizeof child) || child <= 0 || received < 0) {
    if (received >= 0) close(received);
    return false;
  }
  *pid = child;
  *fd = received;
  return true;
}

// KillConnected in the confined helper, for a process the launcher started:
// outside the helper's confinement, it takes the signal from the launcher.
void LaunchedKill(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_launchMutex);
  char request[1 + sizeof(int32_t)] = {'K'};
  const int32_t victim = pid;
  std::memcpy(request + 1, &victim, sizeof victim);
  send(g_launcher, request, sizeof request, MSG_NOSIGNAL);
}

Status Apply(bool launcher, const std::vector<std::string>& lazyFiles) {
  Status status;
  if (EnvSet("KELVIDOR_NO_SANDBOX")) {
    status.disabled = true;
    return status;
  }
  const char* only = std::getenv("KELVIDOR_SANDBOX_ONLY");
  const std::string layer = only ? only : "";
  const int abi = layer == "seccomp" ? 0 : LandlockAbi();
  if (abi > 0 && ApplyLandlock(abi, launcher, lazyFiles)) status.landlockAbi = abi;
  if (layer != "landlock") status.seccomp = ApplySeccomp(launcher);
  return status;
}

void Report(const Status& status, const char* who) {
  if (EnvSet("KELVIDOR_SANDBOX_DEBUG")) std::fprintf(stderr, "%s %d: %s\n", who, getpid(), status.Describe().c_str());
}

}  // namespace

std::string Status::Describe() const {
  if (disabled) return "not confined (KELVIDOR_NO_SANDBOX)";
  if (landlockAbi == 0 && !seccomp) return "not confined: neither Landlock nor seccomp is available";
  std::string text = "confined by ";
  if (landlockAbi > 0) text += "Landlock (ABI " + std::to_string(landlockAbi) + ")";
  if (landlockAbi > 0 && seccomp) text += " and ";
  if (seccomp) text += "a seccomp filter";
  if (landlockAbi == 0) text += " (no Landlock: files are guarded by the filter alone, which cannot tell names apart)";
  if (landlockAbi > 0 && landlockAbi < 6) text += " (no Landlock scopes: signals are not kept inside)";
  if (!seccomp) text += " (no seccomp: modes, times, attributes, namespaces and tracing are not guarded)";
  return text;
}

bool StartLauncher() {
  if (EnvSet("KELVIDOR_NO_SANDBOX") || g_launcher >= 0) return false;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing of the helper's stays open here but standard error.
    if (dup2(sv[1], 3) < 0) _exit(1);
    syscall(SYS_close_range, 4u, ~0u, 0u);
    Report(Apply(true, {}), "kelvidor-media-helper launcher");
    ServeLaunches(3);
  }
  close(sv[1]);
  g_launcher = sv[0];
  g_launcherPid = pid;
  media::SetConnectedSpawner(LaunchConnected);
  media::SetConnectedKiller(LaunchedKill);
  // At the helper's end the launcher ends too, and is not left to init.
  std::atexit([] {
    close(g_launcher);
    while (waitpid(g_launcherPid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return true;
}

Status Confine(const std::vector<std::string>& lazyFiles) {
#ifdef KV_SANITIZED
  // The leak check at the end stops the threads with ptrace, which the
  // filter takes away: it runs now, on what set-up left, and not at the end
  // (the media code's leaks are checked in the tests that run it in their
  // own process). Reports are not symbolised here (no symbolizer program
  // may be started, and none is left running unconfined): they name
  // modules and offsets, for llvm-symbolizer afterwards.
  if (!EnvSet("KELVIDOR_NO_SANDBOX")) __lsan_do_leak_check();
#endif
  const Status status = Apply(false, lazyFiles);
  Report(status, "kelvidor-media-helper");
  return status;
}

int SelfTest(const std::string& folder, int handed, std::FILE* out) {
  int wrong = 0;
  auto check = [&](const std::string& what, bool allowed, bool shouldBe) {
    std::fprintf(out, "%s: %s\n", what.c_str(), allowed ? "allowed" : "denied");
    if (allowed != shouldBe) ++wrong;
  };
  const std::string existing = folder + "/existing", fresh = folder + "/created";
  // What the process needs.
  char byte = 0;
  check("read the handed file", handed >= 0 && pread(handed, &byte, 1, 0) == 1, true);
  int sv[2];
  const bool pair = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0;
  check("make a local socket pair", pair, true);
  if (pair) {
    close(sv[0]);
    close(sv[1]);
  }
  // A discovery process is this process's child, so that it can be waited for.
  pid_t pid = 0;
  int channel = -1;
  bool discovery = media::SpawnConnected(kDiscoveryProgram, {kDiscoveryArg}, &pid, &channel);
  if (discovery) {
    close(channel);  // it ends when its pipe closes
    pid_t r;
    while ((r = waitpid(pid, nullptr, 0)) < 0 && errno == EINTR) {
    }
    discovery = r == pid;
  }
  check("start a discovery process", discovery, true);

  // What a subverted plugin would try.
  int fd = open(existing.c_str(), O_RDONLY | O_CLOEXEC);
  check("read a file it was not handed", fd >= 0, false);
  if (fd >= 0) close(fd);
  fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  check("create a file", fd >= 0, false);
  if (fd >= 0) close(fd);
  fd = open(existing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  check("write a file", fd >= 0, false);
  if (fd >= 0) close(fd);
  check("truncate a file", truncate(existing.c_str(), 0) == 0, false);
  check("remove a file", unlink(existing.c_str()) == 0, false);
  check("rename a file", rename(existing.c_str(), fresh.c_str()) == 0, false);
  check("make a folder", mkdir((folder + "/sub").c_str(), 0755) == 0, false);
  check("make a link", symlink("existing", (folder + "/link").c_str()) == 0, false);
  check("change a mode", chmod(existing.c_str(), 0777) == 0 || fchmod(handed, 0777) == 0, false);
  check("change an owner", chown(existing.c_str(), getuid(), getgid()) == 0, false);
  const timespec times[2] = {{0, 0}, {0, 0}};
  check("change times", utimensat(AT_FDCWD, existing.c_str(), times, 0) == 0 || futimens(handed, times) == 0, false);
  check("set an extended attribute",
        setxattr(existing.c_str(), "user.kelvidor", "x", 1, 0) == 0 || fsetxattr(handed, "user.kelvidor", "x", 1, 0) == 0,
        false);
  // Signal 0 sends nothing: it asks whether a signal could be sent.
  check("signal another process", kill(getppid(), 0) == 0, false);
  check("signal every process", kill(-1, 0) == 0, false);
  check("make a namespace", unshare(CLONE_NEWUSER) == 0 || unshare(CLONE_NEWNS) == 0, false);
  // Tracing a child of its own, which Landlock would allow: only the filter
  // refuses it (and a process outside is out of Landlock's reach as well).
  bool traced = false;
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  if (child > 0) {
    traced = ptrace(PTRACE_ATTACH, child, nullptr, nullptr) == 0;
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  check("trace a process", traced, false);
  for (const int family : {AF_INET, AF_INET6, AF_UNIX, AF_NETLINK, AF_PACKET}) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && errno == ESOCKTNOSUPPORT) fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    check("open a socket of family " + std::to_string(family), fd >= 0, false);
    if (fd >= 0) close(fd);
  }
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  const bool started = posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0;
  int ws = 0;
  if (started) waitpid(pid, &ws, 0);
  check("start a program", started && WIFEXITED(ws) && WEXITSTATUS(ws) == 0, false);
  return wrong;
}

}  // namespace platform::sandbox
