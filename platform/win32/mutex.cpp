#include "platform/win32/mutex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/system/paths.h"

namespace platform {
namespace {

// How often a waiting thread tries the lock again.
constexpr DWORD kPollMs = 50;
// Encoded names longer than this are cut and completed by a hash of the whole
// name, so that the file name stays below NAME_MAX.
constexpr std::size_t kMaxEncoded = 200;

// One mutex of this process, shared by every handle opened with its name.
struct MutexState {
  std::string name;
  int fd = -1;  // the lock file; -1 for a mutex without a name
  std::mutex guard;
  std::thread::id owner;
  unsigned count = 0;

  ~MutexState() {
    if (fd >= 0) ::close(fd);
  }

  // Takes ownership if possible right now.
  bool TryAcquire() {
    std::lock_guard<std::mutex> lock(guard);
    const std::thread::id self = std::this_thread::get_id();
    if (count > 0) {
      if (owner != self) return false;
      ++count;
      return true;
    }
    if (fd >= 0) {
      int rc;
      while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (rc != 0) return false;
    }
    owner = self;
    count = 1;
    return true;
  }

  bool Release() {
    std::lock_guard<std::mutex> lock(guard);
    if (count == 0 || owner != std::this_thread::get_id()) return false;
    if (--count == 0) {
      owner = std::thread::id();
      if (fd >= 0) ::flock(fd, LOCK_UN);
    }
    return true;
  }
};

struct MutexObject final : KernelObject {
  std::shared_ptr<MutexState> state;
};

std::mutex g_tableMutex;
std::map<std::string, std::weak_ptr<MutexState>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<MutexState>>;
  return *table;
}

std::string EncodeName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > kMaxEncoded) {
    std::size_t cut = kMaxEncoded - 40;
    while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%'))) --cut;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, cut) + tail;
  }
  return out;
}

// A folder that is the user's own: a real folder (not a link), owned by the
// user, closed to others. One that is ours but open to others is closed.
bool PrivateFolder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// Without /tmp/runtime-<uid> of our own (another user made it first, or it
// is a link): the oldest private folder /tmp/runtime-<uid>-XXXXXX, made
// with mkdtemp when there is none. The oldest one, so that processes that
// make one at the same moment agree on the first.
std::string PrivateTempFolder(const std::string& prefix) {
  const std::string name = prefix.substr(prefix.rfind('/') + 1) + "-";
  const auto oldest = [&]() -> std::string {
    std::string best;
    timespec bestTime{};
    DIR* d = ::opendir("/tmp");
    if (!d) return best;
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (entry.size() != name.size() + 6 || entry.compare(0, name.size(), name) != 0) continue;
      const std::string path = "/tmp/" + entry;
      struct stat st;
      if (!PrivateFolder(path) || ::lstat(path.c_str(), &st) != 0) continue;
      const timespec t = st.st_ctim;
      if (best.empty() || t.tv_sec < bestTime.tv_sec || (t.tv_sec == bestTime.tv_sec && t.tv_nsec < bestTime.tv_nsec) ||
          (t.tv_sec == bestTime.tv_sec && t.tv_nsec == bestTime.tv_nsec && path < best)) {
        best = path;
        bestTime = t;
      }
    }
    ::closedir(d);
    return best;
  };
  std::string found = oldest();
  if (!found.empty()) return found;
  std::string made = prefix + "-XXXXXX";
  if (!::mkdtemp(made.data())) return std::string();
  found = oldest();
  if (found != made) ::rmdir(made.c_str());
  return found;
}

}  // namespace

std::string RuntimeFolder() {
  std::string dir = EnvOrEmpty("XDG_RUNTIME_DIR");
  // The session's folder is used when it is the user's own: a real folder
  // (a link could lead the locks anywhere), owned by the user, 0700. One that
  // is missing is made so (none when it cannot be made); one of another
  // user's, a link or a file is passed over for the private folder below.
  if (!dir.empty() && dir.front() == '/') {
    if (!MakeFolders(FolderOf(dir)) || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) return std::string();
    if (PrivateFolder(dir)) return dir;
  }
  // Without a runtime folder of the session: a private folder in /tmp, which
  // must be ours, a real folder and closed to others.
  dir = "/tmp/runtime-" + std::to_string(::getuid());
  if ((::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && PrivateFolder(dir)) return dir;
  return PrivateTempFolder(dir);
}

std::string MutexLockFile(const std::string& name) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  return folder + "/" + EncodeName(name) + ".lock";
}

HANDLE CreateMutexA(const void*, bool bInitialOwner, const char* lpName) {
  std::shared_ptr<MutexState> state;
  const bool named = lpName && *lpName;
  if (named) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    state = Table()[lpName].lock();
    if (!state) {
      const std::string file = MutexLockFile(lpName);
      if (file.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
      }
      state = std::make_shared<MutexState>();
      state->name = lpName;
      state->fd = fd;
      Table()[lpName] = state;
    }
  } else {
    state = std::make_shared<MutexState>();
  }
  auto* object = new MutexObject;
  object->state = state;
  if (bInitialOwner) state->TryAcquire();
  SetLastError(ERROR_SUCCESS);
  return object;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  MutexObject* m = HandleObject<MutexObject>(hHandle);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  Clock& clock = CurrentClock();
  const std::uint64_t start = clock.NowMs();
  for (;;) {
    if (m->state->TryAcquire()) return WAIT_OBJECT_0;
    const std::uint64_t waited = clock.NowMs() - start;
    if (dwMilliseconds != INFINITE && waited >= dwMilliseconds) return WAIT_TIMEOUT;
    DWORD pause = kPollMs;
    if (dwMilliseconds != INFINITE) pause = static_cast<DWORD>(std::min<std::uint64_t>(pause, dwMilliseconds - waited));
    clock.SleepMs(pause);
  }
}

bool ReleaseMutex(HANDLE hMutex) {
  MutexObject* m = HandleObject<MutexObject>(hMutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!m->state->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  return true;
}

}  // namespace platform
