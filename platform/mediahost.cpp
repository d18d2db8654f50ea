#include "platform/mediahost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace platform::media {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "kelvidor-media-helper";
// How long an idle helper may take to end once its pipe is closed.
constexpr std::chrono::milliseconds kStopGrace{2000};

class Host {
 public:
  ~Host() { Stop(); }

  HRESULT Call(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!request.empty() && (request[0] == static_cast<uint8_t>(Request::Render) ||
                             request[0] == static_cast<uint8_t>(Request::Detect)))
      ++fileRequests_;
    const HRESULT started = EnsureStarted();
    if (FAILED(started)) return started;
    return Exchange(request, answer, Clock::now() + limit_);
  }

  void SetLimit(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = limit;
  }

  std::chrono::milliseconds Limit() {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
  }

  void SetDisabled(const std::set<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    disabled_ = names;
    if (Running()) SendDisabled();
  }

  HRESULT Prefetch(const std::vector<uint8_t>& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Running()) return S_FALSE;
    std::vector<uint8_t> answer;
    return Exchange(request, &answer, Clock::now() + limit_);
  }

  void StartEarly() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ <= 0) Spawn();
  }

  uint64_t FileRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileRequests_;
  }

  std::set<std::string> Disabled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return disabled_;
  }

  bool Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ <= 0) return false;
    // Closing the pipe tells the helper to end; an idle helper does so at once.
    CloseSocket();
    const auto deadline = Clock::now() + kStopGrace;
    while (Clock::now() < deadline) {
      const pid_t r = waitpid(pid_, nullptr, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = 0;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    return true;
  }

  int Pid() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_ > 0 ? static_cast<int>(pid_) : 0;
  }

 private:
  // A helper is running and ready (one started early is waited for).
  bool Running() {
    if (pid_ > 0 && readyPending_) return SUCCEEDED(AwaitReady());
    return pid_ > 0;
  }

  HRESULT EnsureStarted() {
    // A helper that ended between requests (a plugin thread crashing while
    // a graph was taken down) is replaced before the request, so that the
    // next file is not blamed for it.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      CloseSocket();
      pid_ = 0;
    }
    if (pid_ > 0) return readyPending_ ? AwaitReady() : S_OK;
    const HRESULT spawned = Spawn();
    return FAILED(spawned) ? spawned : AwaitReady();
  }

  // Starts the helper without waiting for it.
  HRESULT Spawn() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return MF_E_HOST_UNAVAILABLE;
    // The helper finds its end of the pipe as descriptor 3.
    int childEnd = sv[1];
    if (childEnd == 3) {
      childEnd = fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
      close(sv[1]);
      if (childEnd < 0) {
        close(sv[0]);
        return MF_E_HOST_UNAVAILABLE;
      }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);  // nothing of its output on our stdout
    posix_spawn_file_actions_adddup2(&actions, childEnd, 3);
    const std::string path = HelperPath();
    std::string arg = "--socket-fd=3";
    char* argv[] = {const_cast<char*>(path.c_str()), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(childEnd);
    if (rc != 0) {
      close(sv[0]);
      return MF_E_HOST_UNAVAILABLE;
    }
    pid_ = pid;
    fd_ = sv[0];
    readyPending_ = true;
    return S_OK;
  }

  // The helper says it is ready once GStreamer is initialised.
  HRESULT AwaitReady() {
    readyPending_ = false;
    std::vector<uint8_t> ready;
    const HRESULT hr = Receive(&ready, Clock::now() + kStartTimeLimit);
    if (FAILED(hr)) {
      Kill();
      return MF_E_HOST_UNAVAILABLE;
    }
    Reader r(ready);
    const HRESULT status = r.I32();  // then GStreamer's text when it failed
    if (r.failed() || FAILED(status)) {
      Kill();
      return MF_E_HOST_UNAVAILABLE;
    }
    if (!disabled_.empty()) SendDisabled();
    return pid_ > 0 ? S_OK : MF_E_HOST_UNAVAILABLE;
  }

  void SendDisabled() {
    Writer w;
    w.U8(static_cast<uint8_t>(Request::SetDisabled));
    w.U32(static_cast<uint32_t>(disabled_.size()));
    for (const std::string& name : disabled_) w.Text(name);
    std::vector<uint8_t> answer;
    Exchange(w.bytes(), &answer, Clock::now() + limit_);
  }

  HRESULT Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer, Clock::time_point deadline) {
    answer->clear();
    HRESULT hr = Send(request, deadline);
    if (SUCCEEDED(hr)) hr = Receive(answer, deadline);
    if (FAILED(hr)) Kill();
    return hr;
  }

  // Waits until fd_ is ready for events, or the deadline passes.
  HRESULT Wait(short events, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return MF_E_HOST_TIMEOUT;
      pollfd p{fd_, events, 0};
      const int n = poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (n > 0) return S_OK;  // readable, writable, or hung up: the next call says which
      if (n < 0 && errno != EINTR) return MF_E_HOST_CRASHED;
    }
  }

  HRESULT Send(const std::vector<uint8_t>& body, Clock::time_point deadline) {
    Writer header;
    header.U32(static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> bytes = header.Take();
    bytes.insert(bytes.end(), body.begin(), body.end());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const HRESULT hr = Wait(POLLOUT, deadline);
      if (FAILED(hr)) return hr;
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      } else {
        return MF_E_HOST_CRASHED;
      }
    }
    return S_OK;
  }

  HRESULT ReadExactly(uint8_t* out, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
      const HRESULT hr = Wait(POLLIN, deadline);
      if (FAILED(hr)) return hr;
      const ssize_t n = recv(fd_, out + got, size - got, MSG_DONTWAIT);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      } else {
        return MF_E_HOST_CRASHED;  // the helper has ended
      }
    }
    return S_OK;
  }

  HRESULT Receive(std::vector<uint8_t>* body, Clock::time_point deadline) {
    uint8_t header[4];
    HRESULT hr = ReadExactly(header, sizeof header, deadline);
    if (FAILED(hr)) return hr;
    Reader r(header, sizeof header);
    const uint32_t size = r.U32();
    if (size > kMaxMessage) return MF_E_HOST_PROTOCOL;
    body->resize(size);
    return ReadExactly(body->data(), size, deadline);
  }

  void CloseSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Kill() {
    readyPending_ = false;
    CloseSocket();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = 0;
  }

  std::mutex mutex_;
  pid_t pid_ = 0;
  int fd_ = -1;
  std::chrono::milliseconds limit_ = kDefaultRequestTimeLimit;
  std::set<std::string> disabled_;
  bool readyPending_ = false;  // started; its ready message not read yet
  uint64_t fileRequests_ = 0;
};

