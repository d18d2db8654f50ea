#pragma once
// How the messages of platform/wire/mediawire.h travel: over a connected socket,
// each a 32-bit little-endian length and that many bytes; and how a process
// is started with its end of such a socket as descriptor 3.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

using Clock = std::chrono::steady_clock;
// A deadline that never passes.
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

enum class Transfer {
  Done,
  TimedOut,  // the deadline passed first
  Closed,    // the other end has gone (or the socket failed)
  Refused,   // a length above kMaxMessage arrived
};

// An open descriptor, closed with its owner (-1: none).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Most descriptors one message carries (the kernel takes 253).
constexpr std::size_t kMaxFilesPerMessage = 250;

// files: open descriptors that travel with the message (SCM_RIGHTS), at most
// kMaxFilesPerMessage; they stay open here too.
Transfer SendMessage(int fd, const std::vector<uint8_t>& body, Clock::time_point deadline,
                     const std::vector<int>& files = {});
// files: the descriptors that came with the message, in the order they were
// sent, close-on-exec. Without files, any that came are closed.
Transfer ReceiveMessage(int fd, std::vector<uint8_t>* body, Clock::time_point deadline,
                        std::vector<UniqueFd>* files = nullptr);

// Starts program with the arguments, its end of a new socket pair as
// descriptor 3, standard input from /dev/null and its standard output sent
// where its standard error goes. False when it cannot be started; otherwise
// *pid and *fd (this process's end, close-on-exec).
bool SpawnConnected(const std::string& program, const std::vector<std::string>& args, pid_t* pid, int* fd);

// The same for a copy of this process made by fork, which runs serve on its
// end (descriptor 3, every other one above 2 closed) and ends with serve's
// result; it is killed when this thread ends. Only for a process that has
// started no thread yet.
bool ForkConnected(int (*serve)(int fd), pid_t* pid, int* fd);

// A confined process cannot start programs itself: its launcher does it for
// SpawnConnected once set here (platform/sandbox/sandbox.h).
using ConnectedSpawner = bool (*)(const std::string& program, const std::vector<std::string>& args, pid_t* pid,
                                  int* fd);
void SetConnectedSpawner(ConnectedSpawner spawner);

// Kills a process that SpawnConnected or ForkConnected started (SIGKILL).
// A confined process may signal only the processes of its own confinement:
// the launcher kills those it started (platform/sandbox/sandbox.h) once set here.
void KillConnected(pid_t pid);
using ConnectedKiller = void (*)(pid_t pid);
void SetConnectedKiller(ConnectedKiller killer);

}  // namespace platform::media
