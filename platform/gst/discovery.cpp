// Discovery of files: workers that describe a file's graph and streams from
// one preroll, and discovery processes that run files ahead of their turn.
#include "platform/gst/discovery.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/gst/preroll.h"
#include "platform/gst/gstlayer.h"
#include "platform/wire/mediachannel.h"
#include "platform/sandbox/sandbox.h"

namespace platform::gst {
namespace {

// Graph requests run on worker threads of their own: each builds the graph
// of its file and prerolls it (platform/gst/preroll.h), hands the answers
// over as soon as it has them, then takes the graph down while the next file
// is run by the other worker.
class DiscoveryWorker {
 public:
  DiscoveryWorker() : thread_([this] { Serve(); }) {}

  ~DiscoveryWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  DiscoveryWorker(const DiscoveryWorker&) = delete;
  DiscoveryWorker& operator=(const DiscoveryWorker&) = delete;

  // Waits until the worker has taken down its last pipeline.
  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, limit, [this] { return state_ == State::Idle; });
  }

  // Runs a file; the worker is idle. False when no graph could be made. fd
  // is read until the answers are in (the graph has a copy of its own).
  bool Discover(const std::string& path, int fd, Discovery* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    path_ = path;
    fd_ = fd;
    state_ = State::Busy;
    wake_.notify_all();
    wake_.wait(lock, [this] { return state_ != State::Busy; });
    if (!started_) return false;
    *out = std::move(found_);
    state_ = State::CleaningUp;
    wake_.notify_all();
    return true;
  }

 private:
  // Idle -> Busy (a file given) -> Answered (the answers ready) ->
  // CleaningUp (taken; the pipeline goes down) -> Idle.
  enum class State { Idle, Busy, Answered, CleaningUp };

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || state_ == State::Busy; });
      if (stop_ && state_ != State::Busy) break;
      const std::string path = path_;
      const int fd = fd_;
      lock.unlock();
      Discovery found;
      GstElement* pipeline = PrerollFile(path, fd, &found);
      lock.lock();
      found_ = std::move(found);
      started_ = pipeline != nullptr;
      state_ = started_ ? State::Answered : State::CleaningUp;
      wake_.notify_all();
      if (pipeline) {
        lock.unlock();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        lock.lock();
      }
      // The answers taken, the worker is free again.
      wake_.wait(lock, [this] { return state_ != State::Answered; });
      state_ = State::Idle;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  State state_ = State::Idle;
  bool stop_ = false;
  bool started_ = false;
  std::string path_;
  int fd_ = -1;
  Discovery found_;
  std::thread thread_;
};

// How long a worker may take to take its last pipeline down before the next
// file is given to a new one: a plugin stuck there costs a thread, not the
// answer of a file that comes later.
constexpr std::chrono::milliseconds kTakeDownLimit{1000};

class Discoverers {
 public:
  // Makes the workers now.
  void Warm() {
    for (std::unique_ptr<DiscoveryWorker>& worker : workers_)
      if (!worker) worker = std::make_unique<DiscoveryWorker>();
  }

  // The workers take turns: one takes its pipeline down while the other runs.
  bool Discover(const std::string& path, int fd, Discovery* out) {
    next_ = (next_ + 1) % workers_.size();
    std::unique_ptr<DiscoveryWorker>& worker = workers_[next_];
    if (worker && !worker->WaitIdle(kTakeDownLimit)) {
      static_cast<void>(worker.release());  // left to its stuck thread
    }
    if (!worker) worker = std::make_unique<DiscoveryWorker>();
    if (!worker->WaitIdle(kTakeDownLimit)) return false;  // not even started
    return worker->Discover(path, fd, out);
  }

 private:
  std::array<std::unique_ptr<DiscoveryWorker>, 2> workers_;
  std::size_t next_ = 0;
};

std::optional<Discoverers> g_discoverers;

// Discovery processes forked from the helper before it started any thread,
// waiting to be taken by the prefetcher's workers: they share what the
// helper loaded and set up, and start at once.
std::mutex g_forkedMutex;
std::vector<std::pair<pid_t, int>> g_forked;

bool TakeForked(pid_t* pid, int* fd) {
  std::lock_guard<std::mutex> lock(g_forkedMutex);
  if (g_forked.empty()) return false;
  *pid = g_forked.back().first;
  *fd = g_forked.back().second;
  g_forked.pop_back();
  return true;
}

unsigned PrefetchWorkerCount() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kMaxPrefetchWorkers);
}

