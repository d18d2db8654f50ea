#include "platform/mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    hadOld_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  testutil::TempDir dir_;
  std::string saved_;
  bool hadOld_ = false;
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

}  // namespace
