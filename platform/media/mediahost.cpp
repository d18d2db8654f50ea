#include "platform/media/mediahost.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/wire/mediachannel.h"
#include "platform/system/paths.h"

namespace platform::media {
namespace {

constexpr const char* kHelperName = "kelvidor-media-helper";
// How long an idle helper may take to end once its pipe is closed.
constexpr std::chrono::milliseconds kStopGrace{2000};

// A file opened for the helper: read-only, without becoming a terminal's
// reader, and without waiting should it be a pipe.
UniqueFd OpenForHelper(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

class Host {
 public:
  // At the program's end the helper is only told to end (its pipe closed):
  // it writes nothing and holds nothing the program still needs, so the
  // program does not wait for GStreamer to be taken down.
  ~Host() { CloseSocket(); }

  StatusCode Call(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A request about a file carries the file, opened here: the helper
    // cannot open files itself (platform/sandbox/sandbox.h).
    UniqueFd file;
    std::vector<int> files;
    if (!request.empty() && (request[0] == static_cast<uint8_t>(Request::Render) ||
                             request[0] == static_cast<uint8_t>(Request::Detect))) {
      ++fileRequests_;
      Reader r(request.data() + 1, request.size() - 1);
      const std::string path = r.Text();
      if (!r.failed()) file = OpenForHelper(path);
      if (file.get() >= 0) files.push_back(file.get());
    }
    const StatusCode started = EnsureStarted();
    if (IsFailure(started)) return started;
    return Exchange(request, answer, Clock::now() + limit_, files);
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

  // The files that can be opened, each with its descriptor, as many to a
  // request as a message carries. True when a running helper took them.
  bool Prefetch(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Running()) return false;
    std::size_t next = 0;
    do {
      std::vector<std::string> sent;
      std::vector<UniqueFd> opened;
      std::vector<int> files;
      for (; next < paths.size() && files.size() < kMaxFilesPerMessage; ++next) {
        UniqueFd file = OpenForHelper(paths[next]);
        if (file.get() < 0) continue;  // its own request will say why
        files.push_back(file.get());
        opened.push_back(std::move(file));
        sent.push_back(paths[next]);
      }
      if (sent.empty() && !paths.empty()) break;
      Writer w;
      w.U8(static_cast<uint8_t>(Request::Prefetch));
      w.TextList(sent);
      std::vector<uint8_t> answer;
      if (Exchange(w.bytes(), &answer, Clock::now() + limit_, files) != StatusCode::Ok) return false;
    } while (next < paths.size());
    return true;
  }

  void SetLanguage(const std::string& locale) {
    std::lock_guard<std::mutex> lock(mutex_);
    language_ = locale;
  }

  std::string Language() {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
  }

  void StartEarly() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ <= 0) Spawn(true);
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
    if (pid_ > 0 && readyPending_) return !IsFailure(AwaitReady());
    return pid_ > 0;
  }

  StatusCode EnsureStarted() {
    // A helper that ended between requests (a plugin thread crashing while
    // a graph was taken down) is replaced before the request, so that the
    // next file is not blamed for it.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      CloseSocket();
      pid_ = 0;
    }
    if (pid_ > 0) return readyPending_ ? AwaitReady() : StatusCode::Ok;
    const StatusCode spawned = Spawn();
    return IsFailure(spawned) ? spawned : AwaitReady();
  }

  // Starts the helper without waiting for it. warm: files will be asked
  // about (the program was given a path).
  StatusCode Spawn(bool warm = false) {
    pid_t pid = 0;
    int fd = -1;
    std::vector<std::string> args = {"--socket-fd=3"};
    if (warm) args.push_back("--warm");
    if (!language_.empty()) args.push_back("--language=" + language_);
    if (!SpawnConnected(HelperPath(), args, &pid, &fd)) return StatusCode::HostUnavailable;
    pid_ = pid;
    fd_ = fd;
    readyPending_ = true;
    return StatusCode::Ok;
  }