// Discovery in a process of its own: one forked from the helper, else this
// helper started again with --discover-fd=3 (see ServeDiscoveries).
// Processes rather than threads, so that the runs share no GStreamer locks.
// Started with the prefetcher's worker; a process that fails, crashes or
// takes longer than a discovery may is ended, and the next file starts
// another.
class DiscoverProcess {
 public:
  explicit DiscoverProcess(std::set<std::string> disabled) : disabled_(std::move(disabled)) {}
  ~DiscoverProcess() { End(); }
  DiscoverProcess(const DiscoverProcess&) = delete;
  DiscoverProcess& operator=(const DiscoverProcess&) = delete;

  // Starts the process now, so that it is ready for the first file.
  void Warm() {
    if (fd_ < 0) Start();
  }

  // The file goes to the process with its descriptor.
  bool Discover(const std::string& path, int file, Discovery* out) {
    if (fd_ < 0 && !Start()) return false;
    media::Writer w;
    w.Text(path);
    std::vector<uint8_t> answer;
    std::vector<int> files;
    if (file >= 0) files.push_back(file);
    if (!Exchange(w.bytes(), &answer, Clock::now() + kOpenTimeLimit + kGrace, files)) {
      End();
      return false;
    }
    media::Reader r(answer);
    if (r.U8() != 1) return false;
    const std::vector<uint8_t> graph = r.Bytes(), streams = r.Bytes();
    media::Reader g(graph), d(streams);
    Discovery found;
    if (r.failed() || !media::Decode(g, &found.graph) || !media::Decode(d, &found.streams)) {
      End();
      return false;
    }
    *out = std::move(found);
    return true;
  }

 private:
  using Clock = media::Clock;
  static constexpr std::chrono::milliseconds kGrace{2000};
  static constexpr std::chrono::milliseconds kStartLimit{30000};

  bool Start() {
    if (!TakeForked(&pid_, &fd_) &&
        !media::SpawnConnected(sandbox::kDiscoveryProgram, {sandbox::kDiscoveryArg}, &pid_, &fd_))
      return false;
    media::Writer w;
    w.TextList(disabled_);
    std::vector<uint8_t> ready;
    if (!Exchange(w.bytes(), &ready, Clock::now() + kStartLimit)) {
      End();
      return false;
    }
    media::Reader r(ready);
    if (static_cast<media::StatusCode>(r.I32()) != media::StatusCode::Ok || r.failed()) {
      End();
      return false;
    }
    return true;
  }

  void End() {
    if (fd_ >= 0) close(fd_);  // an idle process ends when its pipe closes
    fd_ = -1;
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    media::KillConnected(pid_);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // A request and its answer, which is never empty.
  bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer, Clock::time_point deadline,
                const std::vector<int>& files = {}) {
    return media::SendMessage(fd_, request, deadline, files) == media::Transfer::Done &&
           media::ReceiveMessage(fd_, answer, deadline) == media::Transfer::Done && !answer->empty();
  }

  std::set<std::string> disabled_;
  pid_t pid_ = 0;
  int fd_ = -1;
};

