// End-to-end runs of shimwarden against a temporary registry folder, shim
// folders, log folder, runtime folder and configuration folder. Runs without
// waits use the shipped binary; runs that wait use its test build, whose clock
// lets the 10- and 40-second waits pass at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/autostart.h"
#include "platform/win32/mutex.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr char kInstalledPlugins[] = "Software\\Brindle Computer, Inc.\\Plumeview\\Installed Plugins";
constexpr char kPlumeview[] = "Software\\Brindle Computer, Inc.\\Plumeview";
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const std::string kStart = "\n\nDeferred plug-in installer starting up\n";
const std::string kFinished = "Plug-in deferred install finished\n";

std::string Attempt(int n) { return "\nBeginning install attempt " + std::to_string(n) + "\n"; }

using testutil::ReadText;

class Shimwarden : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path().string();
    for (const char* sub : {"reg", "sys", "run", "cfg", "gate"}) fs::create_directories(root_ + "/" + sub);
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    env_ = {{"WINREG_DIR", root_ + "/reg"},
            {"WINSYSDIR", root_ + "/sys"},
            {"XDG_RUNTIME_DIR", root_ + "/run"},
            {"XDG_CONFIG_HOME", root_ + "/cfg"}};
    for (const auto& [k, v] : env_) processEnv_.Set(k, v);
  }

  // --- registry

  static HKEY Key(const char* path) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS)
        << RegLastErrorText();
    return k;
  }
  static void SetValue(const char* path, const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY k = Key(path);
    EXPECT_EQ(RegSetValueEx(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void SetText(const char* path, const char* name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    SetValue(path, name, REG_SZ, data);
  }
  static std::optional<std::string> Text(const char* path, const char* name) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
    DWORD size = 0;
    std::optional<std::string> out;
    if (RegQueryValueEx(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<BYTE> data(size);
      RegQueryValueEx(k, name, nullptr, nullptr, data.data(), &size);
      out = std::string(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), size));
    }
    RegCloseKey(k);
    return out;
  }
  static void Pending() { SetValue(kInstalledPlugins, "PendingInstall", REG_DWORD, {1, 0, 0, 0}); }
  static void Deferred(const std::string& list) { SetText(kInstalledPlugins, "Deferred", list); }
  static std::optional<std::string> DeferredNow() { return Text(kInstalledPlugins, "Deferred"); }
  static bool PendingNow() { return Text(kInstalledPlugins, "PendingInstall").has_value(); }
  static std::optional<std::string> RunValue() { return Text(kRun, "Plumeview Plugin Install"); }

  // --- shims

  // A folder below the sandbox with files (name → content); a name ending in
  // '/' is a folder.
  std::string Folder(const std::string& name, const std::map<std::string, std::string>& files) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    for (const auto& [file, content] : files) {
      if (file.back() == '/')
        fs::create_directories(path + "/" + file);
      else
        testutil::WriteFile(path + "/" + file, content);
    }
    return path;
  }
  // The player: InstallDir and its Plugins folder with the current shims.
  std::string Player() {
    const std::string dir = root_ + "/Plumeview";
    Folder("Plumeview/Plugins", {{"nppvplugin-a.dll", "new a"},
                                 {"NPPVPLUGIN-B.DLL", "new b"},
                                 {"readme.txt", "not a shim"},
                                 {"nppvplugin-folder.dll/", ""}});
    fs::permissions(dir + "/Plugins/nppvplugin-a.dll", fs::perms(0755));
    SetText(kPlumeview, "InstallDir", dir);
    return dir + "/Plugins";
  }
  std::string Listing(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = e.is_directory() ? "/" : ReadText(e.path().string());
    std::string out;
    for (const auto& [name, content] : files) out += name + "=" + content + ";";
    return out;
  }

  // --- runs

  static std::string Binary(bool fakeClock) {
    return ExecutableFolder() + (fakeClock ? "/shimwarden_fakeclock" : "/shimwarden");
  }

  // Starts the program with the sandbox's environment; retry mode passes an
  // argument. With gated, the test build pauses before each long wait until
  // the test opens the gate. uid, when set, is the user the program runs as.
  pid_t Start(bool fakeClock, bool retry, bool gated = false, std::optional<uid_t> uid = std::nullopt) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (!env_.count(key) && key.rfind("SHIMWARDEN_TEST_", 0) != 0) env.push_back(entry);
    }
    for (const auto& [k, v] : env_) env.push_back(k + "=" + v);
    env.push_back("SHIMWARDEN_TEST_TRACE=" + root_ + "/trace");
    if (gated) env.push_back("SHIMWARDEN_TEST_GATE=" + root_ + "/gate");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = Binary(fakeClock);
    std::string arg = "retry";
    char* argv[] = {binary.data(), retry ? arg.data() : nullptr, nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
      execve(binary.c_str(), argv, envp.data());
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  int Run(bool fakeClock, bool retry) { return Wait(Start(fakeClock, retry)); }

  // Waits (in real time) until the test build pauses before its nth long
  // wait; false when it ends (or a minute passes) without pausing.
  bool WaitForGate(int n, pid_t pid) {
    const std::string file = root_ + "/gate/wait." + std::to_string(n);
    for (int i = 0; i < 12000; ++i) {
      if (fs::exists(file)) return true;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void OpenGate(int n) { testutil::WriteFile(root_ + "/gate/go." + std::to_string(n), std::string()); }

  std::string Log() const { return ReadText(root_ + "/sys/pvplugin.log"); }
  // The waits of the test build, one number per wait.
  std::vector<unsigned> Sleeps() const {
    std::vector<unsigned> out;
    std::istringstream in(ReadText(root_ + "/trace"));
    std::string word;
    unsigned ms;
    while (in >> word >> ms) out.push_back(ms);
    return out;
  }

  testutil::TempDir dir_;
  std::string root_;
  std::map<std::string, std::string> env_;  // of the programs run
  testutil::ScopedEnvs processEnv_;          // the same for this process, put back after the test
};

// The lines of one folder's install: the two current shims copied (beside
// their names, then put in place), then the old shims that neither replaced
// deleted.
std::string InstallLines(const std::string& folder, const std::vector<std::string>& deleted) {
  std::string out = "   beginning install for \"" + folder + "\"\n";
  out += "    copying shim \"" + folder + "/nppvplugin-a.dll\"\n";
  out += "    copying shim \"" + folder + "/NPPVPLUGIN-B.DLL\"\n";
  for (const std::string& d : deleted) out += "    deleting shim \"" + folder + "/" + d + "\"\n";
  return out;
}

// The last line of a run that leaves folders deferred.
std::string LeftFor(const std::string& list) {
  return "Plug-in install not finished, left for the next log-on: \"" + list + "\"\n";
}

TEST_F(Shimwarden, NothingPending) {
  for (bool retry : {false, true}) {
    RegCloseKey(Key(kInstalledPlugins));
    fs::remove(root_ + "/sys/pvplugin.log");
    EXPECT_EQ(Run(false, retry), 0);
    EXPECT_EQ(Log(), kStart +
                         "Nothing to install: RegQueryValueEx(hInstalledPluginsKey, \"PendingInstall\"...) returned 2\n" +
                         kFinished);
    EXPECT_EQ(Text(kInstalledPlugins, "DeferredMutexName"), "PlumekitDeferredPluginUpdateMutex");
    EXPECT_EQ(RunValue(), std::nullopt);
    EXPECT_FALSE(fs::exists(root_ + "/cfg/autostart/shimwarden.desktop"));
    EXPECT_TRUE(fs::exists(root_ + "/run/PlumekitDeferredPluginUpdateMutex.lock"));
  }
}

TEST_F(Shimwarden, InstallsTwoFolders) {
  for (bool retry : {false, true}) {
    const std::string master = Player();
    const std::string a = Folder(retry ? "r/A" : "A", {{"nppvplugin-a.dll", "old a"}, {"nppvplugin-old.dll", "old"}, {"other.dll", "keep"}});
    const std::string b = Folder(retry ? "r/B" : "B", {{"nppvplugin-b.dll", "old b"}, {"nppvplugin-sub.dll/", ""}});
    // Three bars and a trailing pair split the same as two.
    Deferred(a + "|||" + b + "||");
    Pending();
    fs::remove(root_ + "/sys/pvplugin.log");

    EXPECT_EQ(Run(false, retry), 0);
    EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + a + "|||" + b + "||\"...\n" +
                         "Master shim path is \"" + master + "\"\n" + "entering delete/install loop...\n" +
                         InstallLines(a, {"nppvplugin-old.dll"}) +
                         InstallLines(b, {"nppvplugin-b.dll"}) + kFinished);
    EXPECT_EQ(Listing(a), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;other.dll=keep;");
    EXPECT_EQ(Listing(b), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;nppvplugin-sub.dll=/;");
    EXPECT_EQ(fs::status(a + "/nppvplugin-a.dll").permissions(), fs::perms(0755));
    EXPECT_EQ(DeferredNow(), std::nullopt);
    EXPECT_FALSE(PendingNow());
    EXPECT_EQ(RunValue(), std::nullopt);
    EXPECT_FALSE(fs::exists(root_ + "/cfg/autostart/shimwarden.desktop"));
  }
}

// Without retry mode a shim in use ends the only attempt: nothing is deleted,
// the Deferred list stays, and so do PendingInstall and the log-on entry, so
// that the next log-on goes on. "In use" is open or mapped.
TEST_F(Shimwarden, ShimInUseWithoutRetry) {
  for (bool mapped : {false, true}) {
    Player();
    const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
    const std::string b = Folder("B", {{"nppvplugin-b.dll", "old b"}, {"nppvplugin-c.dll", "old c"}});
    Deferred(a + "||" + b);
    Pending();
    fs::remove(root_ + "/sys/pvplugin.log");
    const int fd = open((b + "/nppvplugin-c.dll").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* map = nullptr;
    if (mapped) {
      map = mmap(nullptr, 5, PROT_READ, MAP_PRIVATE, fd, 0);
      ASSERT_NE(map, MAP_FAILED);
      close(fd);
    }

    EXPECT_EQ(Run(false, false), 0);
    if (mapped)
      munmap(map, 5);
    else
      close(fd);
    EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + a + "||" + b + "\"...\n" +
                         "  unable to delete existing shim \"" + b + "/nppvplugin-c.dll\", deferring for 40 seconds...\n" +
                         LeftFor(a + "||" + b))
        << (mapped ? "mapped" : "open");
    EXPECT_EQ(Listing(a), "nppvplugin-a.dll=old a;");
    EXPECT_EQ(Listing(b), "nppvplugin-b.dll=old b;nppvplugin-c.dll=old c;");
    EXPECT_EQ(DeferredNow(), a + "||" + b);
    EXPECT_TRUE(PendingNow());
    EXPECT_EQ(RunValue(), Binary(false));
  }
}

// In retry mode the next attempt follows 40 seconds later and installs once
// the shim is free.
TEST_F(Shimwarden, ShimInUseRetriesLater) {
  const std::string master = Player();
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  Deferred(a);
  Pending();
  const int fd = open((a + "/nppvplugin-a.dll").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);

  const pid_t pid = Start(true, true, true);
  ASSERT_TRUE(WaitForGate(1, pid)) << Log();
  const std::string first = kStart + Attempt(1) + "Deferred path(s): \"" + a + "\"...\n" +
                            "  unable to delete existing shim \"" + a + "/nppvplugin-a.dll\", deferring for 40 seconds...\n";
  EXPECT_EQ(Log(), first);
  EXPECT_EQ(Listing(a), "nppvplugin-a.dll=old a;");
  // Registered for the next log-on while the work is pending.
  EXPECT_EQ(RunValue(), Binary(true));
  EXPECT_EQ(ReadText(root_ + "/cfg/autostart/shimwarden.desktop"),
            "[Desktop Entry]\nType=Application\nName=Plumeview Plugin Install\nExec=\"" + Binary(true) +
                "\"\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  close(fd);
  OpenGate(1);
  EXPECT_EQ(Wait(pid), 0);

  EXPECT_EQ(Log(), first + Attempt(2) + "Deferred path(s): \"" + a + "\"...\n" + "Master shim path is \"" + master +
                       "\"\n" + "entering delete/install loop...\n" +
                       InstallLines(a, {}) + kFinished);
  EXPECT_EQ(Sleeps(), std::vector<unsigned>{40000});
  EXPECT_EQ(Listing(a), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
  EXPECT_FALSE(PendingNow());
  EXPECT_EQ(RunValue(), std::nullopt);
  EXPECT_FALSE(fs::exists(root_ + "/cfg/autostart/shimwarden.desktop"));
}

// A folder that may not be changed goes back to the Deferred list with its
// old shims (the first copy beside them fails); the other folder is
// installed. The next attempt handles that folder alone.
TEST_F(Shimwarden, AFolderThatCannotBeChangedIsDeferredAlone) {
  const std::string master = Player();
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  const std::string b = Folder("B", {{"nppvplugin-b.dll", "old b"}});
  Deferred(a + "||" + b);
  Pending();
  // A folder that may not be changed: its files can be opened for writing but
  // not deleted. Root may change any folder, so root runs the program as
  // nobody.
  std::optional<uid_t> uid;
  if (geteuid() == 0) {
    uid = 65534;
    for (const auto& e : fs::recursive_directory_iterator(root_)) lchown(e.path().c_str(), *uid, *uid);
    lchown(root_.c_str(), *uid, *uid);
  }
  fs::permissions(a, fs::perms(0555));

  const pid_t pid = Start(true, true, true, uid);
  if (!WaitForGate(1, pid)) {
    const int rc = Wait(pid);
    if (rc == 126) GTEST_SKIP() << "cannot run as another user";
    FAIL() << "no pause after the first attempt; exit " << rc << "\n" << Log();
  }
  const std::string first =
      kStart + Attempt(1) + "Deferred path(s): \"" + a + "||" + b + "\"...\n" + "Master shim path is \"" + master +
      "\"\n" + "entering delete/install loop...\n" + "   beginning install for \"" + a + "\"\n" +
      "    copying shim \"" + a + "/nppvplugin-a.dll\"\n" +
      "      unable to copy shim (GetLastError() returned 5), deferring \"" + a + "\"\n" +
      InstallLines(b, {"nppvplugin-b.dll"}) + "Plug-in install failed, will try again in 40 seconds\n";
  EXPECT_EQ(Log(), first);
  EXPECT_EQ(DeferredNow(), a);
  EXPECT_EQ(Listing(a), "nppvplugin-a.dll=old a;");
  EXPECT_EQ(Listing(b), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
  fs::permissions(a, fs::perms(0755));
  OpenGate(1);
  EXPECT_EQ(Wait(pid), 0);

  EXPECT_EQ(Log(), first + Attempt(2) + "Deferred path(s): \"" + a + "\"...\n" + "Master shim path is \"" + master +
                       "\"\n" + "entering delete/install loop...\n" +
                       InstallLines(a, {}) + kFinished);
  EXPECT_EQ(Listing(a), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
  EXPECT_EQ(DeferredNow(), std::nullopt);
  EXPECT_FALSE(PendingNow());
  EXPECT_EQ(Sleeps(), std::vector<unsigned>{40000});
}

// A shim that stays in use: 100 attempts 40 seconds apart, then the 101st,
// which turns retry mode off and ends the run.
TEST_F(Shimwarden, The101stAttemptIsTheLast) {
  Player();
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  Deferred(a);
  Pending();
  const int fd = open((a + "/nppvplugin-a.dll").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Run(true, true), 0);
  close(fd);

  const std::string pass = "Deferred path(s): \"" + a + "\"...\n" + "  unable to delete existing shim \"" + a +
                           "/nppvplugin-a.dll\", deferring for 40 seconds...\n";
  std::string expected = kStart;
  for (int n = 1; n <= 100; ++n) expected += Attempt(n) + pass;
  expected += Attempt(101) + "ERROR: too many retries, won't bother trying again.\n" + pass + LeftFor(a);
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Sleeps(), std::vector<unsigned>(100, 40000));
  EXPECT_EQ(Listing(a), "nppvplugin-a.dll=old a;");
  EXPECT_EQ(DeferredNow(), a);
  EXPECT_TRUE(PendingNow());  // the next log-on goes on
}

// The player's installer holds the install mutex: both waits run out after 10
// seconds, are logged, and the work goes on without the mutex.
TEST_F(Shimwarden, InstallerHoldsTheMutex) {
  const std::string name = "Global\\..\\../Plumekit Mutex";
  SetText(kInstalledPlugins, "DeferredMutexName", name);
  const std::string master = Player();
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  Deferred(a);
  Pending();
  HANDLE installer = CreateMutexA(nullptr, false, name.c_str());
  ASSERT_NE(installer, nullptr);
  ASSERT_EQ(WaitForSingleObject(installer, 0), WAIT_OBJECT_0);

  EXPECT_EQ(Run(true, false), 0);
  ReleaseMutex(installer);
  CloseHandle(installer);

  EXPECT_EQ(Log(), kStart + "ERROR: unable to aquire mutex for deleting, continuing\n" + Attempt(1) +
                       "Deferred path(s): \"" + a + "\"...\n" +
                       "ERROR: unable to aquire mutex for installing, continuing\n" + "Master shim path is \"" +
                       master + "\"\n" + "entering delete/install loop...\n" +
                       InstallLines(a, {}) + kFinished);
  unsigned total = 0;
  for (unsigned ms : Sleeps()) total += ms;
  EXPECT_EQ(total, 20000u);
  EXPECT_EQ(Listing(a), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
  // The stored name became one file in the runtime folder.
  std::vector<std::string> locks;
  for (const auto& e : fs::directory_iterator(root_ + "/run")) locks.push_back(e.path().filename().string());
  EXPECT_EQ(locks, std::vector<std::string>{"Global%5C%2E%2E%5C%2E%2E%2FPlumekit%20Mutex.lock"});
}

// Stored values of every shape, and start-up failures: each gets its
// described behaviour.
TEST_F(Shimwarden, BadStoredValuesAndStartUpFailures) {
  enum Outcome {
    kNotStarted,  // ended at start-up: nothing registered for the next log-on
    kLeft,        // ended in the install phase: the work stays pending
    kDone,        // PendingInstall and the Run value removed
  };
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string log;
    Outcome outcome;
  };
  const std::string hive = root_ + "/reg/HKEY_LOCAL_MACHINE.reg";
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[" + std::string("HKEY_LOCAL_MACHINE\\") +
                              kInstalledPlugins + "]\n\"Deferred\"=hex:zz\n";
  const std::string openFailed = "ERROR: RegOpenKeyEx(HKEY_LOCAL_MACHINE, \"" + std::string(kInstalledPlugins) +
                                 "\") returned ";
  const std::string nothing = "Nothing to install: RegQueryValueEx(hInstalledPluginsKey, \"PendingInstall\"...) returned ";
  const std::string installDir = "ERROR: RegQueryValueEx(hPlumeviewKey, \"InstallDir\") returned ";
  const std::string nowhere = Attempt(1) + "Deferred path(s): \"/nowhere\"...\n";
  const std::vector<Case> cases = {
      {"no Installed Plugins key", [] {}, kStart + openFailed + "2\n", kNotStarted},
      {"damaged hive file", [&] { testutil::WriteFile(hive, damaged); }, kStart + openFailed + "13\n", kNotStarted},
      {"mutex name cannot be stored",
       [&] {
         RegCloseKey(Key(kInstalledPlugins));
         fs::remove(hive + ".lock");
         fs::create_directory(hive + ".lock");  // no change can lock the hive
       },
       kStart + "ERROR: RegSetValueEx(\"DeferredMutexName\", \"PlumekitDeferredPluginUpdateMutex\") returned 5\n",
       kNotStarted},
      {"mutex cannot be created",
       [&] {
         Pending();
         env_["XDG_RUNTIME_DIR"] = hive + "/run";  // below a file
       },
       kStart + "ERROR: CreateMutex(\"PlumekitDeferredPluginUpdateMutex\") returned 0\n", kNotStarted},
      {"PendingInstall longer than 4 bytes",
       [] { SetValue(kInstalledPlugins, "PendingInstall", REG_BINARY, {1, 2, 3, 4, 5}); }, kStart + nothing + "234\n" + kFinished,
       kDone},
      {"no Deferred", [] { Pending(); },
       kStart + Attempt(1) +
           "Nothing to install: RegQueryValueEx(hInstalledPluginsKey, \"Deferred\", NULL, NULL, \"(null)\") returned 2\n" +
           kFinished,
       kDone},
      {"no InstallDir", [] { Pending(); Deferred("/nowhere"); }, kStart + nowhere + installDir + "2\n", kLeft},
      {"InstallDir that leaves no room for the shims' names",
       [] { Pending(); Deferred("/nowhere"); SetText(kPlumeview, "InstallDir", "/" + std::string(250, 'p')); },
       kStart + nowhere + installDir + "206\n", kLeft},
      {"InstallDir of 260 characters",
       [] { Pending(); Deferred("/nowhere"); SetText(kPlumeview, "InstallDir", "/" + std::string(259, 'p')); },
       kStart + nowhere + installDir + "234\n", kLeft},
  };
  const auto env = env_;
  for (const Case& c : cases) {
    env_ = env;
    fs::remove_all(root_ + "/reg");
    fs::create_directories(root_ + "/reg");
    fs::remove(root_ + "/sys/pvplugin.log");
    c.setup();
    const std::string before = ReadText(hive);
    EXPECT_EQ(Run(false, false), 0) << c.what;
    EXPECT_EQ(Log(), c.log) << c.what;
    if (before == damaged) {
      EXPECT_EQ(ReadText(hive), damaged) << "a damaged hive is left as it is";
    }
    if (c.outcome == kNotStarted) {
      EXPECT_EQ(RunValue(), std::nullopt) << c.what;
      EXPECT_FALSE(fs::exists(root_ + "/cfg/autostart/shimwarden.desktop")) << c.what;
      continue;
    }
    EXPECT_EQ(PendingNow(), c.outcome == kLeft) << c.what;
    EXPECT_EQ(RunValue().has_value(), c.outcome == kLeft) << c.what;
    EXPECT_EQ(fs::exists(root_ + "/cfg/autostart/shimwarden.desktop"), c.outcome == kLeft) << c.what;
    if (c.outcome == kLeft) {
      EXPECT_EQ(DeferredNow(), "/nowhere") << c.what;
    }
  }
}

// The lines of a folder whose shim cannot be copied there: it is deferred.
std::string CopyFailedLines(const std::string& folder) {
  return "   beginning install for \"" + folder + "\"\n" + "    copying shim \"" + folder + "/nppvplugin-a.dll\"\n" +
         "      unable to copy shim (GetLastError() returned 3), deferring \"" + folder + "\"\n";
}

// A folder whose paths do not fit the 260-byte buffers is refused with a log
// line, its shim left alone, and it goes back into the list.
TEST_F(Shimwarden, FolderWhosePathsDoNotFitIsRefused) {
  const std::string master = Player();
  std::string deep = root_ + "/deep";
  while (deep.size() < 250) deep += "/" + std::string(std::min<std::size_t>(60, 250 - deep.size()), 'd');
  Folder(deep.substr(root_.size() + 1), {{"nppvplugin-a.dll", "old deep"}});
  Deferred(deep);
  Pending();

  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + deep + "\"...\n" + "Master shim path is \"" + master +
                       "\"\n" + "entering delete/install loop...\n" + "   beginning install for \"" + deep + "\"\n" +
                       "      unable to copy shim (GetLastError() returned 206), deferring \"" + deep + "\"\n" +
                       LeftFor(deep));
  EXPECT_EQ(DeferredNow(), deep);
  EXPECT_TRUE(PendingNow());
  EXPECT_EQ(Listing(deep), "nppvplugin-a.dll=old deep;");
}

// A folder the shims cannot be copied into (it does not exist) goes back into
// the list.
TEST_F(Shimwarden, FolderThatCannotBeCopiedIntoIsDeferred) {
  const std::string master = Player();
  const std::string missing = root_ + "/missing/x";
  Deferred(missing);
  Pending();

  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + missing + "\"...\n" + "Master shim path is \"" +
                       master + "\"\n" + "entering delete/install loop...\n" + CopyFailedLines(missing) +
                       LeftFor(missing));
  EXPECT_EQ(DeferredNow(), missing);
  EXPECT_TRUE(PendingNow());  // the next log-on goes on
}

// Folders that failed go back into the list each once and whole ("/x" is
// added after "/xy", which holds it as a prefix); the folders between them
// are installed all the same. A relative piece would be taken from the
// working folder: it is logged and left out of the work and the list.
TEST_F(Shimwarden, FailedFoldersGoBackOnceEachAndTheOthersAreInstalled) {
  const std::string master = Player();
  const std::string b = Folder("B", {{"nppvplugin-b.dll", "old b"}});
  const std::string missing = root_ + "/missing/x";
  Deferred(missing + "y||relative/C||" + missing + "||" + b + "||" + missing);
  Pending();

  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + missing + "y||relative/C||" + missing + "||" + b +
                       "||" + missing + "\"...\n" + "  leaving out \"relative/C\": not an absolute path\n" +
                       "Master shim path is \"" + master + "\"\n" + "entering delete/install loop...\n" +
                       CopyFailedLines(missing + "y") + CopyFailedLines(missing) +
                       InstallLines(b, {"nppvplugin-b.dll"}) + CopyFailedLines(missing) +
                       LeftFor(missing + "y||" + missing));
  EXPECT_EQ(DeferredNow(), missing + "y||" + missing);
  EXPECT_TRUE(PendingNow());
  EXPECT_EQ(Listing(b), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
}

// A stored mutex name longer than its buffer is replaced by the default one.
TEST_F(Shimwarden, OverlongMutexNameBecomesTheDefault) {
  SetText(kInstalledPlugins, "DeferredMutexName", std::string(300, 'm'));
  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Text(kInstalledPlugins, "DeferredMutexName"), "PlumekitDeferredPluginUpdateMutex");
  EXPECT_TRUE(fs::exists(root_ + "/run/PlumekitDeferredPluginUpdateMutex.lock"));
}

// A run killed while it copies leaves the work in the registry: the folders
// not yet installed stay in the Deferred list and PendingInstall stays; the
// next run finishes the install and removes what the killed copy (and one
// of an earlier run) left behind.
TEST_F(Shimwarden, KilledInstallIsFinishedByTheNextRun) {
  const std::string master = Folder("Plumeview/Plugins", {{"nppvplugin-b.dll", "new b"}});
  testutil::WriteFile(master + "/nppvplugin-a.dll", std::string(48u << 20, 'a'));
  SetText(kPlumeview, "InstallDir", root_ + "/Plumeview");
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  const std::string b = Folder("B", {{"nppvplugin-a.dll", "old a"}, {"nppvplugin-old.dll", "old"}});
  const std::string c = Folder("C", {{"nppvplugin-a.dll", "old a"}});
  const std::string leftover = b + "/.copy-Earlier.tmp";
  testutil::WriteFile(leftover, "a copy of a killed run");
  Deferred(a + "||" + b + "||" + c);
  Pending();
  const auto copying = [&] {
    for (const auto& e : fs::directory_iterator(b)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".copy-", 0) == 0 && e.path().string() != leftover) return e.path().string();
    }
    return std::string();
  };

  // Killed while it copies into B, the second folder.
  std::string killedCopy;
  for (int tries = 0; tries < 5 && killedCopy.empty(); ++tries) {
    const pid_t pid = Start(false, false);
    siginfo_t info{};
    while ((killedCopy = copying()).empty() &&
           !(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!killedCopy.empty()) kill(pid, SIGKILL);
    Wait(pid);
    if (killedCopy.empty()) {  // finished before it was seen copying: again
      for (const std::string& f : {a, b, c}) testutil::WriteFile(f + "/nppvplugin-a.dll", "old a");
      testutil::WriteFile(leftover, "a copy of a killed run");
      Deferred(a + "||" + b + "||" + c);
      Pending();
    }
  }
  ASSERT_FALSE(killedCopy.empty()) << "the copy was never seen";
  EXPECT_TRUE(PendingNow());
  EXPECT_EQ(DeferredNow(), b + "||" + c);
  EXPECT_TRUE(fs::exists(killedCopy));
  EXPECT_FALSE(fs::exists(leftover));  // removed before B's copies began

  fs::remove(root_ + "/sys/pvplugin.log");
  EXPECT_EQ(Run(false, false), 0);
  const std::string log = Log();
  EXPECT_EQ(log.find("   beginning install for \"" + a + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("    copying shim \"" + b + "/nppvplugin-a.dll\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("    copying shim \"" + c + "/nppvplugin-b.dll\"\n" + kFinished), std::string::npos) << log;
  for (const std::string& f : {a, b, c}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"nppvplugin-a.dll", "nppvplugin-b.dll"})) << f;
    EXPECT_EQ(fs::file_size(f + "/nppvplugin-a.dll"), 48u << 20) << f;
    EXPECT_EQ(ReadText(f + "/nppvplugin-b.dll"), "new b") << f;
  }
  EXPECT_EQ(DeferredNow(), std::nullopt);
  EXPECT_FALSE(PendingNow());
}

// Only regular files are read: a FIFO, a device or a link in the Plugins
// folder is logged and skipped (a link to the user's secret is never
// copied), one in a deferred folder does not stop the check; a log that is a
// link or a FIFO is not written and does not stop the run.
TEST_F(Shimwarden, SpecialFilesAreSkipped) {
  const std::string master = Folder("Plumeview/Plugins", {{"nppvplugin-a.dll", "new a"}});
  ASSERT_EQ(mkfifo((master + "/nppvplugin-fifo.dll").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", master + "/nppvplugin-zero.dll");
  const std::string secret = Folder("home", {{"secret", "the user's key"}}) + "/secret";
  fs::permissions(secret, fs::perms(0600));
  fs::create_symlink(secret, master + "/nppvplugin-secret.dll");
  SetText(kPlumeview, "InstallDir", root_ + "/Plumeview");
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  ASSERT_EQ(mkfifo((a + "/nppvplugin-f.dll").c_str(), 0600), 0);
  Deferred(a);
  Pending();
  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + a + "\"...\n" + "Master shim path is \"" + master +
                       "\"\n" + "entering delete/install loop...\n" + "   beginning install for \"" + a + "\"\n" +
                       "    copying shim \"" + a + "/nppvplugin-a.dll\"\n" +
                       "    skipping \"" + master + "/nppvplugin-fifo.dll\": not a regular file\n" +
                       "    skipping \"" + master + "/nppvplugin-secret.dll\": not a regular file\n" +
                       "    skipping \"" + master + "/nppvplugin-zero.dll\": not a regular file\n" +
                       "    deleting shim \"" + a + "/nppvplugin-f.dll\"\n" + kFinished);
  EXPECT_EQ(Listing(a), "nppvplugin-a.dll=new a;");
  EXPECT_EQ(DeferredNow(), std::nullopt);

  const std::string log = root_ + "/sys/pvplugin.log";
  const std::string elsewhere = root_ + "/elsewhere.txt";
  const std::vector<std::pair<const char*, std::function<void()>>> logs = {
      {"link", [&] { testutil::WriteFile(elsewhere, "mine\n"); fs::create_symlink(elsewhere, log); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : logs) {
    fs::remove(log);
    make();
    Deferred(a);
    Pending();
    EXPECT_EQ(Run(false, false), 0) << what;
    EXPECT_EQ(DeferredNow(), std::nullopt) << what;
    EXPECT_FALSE(PendingNow()) << what;
  }
  EXPECT_EQ(ReadText(elsewhere), "mine\n");
}

}  // namespace

namespace {

// The "in use" check means a busy or locked shim: one that cannot be opened
// for another cause (here a dangling link) is logged with that cause and
// keeps its folder deferred, without holding up the other folders.
TEST_F(Shimwarden, AShimThatCannotBeOpenedKeepsOnlyItsFolderDeferred) {
  const std::string master = Player();
  const std::string a = Folder("A", {{"nppvplugin-a.dll", "old a"}});
  fs::create_symlink(root_ + "/nowhere", a + "/nppvplugin-gone.dll");
  const std::string b = Folder("B", {{"nppvplugin-b.dll", "old b"}});
  Deferred(a + "||" + b);
  Pending();
  EXPECT_EQ(Run(false, false), 0);
  EXPECT_EQ(Log(), kStart + Attempt(1) + "Deferred path(s): \"" + a + "||" + b + "\"...\n" +
                       "  unable to open existing shim \"" + a + "/nppvplugin-gone.dll\" (GetLastError() returned 2), "
                       "deferring \"" + a + "\"\n" + "Master shim path is \"" + master + "\"\n" +
                       "entering delete/install loop...\n" + InstallLines(b, {"nppvplugin-b.dll"}) + LeftFor(a));
  EXPECT_EQ(Listing(a), "nppvplugin-a.dll=old a;nppvplugin-gone.dll=;");
  EXPECT_EQ(Listing(b), "NPPVPLUGIN-B.DLL=new b;nppvplugin-a.dll=new a;");
  EXPECT_EQ(DeferredNow(), a);
  EXPECT_TRUE(PendingNow());
  EXPECT_EQ(RunValue(), Binary(false));
}

// A full disk: the new shims are copied beside the old ones first, so a copy
// that does not fit leaves the folder with all its old shims (and nothing
// else), deferred, with PendingInstall set; once there is room the next run
// puts all the new ones in place. On an 8 MB tmpfs with three 3 MB shims
// where one can be mounted (the third copy does not fit); else a file size
// limit below a shim's size makes every copy fail the same way.
TEST_F(Shimwarden, AFullDiskLeavesTheOldShimsWhole) {
  const std::string small = root_ + "/small";
  fs::create_directories(small);
  const bool mounted = geteuid() == 0 && std::system(("mount -t tmpfs -o size=8m tmpfs '" + small + "' 2>/dev/null").c_str()) == 0;
  struct Unmount {
    std::string path;
    bool on;
    ~Unmount() {
      if (on) std::system(("umount '" + path + "'").c_str());
    }
  } unmount{small, mounted};
  const std::size_t shimSize = 3u << 20;
  const std::string master = Folder("Plumeview/Plugins", {});
  for (const char* name : {"nppvplugin-1.dll", "nppvplugin-2.dll", "nppvplugin-3.dll"})
    testutil::WriteFile(master + "/" + name, std::string(shimSize, name[11]));
  SetText(kPlumeview, "InstallDir", root_ + "/Plumeview");
  const std::string a = Folder("small/A", {{"nppvplugin-1.dll", "old 1"}, {"nppvplugin-old.dll", "old"}});
  const std::string b = Folder("B", {{"nppvplugin-1.dll", "old 1"}});
  Deferred(a + "||" + b);
  Pending();
  std::optional<rlimit> saved;
  if (!mounted) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    saved = old;
    rlimit limit{2u << 20, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  }
  EXPECT_EQ(Run(false, false), 0);
  if (saved) setrlimit(RLIMIT_FSIZE, &*saved);
  const std::string log = Log();
  EXPECT_NE(log.find("    copying shim \"" + a + "/nppvplugin-1.dll\"\n"), std::string::npos) << log;
  EXPECT_NE(log.find("      unable to copy shim (GetLastError() returned "), std::string::npos) << log;
  EXPECT_EQ(log.find("    deleting shim \"" + a), std::string::npos) << log;
  EXPECT_EQ(Listing(a), "nppvplugin-1.dll=old 1;nppvplugin-old.dll=old;");
  if (mounted) {  // the other folder, on a disk with room, is installed
    EXPECT_EQ(fs::file_size(b + "/nppvplugin-3.dll"), shimSize);
    EXPECT_EQ(DeferredNow(), a);
  }
  EXPECT_TRUE(PendingNow());

  // Room again: the next run installs the new set whole.
  for (const char* name : {"nppvplugin-1.dll", "nppvplugin-2.dll", "nppvplugin-3.dll"})
    testutil::WriteFile(master + "/" + name, std::string(1u << 20, name[11]));
  EXPECT_EQ(Run(false, false), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(a)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"nppvplugin-1.dll", "nppvplugin-2.dll", "nppvplugin-3.dll"}));
  EXPECT_EQ(fs::file_size(a + "/nppvplugin-2.dll"), 1u << 20);
  EXPECT_EQ(DeferredNow(), std::nullopt);
  EXPECT_FALSE(PendingNow());
}

}  // namespace