Host& TheHost() {
  static Host host;
  return host;
}

}  // namespace

HRESULT Call(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
  return TheHost().Call(request, answer);
}

void SetRequestTimeLimit(std::chrono::milliseconds limit) { TheHost().SetLimit(limit); }

std::chrono::milliseconds RequestTimeLimit() { return TheHost().Limit(); }

void SetDisabledElements(const std::set<std::string>& names) { TheHost().SetDisabled(names); }

std::set<std::string> DisabledElements() { return TheHost().Disabled(); }

HRESULT PrefetchFiles(const std::vector<std::string>& paths) {
  Writer w;
  w.U8(static_cast<uint8_t>(Request::Prefetch));
  w.U32(static_cast<uint32_t>(paths.size()));
  for (const std::string& p : paths) w.Text(p);
  return TheHost().Prefetch(w.bytes());
}

uint64_t FileRequestCount() { return TheHost().FileRequests(); }

void StartHelper() { TheHost().StartEarly(); }

HRESULT ArmHelperFault(Fault fault) {
  Writer w;
  w.U8(static_cast<uint8_t>(Request::ArmFault));
  w.U8(static_cast<uint8_t>(fault));
  std::vector<uint8_t> answer;
  return Call(w.bytes(), &answer);
}

bool StopHelper() { return TheHost().Stop(); }

int HelperProcessId() { return TheHost().Pid(); }

std::string HelperPath() {
  const std::string env = EnvOrEmpty("KELVIDOR_MEDIA_HELPER");
  if (!env.empty()) return env;
  return ExecutableFolder() + "/" + kHelperName;
}

}  // namespace platform::media
