#include "platform/win32/mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class NamedMutex : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  testutil::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", dir_.File("run")};
};

// The lock file stays in the runtime folder whatever the name holds, and
// different names get different files.
TEST_F(NamedMutex, NamesBecomeFilesOfTheRuntimeFolder) {
  const std::string run = dir_.File("run");
  EXPECT_EQ(MutexLockFile("PlumekitDeferredPluginUpdateMutex"), run + "/PlumekitDeferredPluginUpdateMutex.lock");
  EXPECT_EQ(MutexLockFile("../../etc/x"), run + "/%2E%2E%2F%2E%2E%2Fetc%2Fx.lock");
  EXPECT_EQ(MutexLockFile("a%2Fb"), run + "/a%252Fb.lock");
  EXPECT_NE(MutexLockFile("a/b"), MutexLockFile("a_b"));
  const std::string longA(1000, 'a'), longB = std::string(999, 'a') + "b";
  for (const std::string& name : {longA, longB, std::string(300, '/')}) {
    const std::string file = MutexLockFile(name);
    EXPECT_EQ(file.rfind(run + "/", 0), 0u);
    EXPECT_EQ(file.find('/', run.size() + 1), std::string::npos);
    EXPECT_LT(file.size() - run.size() - 1, 255u);
  }
  EXPECT_NE(MutexLockFile(longA), MutexLockFile(longB));

  HANDLE m = CreateMutexA(nullptr, false, "Global\\..\\evil");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(fs::exists(run + "/Global%5C%2E%2E%5Cevil.lock"));
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), 1);
  CloseHandle(m);
}

TEST_F(NamedMutex, OwnershipIsCountedPerThread) {
  HANDLE m = CreateMutexA(nullptr, false, "counted");
  HANDLE same = CreateMutexA(nullptr, false, "counted");
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0);  // one mutex, owned twice
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(m, 100); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);  // still owned once
  EXPECT_TRUE(ReleaseMutex(same));
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  CloseHandle(same);
  CloseHandle(m);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
}

// Another process that holds the mutex makes the wait time out; when it ends
// without releasing, the mutex is free.
TEST_F(NamedMutex, SharedBetweenProcessesAndFreedWhenTheOwnerEnds) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE m = CreateMutexA(nullptr, true, "shared");
    char c = m ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) < 0) _exit(3);
    _exit(0);  // ends owning it
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  HANDLE m = CreateMutexA(nullptr, false, "shared");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(m, 120), WAIT_TIMEOUT);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WaitForSingleObject(m, 2000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// The session's runtime folder is used only when it is the user's own: a
// missing one is made 0700, one open to others is closed; a link to a
// folder, a file, or (as root) another user's folder is passed over for the
// private folder in /tmp, and no lock file goes there.
TEST_F(NamedMutex, TheSessionFolderIsChecked) {
  const std::string fallback = "/tmp/runtime-" + std::to_string(getuid());
  const std::string run = dir_.File("run");
  struct stat st;
  EXPECT_EQ(RuntimeFolder(), run);
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(run.c_str(), 0755);
  EXPECT_EQ(RuntimeFolder(), run);
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::create_directories(dir_.File("elsewhere"));
  fs::create_directory_symlink(dir_.File("elsewhere"), dir_.File("link"));
  testutil::WriteFile(dir_.File("file"), "x");
  std::vector<std::string> planted = {dir_.File("link"), dir_.File("file")};
  if (geteuid() == 0) {
    fs::create_directories(dir_.File("theirs"));
    chmod(dir_.File("theirs").c_str(), 0700);
    EXPECT_EQ(chown(dir_.File("theirs").c_str(), 65534, 65534), 0);
    planted.push_back(dir_.File("theirs"));
  }
  for (const std::string& bad : planted) {
    setenv("XDG_RUNTIME_DIR", bad.c_str(), 1);
    EXPECT_EQ(RuntimeFolder(), fallback) << bad;
    EXPECT_EQ(MutexLockFile("m").rfind(fallback + "/", 0), 0u) << bad;
  }
  EXPECT_TRUE(fs::is_empty(dir_.File("elsewhere")));
}

// Without a runtime folder of the session: a private folder in /tmp.
TEST_F(NamedMutex, FallsBackToAPrivateFolderInTmp) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string folder = RuntimeFolder();
  EXPECT_EQ(folder, "/tmp/runtime-" + std::to_string(getuid()));
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// Without a runtime folder of the session the fallback is always a folder of
// the user's own, closed to others: when /tmp/runtime-<uid> is another
// user's, a link or a file, a private /tmp/runtime-<uid>-XXXXXX on which
// every process of the user agrees. Runs as a user of its own (needs root).
TEST_F(NamedMutex, FallbackFolderIsTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  unsetenv("XDG_RUNTIME_DIR");
  const uid_t uid = static_cast<uid_t>(50000 + getpid() % 10000);
  const std::string name = "/tmp/runtime-" + std::to_string(uid);
  const auto clean = [&] {
    for (const auto& e : fs::directory_iterator("/tmp"))
      if (e.path().string().rfind(name, 0) == 0) fs::remove_all(e.path());
  };
  const auto folderOf = [&](uid_t owner, mode_t mode) {
    return [=](const std::string& path) {
      ASSERT_EQ(mkdir(path.c_str(), mode), 0);
      ASSERT_EQ(chmod(path.c_str(), mode), 0);
      ASSERT_EQ(chown(path.c_str(), owner, 0), 0);
    };
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool named;  // the folder is /tmp/runtime-<uid> itself
  };
  const std::vector<Case> cases = {
      {"nothing there", [](const std::string&) {}, true},
      {"the user's own, open to others", folderOf(uid, 0777), true},
      {"another user's folder", folderOf(uid + 1, 0777), false},
      {"a link to a folder of the user's", [&](const std::string& path) {
         folderOf(uid, 0700)(path + ".target");
         fs::create_symlink(path + ".target", path);
       }, false},
      {"a file", [&](const std::string& path) {
         testutil::WriteFile(path, "x");
         ASSERT_EQ(chown(path.c_str(), uid, 0), 0);
       }, false},
  };
  // RuntimeFolder() of a process of the user.
  const auto askAsUser = [&] {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (setuid(uid) != 0) _exit(1);
      const std::string folder = RuntimeFolder();
      if (write(fds[1], folder.data(), folder.size()) < 0) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return out;
  };
  for (const Case& c : cases) {
    clean();
    c.plant(name);
    const std::string folder = askAsUser();
    if (c.named) {
      EXPECT_EQ(folder, name) << c.what;
    } else {
      EXPECT_EQ(folder.rfind(name + "-", 0), 0u) << c.what << ": " << folder;
      EXPECT_EQ(folder.size(), name.size() + 7) << c.what << ": " << folder;
      EXPECT_EQ(askAsUser(), folder) << c.what << ": a second process finds the same folder";
    }
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_uid, uid) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
  }
  clean();
}

}  // namespace
