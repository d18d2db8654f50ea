#include "platform/win32/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/autostart.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testutil::ReadText;

std::vector<std::string> Find(const std::string& pattern, DWORD* error = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  do {
    names.push_back(std::string(data.cFileName) + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
  } while (FindNextFileA(h, &data));
  if (error) *error = GetLastError();
  FindClose(h);
  return names;
}

TEST(FileCalls, FindsNamesLikeWindows) {
  testutil::TempDir dir;
  for (const char* f : {"nppvplugin2.dll", "NPPVPLUGIN1.DLL", "nppvplugin.dll", "nppvplugin3.dll.bak", "xnppvplugin.dll"})
    testutil::WriteFile(dir.File(f), "x");
  fs::create_directory(dir.File("nppvpluginDir.dll"));
  DWORD error = 0;
  EXPECT_EQ(Find(dir.File("nppvplugin*.dll"), &error),
            (std::vector<std::string>{"nppvplugin.dll", "NPPVPLUGIN1.DLL", "nppvplugin2.dll", "nppvpluginDir.dll/"}));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(Find(dir.File("nppvplugin?.dll")), (std::vector<std::string>{"NPPVPLUGIN1.DLL", "nppvplugin2.dll"}));
  EXPECT_TRUE(Find(dir.File("*.exe"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Find(dir.File("missing/*.dll"), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(Find(dir.File(std::string(260, 'x')), &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(FileCalls, DeleteAndCopyReportWindowsErrors) {
  testutil::TempDir dir;
  const std::string a = dir.File("a.dll"), b = dir.File("b.dll");
  testutil::WriteFile(a, "new bytes");
  chmod(a.c_str(), 0750);
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  } cases[] = {
      {"delete a missing file", [&] { return DeleteFileA(dir.File("none.dll").c_str()); }, ERROR_FILE_NOT_FOUND},
      {"delete in a missing folder", [&] { return DeleteFileA(dir.File("no/x.dll").c_str()); }, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [&] { return DeleteFileA(dir.path().c_str()); }, ERROR_ACCESS_DENIED},
      {"delete a long path", [&] { return DeleteFileA(dir.File(std::string(300, 'x')).c_str()); }, ERROR_FILENAME_EXCED_RANGE},
      {"copy a missing file", [&] { return CopyFileA(dir.File("none.dll").c_str(), b.c_str(), false); }, ERROR_FILE_NOT_FOUND},
      {"copy into a missing folder", [&] { return CopyFileA(a.c_str(), dir.File("no/b.dll").c_str(), false); }, ERROR_PATH_NOT_FOUND},
      {"copy over a folder", [&] { return CopyFileA(a.c_str(), dir.path().c_str(), false); }, ERROR_ACCESS_DENIED},
      {"copy over an existing file when told not to", [&] { return CopyFileA(a.c_str(), a.c_str(), true); }, ERROR_FILE_EXISTS},
      {"copy a folder", [&] { return CopyFileA(dir.path().c_str(), b.c_str(), false); }, ERROR_ACCESS_DENIED},
      {"copy a FIFO", [&] { return CopyFileA(dir.File("fifo").c_str(), b.c_str(), false); }, ERROR_ACCESS_DENIED},
      {"copy a link to a device", [&] { return CopyFileA(dir.File("zero").c_str(), b.c_str(), false); }, ERROR_ACCESS_DENIED},
  };
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.File("zero"));
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }

  // A copy over a mapped file leaves the mapping its old bytes.
  testutil::WriteFile(b, "old bytes");
  const int fd = open(b.c_str(), O_RDONLY);
  void* map = mmap(nullptr, 9, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_TRUE(CopyFileA(a.c_str(), b.c_str(), false));
  EXPECT_EQ(std::string(static_cast<const char*>(map), 9), "old bytes");
  munmap(map, 9);
  close(fd);
  EXPECT_EQ(ReadText(b), "new bytes");
  EXPECT_EQ(fs::status(b).permissions(), fs::perms(0750));
  EXPECT_EQ(fs::last_write_time(b), fs::last_write_time(a));
  ASSERT_TRUE(CopyFileA(a.c_str(), dir.File("c.dll").c_str(), true));
  EXPECT_EQ(ReadText(dir.File("c.dll")), "new bytes");
  EXPECT_TRUE(DeleteFileA(b.c_str()));
  EXPECT_FALSE(fs::exists(b));
  // Only a, c and the two special files: no copies left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

// The temporary file of a copy that is being written is locked; the one of
// a killed copy is not, and only that one is removed.
TEST(FileCalls, StaleCopiesAreRemovedAndLiveOnesKept) {
  testutil::TempDir dir;
  const std::string stale = dir.File(".copy-Killed.tmp"), live = dir.File(".copy-Active.tmp");
  const std::string other = dir.File(".copy-other.dll");
  for (const std::string& f : {stale, live, other}) testutil::WriteFile(f, "bytes");
  const int fd = open(live.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const pid_t child = fork();  // another process holds the lock
  if (child == 0) {
    if (flock(fd, LOCK_EX) != 0) _exit(1);
    pause();
    _exit(0);
  }
  close(fd);
  for (int i = 0; i < 200 && !FileLockedByOtherProcess(live); ++i) usleep(5000);
  EXPECT_EQ(RemoveStaleCopies(dir.path().string()), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(RemoveStaleCopies(dir.path().string()), 1);  // its writer is gone now
  EXPECT_FALSE(fs::exists(live));
}

// A child process holds the file in one of the ways that make it "in use".
TEST(FileCalls, ExclusiveOpenFailsWhileAnotherProcessUsesTheFile) {
  testutil::TempDir dir;
  const std::string shim = dir.File("nppvplugin.dll");
  testutil::WriteFile(shim, "shim bytes");
  const auto tryOpen = [&]() -> DWORD {
    HANDLE h = CreateFileA(shim.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return 0;
  };
  EXPECT_EQ(tryOpen(), 0u);
  // The test process's own use does not count.
  const int own = open(shim.c_str(), O_RDONLY);
  EXPECT_EQ(tryOpen(), 0u);
  close(own);

  enum Hold { kOpen, kMapped, kLocked };
  for (Hold hold : {kOpen, kMapped, kLocked}) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = open(shim.c_str(), O_RDWR);
      if (hold == kMapped) {
        if (mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) _exit(2);
        close(fd);
      }
      if (hold == kLocked && flock(fd, LOCK_SH) != 0) _exit(3);
      if (write(ready[1], "r", 1) != 1) _exit(4);
      char c;
      if (read(done[0], &c, 1) < 0) _exit(5);
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(tryOpen(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << hold;
    EXPECT_TRUE(FileInUseByOtherProcess(shim)) << hold;
    EXPECT_EQ(FileLockedByOtherProcess(shim), hold == kLocked) << hold;
    // Opening with full sharing is allowed.
    HANDLE shared = CreateFileA(shim.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(shared, INVALID_HANDLE_VALUE);
    CloseHandle(shared);
    ASSERT_EQ(write(done[1], "d", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tryOpen(), 0u) << hold;
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
  EXPECT_EQ(CreateFileA(dir.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

class PlatformFolders : public ::testing::Test {
 protected:
  // nullptr unsets the variable; each comes back after the test.
  void Set(const char* name, const char* value) {
    env_.Set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  testutil::TempDir dir_;
  testutil::ScopedEnvs env_;
};

TEST_F(PlatformFolders, SystemDirectoryIsTheStateFolder) {
  char buf[MAX_PATH];
  Set("WINSYSDIR", nullptr);
  Set("XDG_STATE_HOME", dir_.File("state").c_str());
  EXPECT_EQ(GetSystemDirectoryA(buf, MAX_PATH), dir_.File("state").size());
  EXPECT_EQ(buf, dir_.File("state"));
  EXPECT_TRUE(fs::is_directory(dir_.File("state")));
  Set("XDG_STATE_HOME", nullptr);
  Set("HOME", dir_.File("home").c_str());
  GetSystemDirectoryA(buf, MAX_PATH);
  EXPECT_EQ(buf, dir_.File("home") + "/.local/state");
  Set("WINSYSDIR", dir_.File("sys/").c_str());
  GetSystemDirectoryA(buf, MAX_PATH);
  EXPECT_EQ(buf, dir_.File("sys"));
  EXPECT_EQ(GetSystemDirectoryA(buf, 4), dir_.File("sys").size() + 1);  // the size needed

  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  EXPECT_EQ(n, std::strlen(self));
  EXPECT_EQ(fs::path(self).filename(), "kv_tests");
  EXPECT_EQ(GetModuleFileNameA(nullptr, self, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::strlen(self), 3u);
}

TEST_F(PlatformFolders, AutostartEntry) {
  Set("XDG_CONFIG_HOME", dir_.File("cfg").c_str());
  const std::string program = "/opt/my apps/\"shim\"\\warden$HOME%d`x`";
  ASSERT_TRUE(WriteAutostartEntry("shimwarden", "Plumeview Plugin Install", program));
  EXPECT_EQ(AutostartEntryPath("shimwarden"), dir_.File("cfg") + "/autostart/shimwarden.desktop");
  EXPECT_EQ(ReadText(AutostartEntryPath("shimwarden")),
            "[Desktop Entry]\nType=Application\nName=Plumeview Plugin Install\n"
            "Exec=\"/opt/my apps/\\\\\"shim\\\\\"\\\\\\\\warden\\\\$HOME%%d\\\\`x\\\\`\"\n"
            "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_FALSE(WriteAutostartEntry("other", "x", "/a\nb"));
  EXPECT_TRUE(RemoveAutostartEntry("shimwarden"));
  EXPECT_FALSE(fs::exists(AutostartEntryPath("shimwarden")));
  EXPECT_TRUE(RemoveAutostartEntry("shimwarden"));
}

}  // namespace
