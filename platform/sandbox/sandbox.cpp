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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, std::size_t size);
#endif

namespace platform::sandbox {
namespace {

// Landlock rights newer than the headers of the build machine.
constexpr uint64_t kFsRefer = 1ull << 13;     // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;  // ABI 3
constexpr uint64_t kNetBindTcp = 1ull << 0;   // ABI 4
constexpr uint64_t kNetConnectTcp = 1ull << 1;
constexpr uint64_t kScopeAbstractUnix = 1ull << 0;  // ABI 6
constexpr uint64_t kFsAbi1 = (1ull << 13) - 1;      // execute .. make symlink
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

// Every handled right is refused but reading (and, for the launcher,
// starting programs) anywhere; TCP has no rule, so binding and connecting are
// refused; abstract UNIX sockets of other domains are out of reach.
bool ApplyLandlock(int abi, bool mayExecute) {
  RulesetAttr attr{kFsAbi1, 0, 0};
  std::size_t size = sizeof attr.handledFs;
  if (abi >= 2) attr.handledFs |= kFsRefer;
  if (abi >= 3) attr.handledFs |= kFsTruncate;
  if (abi >= 4) {
    attr.handledNet = kNetBindTcp | kNetConnectTcp;
    size = offsetof(RulesetAttr, scoped);
  }
  if (abi >= 6) {
    attr.scoped = kScopeAbstractUnix;
    size = sizeof attr;
  }
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return false;
  bool ok = false;
  const int root = open("/", O_PATH | O_CLOEXEC);
  if (root >= 0) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = kFsRead | (mayExecute ? LANDLOCK_ACCESS_FS_EXECUTE : 0);
    rule.parent_fd = root;
    ok = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0 &&
         prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(root);
  }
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

// A seccomp filter as a list of instructions.
class Filter {
 public:
  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  static uint32_t Errno(int e) { return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(e) & SECCOMP_RET_DATA); }

  // The system call fails with e.
  void Refuse(long nr, int e) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    Return(Errno(e));
  }
  // The system call fails with EPERM when its argument arg (low 32 bits)
  // has a bit of mask (setAny) or differs from mask (!setAny).
  void RefuseByArgument(long nr, unsigned arg, uint32_t mask, bool setAny) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4));
    Load(static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * arg));
    if (setAny)
      code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
    else
      code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mask, 1, 0));
    Return(Errno(EPERM));
    Return(SECCOMP_RET_ALLOW);
  }

  // Goes on when the loaded value is value; otherwise the call fails.
  void RequireValue(uint32_t value) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
    Return(Errno(EPERM));
  }
  // The call fails when the loaded value is at least value.
  void RefuseFrom(uint32_t value) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, 0, 1));
    Return(Errno(EPERM));
  }

  bool Install() {
    sock_fprog prog{static_cast<unsigned short>(code_.size()), code_.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog) == 0;
  }

 private:
  std::vector<sock_filter> code_;
};

bool ApplySeccomp(bool mayExecute) {
  if (kArch == 0) return false;
  Filter f;
  // Calls through another architecture's entry (32-bit) are refused whole.
  f.Load(offsetof(seccomp_data, arch));
  f.RequireValue(kArch);
  f.Load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  f.RefuseFrom(0x40000000u);  // the x32 calls
#endif
  // No network: no socket at all; a socket pair only of the local kind.
  f.Refuse(SYS_socket, EACCES);
  f.RefuseByArgument(SYS_socketpair, 0, AF_UNIX, false);
  f.Refuse(SYS_io_uring_setup, EPERM);  // its requests would pass the filter
  if (!mayExecute) {
    f.Refuse(SYS_execve, EPERM);
    f.Refuse(SYS_execveat, EPERM);
  }
  // Nothing written, created, removed or renamed.
  for (const long nr : {
#ifdef SYS_creat
           static_cast<long>(SYS_creat), static_cast<long>(SYS_unlink), static_cast<long>(SYS_rename),
           static_cast<long>(SYS_mkdir), static_cast<long>(SYS_rmdir), static_cast<long>(SYS_link),
           static_cast<long>(SYS_symlink), static_cast<long>(SYS_mknod),
#endif
           static_cast<long>(SYS_unlinkat), static_cast<long>(SYS_renameat), static_cast<long>(SYS_renameat2),
           static_cast<long>(SYS_mkdirat), static_cast<long>(SYS_linkat), static_cast<long>(SYS_symlinkat),
           static_cast<long>(SYS_mknodat), static_cast<long>(SYS_truncate)})
    f.Refuse(nr, EPERM);
  f.Refuse(SYS_openat2, ENOSYS);  // its flags are out of the filter's sight: callers fall back to openat
  constexpr uint32_t kTmpFile = 020000000;  // O_TMPFILE without the O_DIRECTORY it includes
  constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | kTmpFile;
#ifdef SYS_open
  f.RefuseByArgument(SYS_open, 1, kWriting, true);
#endif
  f.RefuseByArgument(SYS_openat, 2, kWriting, true);
  f.Return(SECCOMP_RET_ALLOW);
  return f.Install();
}

