// The media helper confined: it reads but writes, creates and removes
// nothing, opens no network socket and starts no program but its own
// discovery processes, and still answers as before.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST(Sandbox, HelperMayReadButNotWriteConnectOrStartPrograms) {
  // Each layer on its own, for kernels that have only one of them, and both.
  for (const std::string layers : {"", "seccomp"}) {
    testutil::TempDir dir, out;
    const std::string folder = dir.File("files");
    fs::create_directory(folder);
    testutil::WriteFile(folder + "/existing", std::string("kept"));
    const ShellRun r = Shell(out, "KELVIDOR_SANDBOX_DEBUG=1 KELVIDOR_SANDBOX_ONLY='" + layers + "' '" +
                                 platform::media::HelperPath() + "' --sandbox-self-test='" + folder + "'");
    EXPECT_EQ(r.exitCode, 0) << layers << "\n" << r.out << r.err;
    for (const char* line : {"read a file: allowed", "create a file: denied", "write a file: denied",
                             "truncate a file: denied", "remove a file: denied", "rename a file: denied",
                             "make a folder: denied", "make a link: denied", "open a socket of family 2: denied",
                             "open a socket of family 10: denied", "open a socket of family 1: denied",
                             "start a program: denied", "start a discovery process: allowed"})
      EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << layers << ": " << line << "\n" << r.out;
    // The helper, its launcher and the discovery process each say what confines them.
    std::size_t said = 0;
    for (std::size_t at = 0; (at = r.err.find(": confined by ", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 3u) << r.err;
    EXPECT_EQ(testutil::ReadFile(folder + "/existing"), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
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
