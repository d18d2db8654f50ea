// The media helper confined: it reads only the files it is handed, writes,
// creates, removes and changes nothing, signals, traces and opens sockets to
// nothing outside, starts no program but its own discovery processes, and
// still answers as before.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/mediahost.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

struct ShellRun {
  int exitCode = -1;
  std::string out, err;
};

ShellRun Shell(const testutil::TempDir& dir, const std::string& command) {
  const int status = std::system((command + " >'" + dir.File("out.txt") + "' 2>'" + dir.File("err.txt") + "'").c_str());
  ShellRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto out = testutil::ReadFile(dir.File("out.txt")), err = testutil::ReadFile(dir.File("err.txt"));
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  fs::remove(dir.File("out.txt"));
  fs::remove(dir.File("err.txt"));
  return r;
}

}  // namespace

// What a subverted plugin would try, each denied; what the helper needs,
// allowed. With both layers every forbidden attempt is denied and the
// self-test ends with 0; the seccomp filter alone cannot tell file names or
// processes apart, so reading a file by name and signalling another process
// are what it leaves (Landlock takes them away).
TEST(Sandbox, SelfTestDeniesEveryForbiddenAttempt) {
  const std::vector<std::string> denied = {
      "read a file it was not handed", "create a file", "write a file", "truncate a file", "remove a file",
      "rename a file", "make a folder", "make a link", "change a mode", "change an owner", "change times",
      "set an extended attribute", "signal another process", "signal every process", "make a namespace",
      "trace a process", "open a socket of family 2", "open a socket of family 10", "open a socket of family 1",
      "open a socket of family 16", "open a socket of family 17", "start a program"};
  const std::vector<std::string> allowed = {"read the handed file", "make a local socket pair",
                                            "start a discovery process"};
  for (const std::string layers : {"", "seccomp"}) {
    testutil::TempDir dir, out;
    const std::string folder = dir.File("files");
    fs::create_directory(folder);
    testutil::WriteFile(folder + "/existing", std::string("kept"));
    testutil::WriteFile(folder + "/handed", std::string("mine"));
    const ShellRun r = Shell(out, "KELVIDOR_SANDBOX_DEBUG=1 KELVIDOR_SANDBOX_ONLY='" + layers + "' '" +
                                 platform::media::HelperPath() + "' --sandbox-self-test='" + folder + "'");
    const bool both = layers.empty();
    EXPECT_EQ(r.exitCode, both ? 0 : 1) << layers << "\n" << r.out << r.err;
    const std::vector<std::string> landlockOnly = {"read a file it was not handed", "signal another process"};
    for (const std::string& what : denied) {
      const bool left = !both && std::count(landlockOnly.begin(), landlockOnly.end(), what);
      EXPECT_NE(r.out.find(what + (left ? ": allowed\n" : ": denied\n")), std::string::npos)
          << layers << ": " << what << "\n" << r.out;
    }
    for (const std::string& what : allowed)
      EXPECT_NE(r.out.find(what + ": allowed\n"), std::string::npos) << layers << ": " << what << "\n" << r.out;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), denied.size() + allowed.size())
        << r.out;
    // The helper, its launcher and the discovery process each say what confines them.
    std::size_t said = 0;
    for (std::size_t at = 0; (at = r.err.find(": confined by ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 3u) << r.err;
    EXPECT_EQ(testutil::ReadFile(folder + "/existing"), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    EXPECT_EQ(fs::status(folder + "/existing").permissions(), fs::status(folder + "/handed").permissions());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }
}

// Without confinement the helper still runs, and says so once.
TEST(Sandbox, UnconfinedHelperSaysSo) {
  testutil::TempDir out;
  const ShellRun r = Shell(out, "KELVIDOR_SANDBOX_DEBUG=1 KELVIDOR_NO_SANDBOX=1 '" + platform::media::HelperPath() +
                                    "' --sandbox-self-test='" + out.path().string() + "'");
  EXPECT_EQ(r.exitCode, 1) << r.out;  // every attempt allowed
  EXPECT_NE(r.out.find("create a file: allowed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kelvidor-media-helper " ), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": not confined (KELVIDOR_NO_SANDBOX)\n"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(out.path())) fs::remove_all(e.path());
}

TEST(Sandbox, SamplesAnalyseAsWithoutIt) {
  const std::string samples = std::string(KV_SOURCE_DIR) + "/samples";
  std::string exports[3];
  const char* settings[3] = {"KELVIDOR_NO_SANDBOX=1", "", "KELVIDOR_SANDBOX_ONLY=seccomp"};
  for (int i = 0; i < 3; ++i) {
    testutil::TempDir dir;
    const ShellRun r = Shell(dir, "cd '" + dir.path().string() + "' && " + settings[i] + " WINREG_DIR='" +
                                 dir.File("winreg") + "' KELVIDOR_DATA_DIR='" KV_DATA_DIR
                                 "' KELVIDOR_SANDBOX_DEBUG=1 LANG=C LC_ALL= LC_MESSAGES= '" KV_BIN_DIR
                                 "/kelvidor' '" + samples + "' /e");
    EXPECT_EQ(r.exitCode, 255) << r.err;
    if (i == 0)
      EXPECT_EQ(r.err.find(": confined by "), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find(": confined by "), std::string::npos) << r.err;
    const auto bytes = testutil::ReadFile(dir.File("filelist.csv"));
    exports[i].assign(bytes.begin(), bytes.end());
  }
  EXPECT_GE(std::count(exports[0].begin(), exports[0].end(), '\n'), 10) << exports[0];
  EXPECT_EQ(exports[1], exports[0]);
  EXPECT_EQ(exports[2], exports[0]);
}