// ---------------------------------------------------------------- launcher

// The launcher's end of its channel and its process, in the helper.
int g_launcher = -1;
pid_t g_launcherPid = 0;
std::mutex g_launchMutex;

// In the launcher: a discovery process as a child of the helper (the
// launcher's parent), with its end of a new socket pair as descriptor 3.
pid_t StartDiscovery(int* fd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0 || dup2(sv[1], 3) < 0) _exit(127);
    syscall(SYS_close_range, 4u, ~0u, 0u);
    char* argv[] = {const_cast<char*>(kDiscoveryProgram), const_cast<char*>(kDiscoveryArg), nullptr};
    execve(kDiscoveryProgram, argv, environ);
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

// The launcher's loop: one byte asks for a discovery process; the answer is
// its process id, with the helper's end of its socket attached.
[[noreturn]] void ServeLaunches(int channel) {
  for (;;) {
    char request = 0;
    const ssize_t n = recv(channel, &request, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);  // the helper has gone
    int fd = -1;
    const int32_t pid = StartDiscovery(&fd);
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

Status Apply(bool mayExecute) {
  Status status;
  if (EnvSet("KELVIDOR_NO_SANDBOX")) {
    status.disabled = true;
    return status;
  }
#ifdef KV_SANITIZED
  // The sanitizer's reports name functions through a symbolizer program that
  // it starts on first use: started now, while programs may still be started.
  char name[64];
  __sanitizer_symbolize_pc(reinterpret_cast<void*>(&EnvSet), "%f", name, sizeof name);
#endif
  const char* only = std::getenv("KELVIDOR_SANDBOX_ONLY");
  const std::string layer = only ? only : "";
  const int abi = layer == "seccomp" ? 0 : LandlockAbi();
  if (abi > 0 && ApplyLandlock(abi, mayExecute)) status.landlockAbi = abi;
  if (layer != "landlock") status.seccomp = ApplySeccomp(mayExecute);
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
  if (landlockAbi == 0) text += " (no Landlock)";
  if (!seccomp) text += " (no seccomp)";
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
    Report(Apply(true), "kelvidor-media-helper launcher");
    ServeLaunches(3);
  }
  close(sv[1]);
  g_launcher = sv[0];
  g_launcherPid = pid;
  media::SetConnectedSpawner(LaunchConnected);
  // At the helper's end the launcher ends too, and is not left to init.
  std::atexit([] {
    close(g_launcher);
    while (waitpid(g_launcherPid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  return true;
}

Status Confine() {
  const Status status = Apply(false);
  Report(status, "kelvidor-media-helper");
  return status;
}

int SelfTest(const std::string& folder, std::FILE* out) {
  int wrong = 0;
  auto check = [&](const char* what, bool allowed, bool shouldBe) {
    std::fprintf(out, "%s: %s\n", what, allowed ? "allowed" : "denied");
    if (allowed != shouldBe) ++wrong;
  };
  const std::string existing = folder + "/existing", fresh = folder + "/created";
  int fd = open(existing.c_str(), O_RDONLY | O_CLOEXEC);
  check("read a file", fd >= 0, true);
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
  for (const int family : {AF_INET, AF_INET6, AF_UNIX, AF_NETLINK}) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string what = "open a socket of family " + std::to_string(family);
    check(what.c_str(), fd >= 0, false);
    if (fd >= 0) close(fd);
  }
  int sv[2];
  const bool pair = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0;
  check("make a local socket pair", pair, true);
  if (pair) {
    close(sv[0]);
    close(sv[1]);
  }
  pid_t pid = 0;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  const bool started = posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0;
  int ws = 0;
  if (started) waitpid(pid, &ws, 0);
  check("start a program", started && WIFEXITED(ws) && WEXITSTATUS(ws) == 0, false);
  // A discovery process is this process's child, so that it can be waited for.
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
  return wrong;
}

}  // namespace platform::sandbox
