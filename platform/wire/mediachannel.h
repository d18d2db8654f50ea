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

Transfer SendMessage(int fd, const std::vector<uint8_t>& body, Clock::time_point deadline);
Transfer ReceiveMessage(int fd, std::vector<uint8_t>* body, Clock::time_point deadline);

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

}  // namespace platform::media