// Discovery of files ahead of their turn. Each worker thread has a discovery
// process of its own; the answers wait here, keyed by the file as it was when
// its run began, until the request loop takes them. Files are asked for in
// the order they were handed on: taking one drops what was handed on before
// it and not asked for (a file the analysis passed over, e.g. an empty one).
// The processes have the ranks of the disabled set they were started with: a
// rank change ends the prefetcher (StopPrefetcher).
class Prefetcher {
 public:
  explicit Prefetcher(std::set<std::string> disabled) : disabled_(std::move(disabled)) {
    const unsigned count = PrefetchWorkerCount();
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Serve(); });
  }

  ~Prefetcher() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  void Add(const std::vector<std::string>& paths, std::vector<media::UniqueFd> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < paths.size() && i < files.size(); ++i) {
      if (waiting_.size() >= kMaxWaiting) break;
      waiting_.push_back({next_++, paths[i], std::make_shared<media::UniqueFd>(std::move(files[i]))});
    }
    wake_.notify_all();
  }

  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    DropBefore(next_);
  }

  bool Take(const FileKey& key, Discovery* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) { return e.path == key.path; });
    const auto running = std::find_if(running_.begin(), running_.end(), [&](const Entry& e) { return e.path == key.path; });
    const auto done = std::find_if(done_.begin(), done_.end(), [&](const Done& d) { return d.entry.path == key.path; });
    uint64_t seq = UINT64_MAX;
    if (waiting != waiting_.end()) seq = std::min(seq, waiting->seq);
    if (running != running_.end()) seq = std::min(seq, running->seq);
    if (done != done_.end()) seq = std::min(seq, done->entry.seq);
    if (seq == UINT64_MAX) return false;
    if (waiting != waiting_.end() && waiting->seq == seq) {  // not begun: the caller runs it
      DropBefore(seq + 1);
      return false;
    }
    wake_.wait(lock, [&] { return !IsRunning(seq); });
    const auto it = std::find_if(done_.begin(), done_.end(), [&](const Done& d) { return d.entry.seq == seq; });
    const bool same = it != done_.end() && it->key == key;
    if (same) *out = std::move(it->found);
    DropBefore(seq + 1);
    return same;
  }

 private:
  struct Entry {
    uint64_t seq;
    std::string path;
    std::shared_ptr<media::UniqueFd> file;  // dropped with the entry
  };
  struct Done {
    Entry entry;
    FileKey key;
    Discovery found;
  };
  // Files handed on and not yet begun; answers and runs not yet taken.
  static constexpr std::size_t kMaxWaiting = 1024;
  static constexpr std::size_t kMaxAhead = 4 * kMaxPrefetchWorkers;

  bool IsRunning(uint64_t seq) const {
    return std::any_of(running_.begin(), running_.end(), [&](const Entry& e) { return e.seq == seq; });
  }

  // Drops the files handed on before seq; runs under way are dropped when they end.
  void DropBefore(uint64_t seq) {
    floor_ = std::max(floor_, seq);
    std::erase_if(waiting_, [&](const Entry& e) { return e.seq < floor_; });
    std::erase_if(done_, [&](const Done& d) { return d.entry.seq < floor_; });
    wake_.notify_all();
  }

  void Serve() {
    DiscoverProcess discoverer(disabled_);
    discoverer.Warm();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || (!waiting_.empty() && done_.size() + running_.size() < kMaxAhead); });
      if (stop_) return;
      const Entry entry = waiting_.front();
      waiting_.pop_front();
      running_.push_back(entry);
      lock.unlock();
      const std::optional<FileKey> key = KeyOf(entry.path, entry.file->get());
      Discovery found;
      const bool ok = key && discoverer.Discover(entry.path, entry.file->get(), &found);
      lock.lock();
      std::erase_if(running_, [&](const Entry& e) { return e.seq == entry.seq; });
      if (ok && entry.seq >= floor_) done_.push_back({{entry.seq, entry.path, nullptr}, *key, std::move(found)});
      wake_.notify_all();
    }
  }

  const std::set<std::string> disabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> waiting_;
  std::vector<Entry> running_;
  std::vector<Done> done_;
  uint64_t next_ = 0;   // sequence number of the next file handed on
  uint64_t floor_ = 0;  // files handed on before this one are dropped
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

std::optional<Prefetcher> g_prefetcher;

}  // namespace

bool DiscoverFile(const std::string& path, int fd, Discovery* out) {
  if (!g_discoverers) g_discoverers.emplace();
  return g_discoverers->Discover(path, fd, out);
}

void StopDiscoverer() {
  g_prefetcher.reset();
  g_discoverers.reset();
  // Forked processes never taken end when their socket closes.
  std::lock_guard<std::mutex> lock(g_forkedMutex);
  for (const auto& [pid, fd] : g_forked) close(fd);
  for (const auto& [pid, fd] : g_forked) waitpid(pid, nullptr, 0);
  g_forked.clear();
}

namespace {

int (*g_forkedServe)(int fd) = nullptr;

// A forked process starts with a copy of the list of its elder siblings:
// they are not its own.
int ServeForked(int fd) {
  g_forked.clear();
  return g_forkedServe(fd);
}

}  // namespace

void ForkDiscoveryProcesses(int (*serve)(int fd)) {
  // No lock is held while forking: a copy would stay locked in the child.
  g_forkedServe = serve;
  std::vector<std::pair<pid_t, int>> forked;
  for (unsigned i = 0; i < PrefetchWorkerCount(); ++i) {
    pid_t pid = 0;
    int fd = -1;
    if (!media::ForkConnected(ServeForked, &pid, &fd)) break;
    forked.emplace_back(pid, fd);
  }
  std::lock_guard<std::mutex> lock(g_forkedMutex);
  g_forked.insert(g_forked.end(), forked.begin(), forked.end());
}

void WarmDiscoverer() {
  WarmUp();
  if (!g_discoverers) g_discoverers.emplace();
  g_discoverers->Warm();
}

void PrefetchFiles(const std::vector<std::string>& paths, std::vector<media::UniqueFd> files) {
  if (paths.empty()) {
    DropPrefetched();
    return;
  }
  if (!g_prefetcher) g_prefetcher.emplace(DisabledNames());
  g_prefetcher->Add(paths, std::move(files));
}

void DropPrefetched() {
  if (g_prefetcher) g_prefetcher->Drop();
}

void StopPrefetcher() { g_prefetcher.reset(); }

bool TakePrefetched(const FileKey& key, Discovery* out) { return g_prefetcher && g_prefetcher->Take(key, out); }

}  // namespace platform::gst