  // The helper says it is ready once GStreamer is initialised.
  StatusCode AwaitReady() {
    readyPending_ = false;
    std::vector<uint8_t> ready;
    const StatusCode hr = Receive(&ready, Clock::now() + kStartTimeLimit);
    if (IsFailure(hr)) {
      Kill();
      return StatusCode::HostUnavailable;
    }
    Reader r(ready);
    const auto status = static_cast<StatusCode>(r.I32());  // then GStreamer's text when it failed
    if (r.failed() || IsFailure(status)) {
      Kill();
      return StatusCode::HostUnavailable;
    }
    if (!disabled_.empty()) SendDisabled();
    return pid_ > 0 ? StatusCode::Ok : StatusCode::HostUnavailable;
  }

  void SendDisabled() {
    Writer w;
    w.U8(static_cast<uint8_t>(Request::SetDisabled));
    w.TextList(disabled_);
    std::vector<uint8_t> answer;
    Exchange(w.bytes(), &answer, Clock::now() + limit_);
  }

  StatusCode Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer, Clock::time_point deadline,
                      const std::vector<int>& files = {}) {
    answer->clear();
    StatusCode hr = StatusOf(SendMessage(fd_, request, deadline, files));
    if (!IsFailure(hr)) hr = Receive(answer, deadline);
    if (IsFailure(hr)) Kill();
    return hr;
  }

  static StatusCode StatusOf(Transfer t) {
    switch (t) {
      case Transfer::Done: return StatusCode::Ok;
      case Transfer::TimedOut: return StatusCode::HostTimeout;
      case Transfer::Refused: return StatusCode::HostProtocol;
      case Transfer::Closed: break;
    }
    return StatusCode::HostCrashed;  // the helper has ended
  }

  StatusCode Receive(std::vector<uint8_t>* body, Clock::time_point deadline) {
    return StatusOf(ReceiveMessage(fd_, body, deadline));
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
  std::string language_;  // locale of the helper's messages
};

Host& TheHost() {
  static Host host;
  return host;
}

}  // namespace

StatusCode Call(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
  return TheHost().Call(request, answer);
}

void SetRequestTimeLimit(std::chrono::milliseconds limit) { TheHost().SetLimit(limit); }

std::chrono::milliseconds RequestTimeLimit() { return TheHost().Limit(); }

void SetDisabledElements(const std::set<std::string>& names) { TheHost().SetDisabled(names); }

std::set<std::string> DisabledElements() { return TheHost().Disabled(); }

bool PrefetchFiles(const std::vector<std::string>& paths) { return TheHost().Prefetch(paths); }

uint64_t FileRequestCount() { return TheHost().FileRequests(); }

void StartHelper() { TheHost().StartEarly(); }

StatusCode ArmHelperFault(Fault fault) {
  Writer w;
  w.U8(static_cast<uint8_t>(Request::ArmFault));
  w.U8(static_cast<uint8_t>(fault));
  std::vector<uint8_t> answer;
  return Call(w.bytes(), &answer);
}

bool StopHelper() { return TheHost().Stop(); }

int HelperProcessId() { return TheHost().Pid(); }

void SetHelperLanguage(const std::string& locale) { TheHost().SetLanguage(locale); }

std::string HelperLanguage() { return TheHost().Language(); }

namespace {

// A program of ours beside the running executable (a build tree), else the
// installed one: bin/kelvidor and lib/kelvidor/NAME, out of PATH.
std::string OurProgram(const char* name) {
  const std::string beside = ExecutableFolder() + "/" + name;
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return FolderOf(ExecutableFolder()) + "/lib/kelvidor/" + name;
}

}  // namespace

std::string HelperPath() {
  const std::string env = EnvOrEmpty("KELVIDOR_MEDIA_HELPER");
  if (!env.empty()) return env;
  return OurProgram(kHelperName);
}

std::string DecoderInstallerPath() { return OurProgram("kelvidor-decoder-installer"); }

}  // namespace platform::media
