// The registry store under hard conditions: writers killed in the middle of a
// change, and several writers at once.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/store/registry.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;

namespace {

constexpr const char* kKey = "Software\\Crash";

bool SetNumber(HKEY k, const std::string& name, DWORD v) {
  return RegSetValueEx(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
}

// -1 when the value is missing.
long long GetNumber(const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return -2;
  DWORD v = 0, size = 4, type = 0;
  const LONG r = RegQueryValueEx(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? static_cast<long long>(v) : -1;
}

void Pause(long microseconds) {
  timespec t{0, microseconds * 1000};
  nanosleep(&t, nullptr);
}

}  // namespace

// A child rewrites one value (and a large filler value, so that a write takes
// a while) in a loop and is killed at a random moment. Each time the hive must
// still parse and hold the value the child last finished or the one it was
// writing.
TEST(RegistryCrash, KilledWriterLeavesTheOldOrTheNewValue) {
  testutil::TempDir dir;
  testutil::ScopedEnv env("WINREG_DIR", dir.File("winreg"));
  {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> filler(64 * 1024, 0x5A);
    ASSERT_EQ(RegSetValueEx(k, "filler", 0, REG_BINARY, filler.data(), static_cast<DWORD>(filler.size())),
              ERROR_SUCCESS);
    ASSERT_TRUE(SetNumber(k, "counter", 0));
    RegCloseKey(k);
  }
  std::mt19937 random(12345);
  int pipefd[2];
  for (int round = 0; round < 60; ++round) {
    ASSERT_EQ(pipe(pipefd), 0);
    const long long before = GetNumber("counter");
    ASSERT_GE(before, 0) << "round " << round << ": " << RegLastErrorText();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipefd[0]);
      HKEY k = nullptr;
      if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) _exit(2);
      for (DWORD v = static_cast<DWORD>(before) + 1;; ++v) {
        // Tell the parent which value is being written, then write it.
        if (write(pipefd[1], &v, sizeof v) != sizeof v) _exit(3);
        if (!SetNumber(k, "counter", v)) _exit(4);
      }
    }
    close(pipefd[1]);
    Pause(static_cast<long>(random() % 30000));
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    DWORD last = static_cast<DWORD>(before), v;
    while (read(pipefd[0], &v, sizeof v) == sizeof v) last = v;
    close(pipefd[0]);

    const long long after = GetNumber("counter");
    ASSERT_NE(after, -2) << "round " << round << ": the hive no longer opens: " << RegLastErrorText();
    // The finished value is last - 1 (or before, when nothing was finished);
    // the one being written is last.
    EXPECT_TRUE(after == last || after == static_cast<long long>(last) - 1 || after == before)
        << "round " << round << ": " << after << " after writing " << last;
  }
}

// Four processes each write many values into one hive at once: none is lost.
TEST(RegistryCrash, SeveralWritersLoseNothing) {
  testutil::TempDir dir;
  testutil::ScopedEnv env("WINREG_DIR", dir.File("winreg"));
  constexpr int kProcesses = 4, kValues = 60;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        if (!SetNumber(k, "p" + std::to_string(p) + "v" + std::to_string(i), static_cast<DWORD>(p * 1000 + i)))
          ++failures;
        RegCloseKey(k);
      }
      _exit(failures ? 1 : 0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(GetNumber("p" + std::to_string(p) + "v" + std::to_string(i)), p * 1000 + i);
}
