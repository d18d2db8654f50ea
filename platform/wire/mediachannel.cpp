/*
 * Carries length-prefixed messages, with open descriptors if wanted, over a stream socket within a
 * deadline, and starts processes that find their end of such a socket as descriptor 3. SendMessage
 * and ReceiveMessage both go through Move, which alternates between waiting in poll and one
 * non-blocking transfer until all bytes are through. SpawnConnected and KillConnected use the
 * callbacks stored by the two setters, which take no lock.
 */
#include "platform/wire/mediachannel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/wire/mediawire.h"

extern char** environ;

namespace platform::media {
namespace {

// Waits until fd is ready for events; false when the deadline passed first.
// A failed poll counts as ready: the call that follows says what is wrong.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  // The time left is computed anew each round, so interrupted polls do not lengthen the wait.
  for (;;) {
    int timeout = -1;
    if (deadline != kNoDeadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      // The cast to milliseconds rounds down, so one is added: with 2.7 ms left, poll gets 3 and
      // does not wake early. Waits beyond INT_MAX take several rounds.
      timeout = static_cast<int>(std::min<long long>(left + 1, INT_MAX));
    }
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, timeout);
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
  }
}

// Room for the descriptors of one message.
constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(int) * (kMaxFilesPerMessage + 3));

// Sends bytes; the descriptors go with the first bytes the socket takes.
ssize_t SendSome(int fd, const uint8_t* data, std::size_t size, const std::vector<int>* files) {
  // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps a
  // large send from blocking past the deadline.
  if (!files || files->empty()) return send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  iovec iov{const_cast<uint8_t*>(data), size};
  alignas(cmsghdr) char control[kControlSize] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  // The buffer length includes the padding after the data, cmsg_len does not: on 64-bit Linux one
  // descriptor gives 24 here and 20 there.
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * files->size());
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (!c) {
    errno = EINVAL;
    return -1;
  }
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * files->size());
  std::memcpy(CMSG_DATA(c), files->data(), sizeof(int) * files->size());
  return sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Receives bytes and keeps the descriptors that come with them (or closes
// them when files is null).
ssize_t ReceiveSome(int fd, uint8_t* data, std::size_t size, std::vector<UniqueFd>* files) {
  iovec iov{data, size};
  alignas(cmsghdr) char control[kControlSize];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // Close-on-exec is set on receipt, leaving no moment in which another thread's exec could
  // inherit the descriptors.
  const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    // A cmsg_len below the header size would make the unsigned subtraction below wrap to a huge
    // count.
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
      // Owned at once, so without files it is closed at the end of this round.
      UniqueFd owned(received);
      if (files) files->push_back(std::move(owned));
    }
  }
  return n;
}

// Anything but Done may leave part of a message transferred, and the stream then has no known
// message boundary. A size of 0 is Done without touching the socket.
Transfer Move(int fd, uint8_t* data, std::size_t size, bool sending, Clock::time_point deadline,
              const std::vector<int>* sendFiles = nullptr, std::vector<UniqueFd>* receivedFiles = nullptr) {
  std::size_t done = 0;
  while (done < size) {
    if (!WaitFor(fd, sending ? POLLOUT : POLLIN, deadline)) return Transfer::TimedOut;
    // Descriptors are offered until the first bytes are taken: after EAGAIN done is still 0 and
    // they go again, later they would arrive twice.
    const ssize_t n = sending ? SendSome(fd, data + done, size - done, done == 0 ? sendFiles : nullptr)
                              : ReceiveSome(fd, data + done, size - done, receivedFiles);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      return Transfer::Closed;
    }
  }
  return Transfer::Done;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Moving onto itself would otherwise close the descriptor and keep its number.
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

Transfer SendMessage(int fd, const std::vector<uint8_t>& body, Clock::time_point deadline,
                     const std::vector<int>& files) {
  // Refused before a byte is sent, so the stream stays usable.
  if (files.size() > kMaxFilesPerMessage) return Transfer::Refused;
  Writer header;
  header.U32(static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> bytes = header.Take();
  bytes.insert(bytes.end(), body.begin(), body.end());
  return Move(fd, bytes.data(), bytes.size(), true, deadline, &files);
}

Transfer ReceiveMessage(int fd, std::vector<uint8_t>* body, Clock::time_point deadline,
                        std::vector<UniqueFd>* files) {
  // Cleared first, so that even after a failure it holds only descriptors of this message.
  if (files) files->clear();
  uint8_t header[4];
  const Transfer t = Move(fd, header, sizeof header, false, deadline, nullptr, files);
  if (t != Transfer::Done) return t;
  Reader r(header, sizeof header);
  const uint32_t size = r.U32();
  // Checked before the resize, so the peer cannot demand a huge allocation. The body stays unread,
  // so the next read would take it for a header.
  if (size > kMaxMessage) return Transfer::Refused;
  body->resize(size);
  return Move(fd, body->data(), size, false, deadline, nullptr, files);
}

namespace {
ConnectedSpawner g_spawner = nullptr;
}  // namespace

void SetConnectedSpawner(ConnectedSpawner spawner) { g_spawner = spawner; }

namespace {
ConnectedKiller g_killer = nullptr;
}  // namespace

void SetConnectedKiller(ConnectedKiller killer) { g_killer = killer; }

void KillConnected(pid_t pid) {
  // kill would take 0 or a negative number as a process group, or as every process it may signal.
  if (pid <= 0) return;
  // A process of this one's own confinement takes the signal from here; the
  // launcher's are killed by the launcher.
  if (kill(pid, SIGKILL) != 0 && errno == EPERM && g_killer) g_killer(pid);
}

bool SpawnConnected(const std::string& program, const std::vector<std::string>& args, pid_t* pid, int* fd) {
  if (g_spawner) return g_spawner(program, args, pid, fd);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  // The child finds its end as descriptor 3: keep it off 3 here, so that
  // the dup2 below makes a descriptor without close-on-exec.
  int childEnd = sv[1];
  if (childEnd == 3) {
    // Picks the lowest free number from 4 up.
    childEnd = fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
    close(sv[1]);
    if (childEnd < 0) {
      close(sv[0]);
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);  // nothing of its output on our stdout
  // dup2 leaves 3 open across exec, while the other socket descriptors close there.
  posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
  std::vector<std::string> argStore;
  argStore.reserve(args.size() + 1);
  argStore.push_back(program);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Points into argStore, which must not change until posix_spawn returns.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If this copy stayed open, the parent would not see end of file when the child exits.
  close(childEnd);
  if (rc != 0) {
    close(sv[0]);
    return false;
  }
  *pid = child;
  *fd = sv[0];
  return true;
}

bool ForkConnected(int (*serve)(int fd), pid_t* pid, int* fd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(sv[0]);
    close(sv[1]);
    return false;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after prctl; a changed parent id shows that
    // it ended before.
    if (getppid() != parent) _exit(0);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != 0) {
      dup2(null, 0);
      close(null);
    }
    dup2(2, 1);  // nothing of its output on the program's stdout
    if (sv[1] != 3 && dup2(sv[1], 3) < 0) _exit(1);
    // Already in place, so no dup2 clears close-on-exec; it is cleared here to match.
    if (sv[1] == 3) fcntl(3, F_SETFD, 0);
    // Also drops the copy of the parent's end, which would hide the parent's closing from serve.
    close_range(4, ~0u, 0);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(serve(3));
  }
  close(sv[1]);
  *pid = child;
  *fd = sv[0];
  return true;
}

}  // namespace platform::media
