// The hive files as the store writes and reads them: cut files, special files
// named like hive files, temporary files of killed writers, modes, groups of
// changes written once, the key class, and the writes of a first run of the
// program.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/settings.h"
#include "platform/store/registry.h"
#include "platform/system/utf8.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using testutil::ReadText;

// Counts the files renamed into place in a folder, by name.
class Replacements {
 public:
  explicit Replacements(const std::string& folder) {
    fs::create_directories(folder);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The moves out of the temporary names come between the moves into
    // place, so that no two events are alike (alike ones would be merged).
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~Replacements() {
    if (fd_ >= 0) close(fd_);
  }
  // The renames into place since the last call, by file name.
  std::map<std::string, int> Take() {
    std::map<std::string, int> out;
    alignas(inotify_event) char buf[16384];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && (e->mask & IN_MOVED_TO)) ++out[e->name];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
};

class RegistryFiles : public ::testing::Test {
 protected:
  std::string Hive(const char* name = "HKEY_LOCAL_MACHINE") const { return folder_ + "/" + name + ".reg"; }
  void WriteHive(const std::string& text) {
    fs::create_directories(folder_);
    testutil::WriteFile(Hive() + ".new", text);
    fs::rename(Hive() + ".new", Hive());
  }

  testutil::TempDir dir_;
  std::string folder_ = dir_.File("winreg");
  testutil::ScopedEnv env_{"WINREG_DIR", folder_};
};

// A file cut at any byte (UTF-8 with LF or CR LF line ends, UTF-16): either
// it is reported damaged, or every value it gives is whole. A cut inside a
// line is always damage.
TEST_F(RegistryFiles, CutFileIsDamagedOrGivesWholeValues) {
  struct Stored {
    std::string key, name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<BYTE> binary(70);
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<BYTE>(i * 13);
  const std::vector<Stored> stored = {
      {"A", "", REG_SZ, {'d', 'e', 'f', 0}},
      {"A", "Count", REG_DWORD, {0x01, 0x00, 0x00, 0x10}},
      {"A", "Flag", REG_DWORD, {0x01, 0x00, 0x00, 0x00}},
      {"A\\B", "Bytes", REG_BINARY, binary},
      {"A\\B", "Path", REG_EXPAND_SZ, {'%', 'H', '%', 0}},
      {"A\\C", "Text", REG_SZ, {'1', '2', '3', '4', 0}},
  };
  for (const Stored& s : stored) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, s.key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetValues({{s.name, s.type, s.data}}), ERROR_SUCCESS);
  }
  const std::string lf = ReadText(Hive());
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  std::string utf16 = "\xFF\xFE";
  for (const char16_t u : Utf8ToUtf16(crlf)) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }

  for (const std::string& whole : {lf, crlf, utf16}) {
    const bool wide = whole == utf16;
    for (std::size_t cut = wide ? 3 : 1; cut < whole.size(); ++cut) {  // a lone BOM is an empty hive
      const std::string text = whole.substr(0, cut);
      WriteHive(text);
      const bool atLineEnd = wide ? cut % 2 == 0 && text.compare(cut - 2, 2, "\n\0", 2) == 0 : text.back() == '\n';
      for (const Stored& s : stored) {
        RegKey key;
        const LONG rc = key.Open(HKEY_LOCAL_MACHINE, s.key);
        if (rc == ERROR_INVALID_DATA) continue;
        ASSERT_TRUE(atLineEnd) << "cut at " << cut << " not reported:\n" << text;
        if (rc != ERROR_SUCCESS) continue;
        DWORD type = 0, size = 0;
        if (RegQueryValueEx(key.Handle(), s.name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        std::vector<BYTE> data(size);
        ASSERT_EQ(RegQueryValueEx(key.Handle(), s.name.c_str(), nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, s.type) << "cut at " << cut;
        EXPECT_EQ(data, s.data) << s.name << " changed by the cut at " << cut << ":\n" << text;
      }
    }
  }
  WriteHive(lf.substr(0, lf.find("dword:") + 7));
  RegKey key;
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "A"), ERROR_INVALID_DATA);
  EXPECT_NE(RegLastErrorText().find("the file was cut short"), std::string::npos) << RegLastErrorText();
}

// A FIFO, a device or a folder named like a hive file or its lock is refused
// at once: no call blocks on it.
TEST_F(RegistryFiles, SpecialFilesNamedLikeHiveFilesAreRefused) {
  struct Case {
    const char* what;
    std::string path;
    std::function<void(const std::string&)> make;
  };
  const auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
  const auto zero = [](const std::string& p) { fs::create_symlink("/dev/zero", p); };
  const auto folder = [](const std::string& p) { fs::create_directory(p); };
  const std::vector<Case> cases = {
      {"FIFO as the hive", Hive(), fifo},
      {"link to /dev/zero as the hive", Hive(), zero},
      {"folder as the hive", Hive(), folder},
      {"FIFO as the lock", Hive() + ".lock", fifo},
      {"link to /dev/zero as the lock", Hive() + ".lock", zero},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.make(c.path);
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Kelvidor"), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_NE(RegLastErrorText().find(Hive()), std::string::npos) << c.what << ": " << RegLastErrorText();
  }
}

// A temporary file that a killed writer left, even one named as this
// process would name its own, neither blocks a change nor stays.
TEST_F(RegistryFiles, StaleTemporaryFilesAreRemovedUnderTheLock) {
  fs::create_directories(folder_);
  const std::vector<std::string> stale = {Hive() + ".tmp." + std::to_string(getpid()) + ".1",
                                          Hive() + ".tmp." + std::to_string(getpid()) + ".2", Hive() + ".tmp.Ab3dE9"};
  for (const std::string& f : stale) testutil::WriteFile(f, std::string(1000, 'x'));
  const std::string otherHive = Hive("HKEY_CURRENT_USER") + ".tmp.Ab3dE9";
  testutil::WriteFile(otherHive, "another hive's");

  for (int i = 0; i < 3; ++i) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Kelvidor"), ERROR_SUCCESS) << RegLastErrorText();
    EXPECT_EQ(key.SetDword("n", static_cast<DWORD>(i)), ERROR_SUCCESS) << RegLastErrorText();
  }
  for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(otherHive));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg.tmp.Ab3dE9", "HKEY_LOCAL_MACHINE.reg",
                                             "HKEY_LOCAL_MACHINE.reg.lock"}));
}

// A hive file that is a link into a dotfiles folder stays a link: the change
// replaces its target, in the target's folder.
TEST_F(RegistryFiles, HiveThatIsALinkStaysOne) {
  fs::create_directories(folder_);
  const std::string dotfiles = dir_.File("dotfiles");
  fs::create_directories(dotfiles);
  testutil::WriteFile(dotfiles + "/machine.reg", std::string("Windows Registry Editor Version 5.00\n"));
  fs::create_symlink("../dotfiles/machine.reg", Hive());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueEx(key, "ChSilent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(fs::is_symlink(Hive()));
  EXPECT_NE(ReadText(dotfiles + "/machine.reg").find("\"ChSilent\"=dword:00000001"), std::string::npos);
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(RegistryFiles, HiveFilesAreCreatedPrivate) {
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Kelvidor"), ERROR_SUCCESS);
  const auto mode = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(folder_), 0700u);
  EXPECT_EQ(mode(Hive()), 0600u);
  EXPECT_EQ(mode(Hive() + ".lock"), 0600u);
  // A mode the owner chose stays when the file is replaced.
  ASSERT_EQ(chmod(Hive().c_str(), 0640), 0);
  ASSERT_EQ(key.SetText("v", "x"), ERROR_SUCCESS);
  EXPECT_EQ(mode(Hive()), 0640u);
}

// The key class: texts read into a capacity, numbers of four bytes, several
// values in one write, names listed in enumeration order.
TEST_F(RegistryFiles, KeyReadsWithCapacitiesAndWritesValuesAtOnce) {
  Replacements replaced(folder_);
  RegKey key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Kelvidor"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetValues({RegValue::Text("fits", std::string(19, 'f')), RegValue::Text("long", std::string(20, 'l')),
                           {"raw", REG_BINARY, {'a', 'b', 'c'}}, RegValue::Dword("n", 0x01020304),
                           {"short", REG_BINARY, {1, 2, 3}}, {"wide", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
                           {"cut", REG_SZ, {'a', 'b', 0, 'c', 0}}}),
            ERROR_SUCCESS);
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_LOCAL_MACHINE.reg", 2}}));  // key, then values

  EXPECT_EQ(key.Text("fits", 20), std::string(19, 'f'));
  EXPECT_EQ(key.Text("long", 20), std::nullopt);  // 21 bytes with its terminator
  EXPECT_EQ(key.Text("raw", 3), std::nullopt);    // no room for a terminator
  EXPECT_EQ(key.Text("raw", 4), "abc");
  EXPECT_EQ(key.Text("cut", 100), "ab");
  EXPECT_EQ(key.Text("missing", 100), std::nullopt);
  EXPECT_EQ(key.Dword("n"), 0x01020304u);
  EXPECT_EQ(key.Dword("short"), std::nullopt);
  EXPECT_EQ(key.Dword("wide"), std::nullopt);
  EXPECT_EQ(key.Dword("raw"), std::nullopt);
  // Texts of the string types only, of any size.
  EXPECT_EQ(key.Text("raw", RegKey::kAnySize, RegTextTypes::Strings), std::nullopt);
  EXPECT_EQ(key.Text("long", RegKey::kAnySize, RegTextTypes::Strings), std::string(20, 'l'));
  EXPECT_EQ(key.Text("long", 21, RegTextTypes::Strings), std::string(20, 'l'));
  EXPECT_EQ(key.Text("long", 20, RegTextTypes::Strings), std::nullopt);
  // Bytes up to a limit, whatever the type.
  EXPECT_EQ(key.Bytes("wide", 3), (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(key.Bytes("raw", 200), (std::vector<BYTE>{'a', 'b', 'c'}));
  EXPECT_EQ(key.Bytes("missing", 200), std::nullopt);
  EXPECT_TRUE(key.HasValue("raw"));
  EXPECT_FALSE(key.HasValue("missing"));
  EXPECT_FALSE(key.HasValue(nullptr));  // no default value stored

  // Unchanged values do not rewrite the file.
  EXPECT_EQ(key.SetDword("n", 0x01020304), ERROR_SUCCESS);
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{}));

  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"fits", "long", "raw", "n", "short", "wide", "cut"}));
  RegKey read;
  ASSERT_EQ(read.Open(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", KEY_QUERY_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(read.SetDword("n", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read.SubKeyNames(), std::vector<std::string>{});  // no right to enumerate sub-keys

  // Values in sub-keys, made when missing, in one write; a tree deleted at once.
  ASSERT_EQ(key.SetValuesBelow({{"A\\B", "x", REG_SZ, {'x', 0}}, {"A", "y", REG_DWORD, {1, 0, 0, 0}}}, false),
            ERROR_SUCCESS);
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_LOCAL_MACHINE.reg", 1}}));
  EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{"A"});
  EXPECT_EQ(key.DeleteSubKey("A"), ERROR_ACCESS_DENIED);  // it has a sub-key
  EXPECT_EQ(key.DeleteTree("A"), ERROR_SUCCESS);
  EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{});
  EXPECT_EQ(RegKey().DeleteTree("A"), ERROR_INVALID_HANDLE);
}

// A folder where the user may not write: a change is refused, and the text
// names why (no lock file can be made there), not a missing file.
TEST_F(RegistryFiles, ReadOnlyFolderIsReportedAsSuch) {
  fs::create_directories(folder_);
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root may write any folder: the change is made as nobody.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    RegKey key;
    const LONG rc = key.Create(HKEY_LOCAL_MACHINE, "Software\\Kelvidor");
    const std::string result = std::to_string(rc) + " " + RegLastErrorText();
    _exit(write(out[1], result.data(), result.size()) == static_cast<ssize_t>(result.size()) ? 0 : 3);
  }
  close(out[1]);
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(result, std::to_string(ERROR_ACCESS_DENIED) + " cannot lock " + Hive() + ": " + std::strerror(EACCES));
  EXPECT_FALSE(fs::exists(Hive()));
  chmod(folder_.c_str(), 0755);
}

// Listing sub-keys by index, one after the other, gives the names of one
// walk, also when the tree changes between the calls.
TEST_F(RegistryFiles, EnumerationByIndexFollowsChanges) {
  RegKey parent;
  ASSERT_EQ(parent.Create(HKEY_LOCAL_MACHINE, "Classes"), ERROR_SUCCESS);
  {
    RegChangeGroup group(HKEY_LOCAL_MACHINE);
    for (int i = 0; i < 3000; ++i) {
      RegKey k;
      ASSERT_EQ(k.Create(parent.Handle(), "key" + std::to_string(i * 7919 % 3000)), ERROR_SUCCESS);
    }
  }
  const std::vector<std::string> names = parent.SubKeyNames();
  ASSERT_EQ(names.size(), 3000u);
  const auto nameAt = [&](DWORD i) {
    char buf[32];
    DWORD size = sizeof buf;
    const LONG rc = RegEnumKeyEx(parent.Handle(), i, buf, &size, nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_SUCCESS ? std::string(buf) : "error " + std::to_string(rc);
  };
  for (DWORD i = 0; i < names.size(); ++i) ASSERT_EQ(nameAt(i), names[i]) << i;
  EXPECT_EQ(nameAt(3000), "error " + std::to_string(ERROR_NO_MORE_ITEMS));
  // Back, forward, and after a key is added in front of the last one asked.
  EXPECT_EQ(nameAt(5), names[5]);
  EXPECT_EQ(nameAt(9), names[9]);
  EXPECT_EQ(nameAt(10), names[10]);
  RegKey added;
  ASSERT_EQ(added.Create(parent.Handle(), "key0a"), ERROR_SUCCESS);
  EXPECT_EQ(nameAt(1), "key0a");
  EXPECT_EQ(nameAt(2), names[1]);
  ASSERT_EQ(parent.DeleteSubKey("key0a"), ERROR_SUCCESS);
  EXPECT_EQ(nameAt(2), names[2]);
}

// Changes in a group reach the file once, at its end; until then the file
// is as before, and a process that ends inside the group changes nothing.
TEST_F(RegistryFiles, GroupOfChangesIsWrittenOnce) {
  {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "A"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetText("old", "1"), ERROR_SUCCESS);
  }
  const std::string before = ReadText(Hive());
  Replacements replaced(folder_);

  const pid_t child = fork();
  if (child == 0) {
    RegChangeGroup group(HKEY_LOCAL_MACHINE);
    RegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, "A\\B") != ERROR_SUCCESS || key.SetText("new", "2") != ERROR_SUCCESS) _exit(1);
    _exit(0);  // killed before the end of the group
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(Hive()), before);

  {
    RegChangeGroup outer(HKEY_LOCAL_MACHINE);
    {
      RegChangeGroup inner(HKEY_LOCAL_MACHINE);
      RegKey key;
      ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "A\\B"), ERROR_SUCCESS);
      ASSERT_EQ(key.SetText("new", "2"), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword("n", 3), ERROR_SUCCESS);
      EXPECT_EQ(key.Text("new", 10), "2");  // the group's changes are seen at once
    }
    RegKey a;
    ASSERT_EQ(a.Open(HKEY_LOCAL_MACHINE, "A", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(a.DeleteValue("old"), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(Hive()), before);
    EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{}));
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_LOCAL_MACHINE.reg", 1}}));
  EXPECT_EQ(ReadText(Hive()),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n"
            "\"new\"=\"2\"\n\"n\"=dword:00000003\n\n");
}

// Another process that changes the hive while a group holds its lock waits
// for the group's end, and neither change is lost.
TEST_F(RegistryFiles, GroupMakesOtherWritersWait) {
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    char c;
    if (read(go[0], &c, 1) != 1) _exit(1);
    RegKey key;
    const bool ok = key.Create(HKEY_LOCAL_MACHINE, "A") == ERROR_SUCCESS && key.SetText("other", "o") == ERROR_SUCCESS;
    if (write(done[1], "x", 1) != 1) _exit(2);
    _exit(ok ? 0 : 3);
  }
  close(go[0]);
  close(done[1]);
  {
    RegChangeGroup group(HKEY_LOCAL_MACHINE);
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "A"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetText("mine", "m"), ERROR_SUCCESS);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    pollfd p{done[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 300), 0) << "the other writer did not wait";
  }
  char c;
  EXPECT_EQ(read(done[0], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "A"), ERROR_SUCCESS);
  EXPECT_EQ(key.Text("mine", 10), "m");
  EXPECT_EQ(key.Text("other", 10), "o");
  for (int fd : {go[1], done[0]}) close(fd);
}

// Saving the settings creates the key and stores all its values in one write;
// saving them again unchanged writes nothing.
TEST_F(RegistryFiles, SavingTheSettingsWritesTheHiveOnce) {
  Replacements replaced(folder_);
  app::SaveSettings();
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_LOCAL_MACHINE.reg", 1}}));
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, app::kSettingsKey), ERROR_SUCCESS);
  EXPECT_EQ(key.ValueNames().size(), 32u + (app::settings.windowLeft ? 1 : 0) + (app::settings.windowTop ? 1 : 0) +
                                         (app::settings.windowWidth ? 1 : 0) + (app::settings.windowHeight ? 1 : 0));
  app::SaveSettings();
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{}));
}

// A first run of the program on a folder writes each hive file once; so does
// the removal of the associations.
TEST_F(RegistryFiles, FirstRunWritesEachHiveOnce) {
  Replacements replaced(folder_);
  const std::string cmd = "cd '" + dir_.path().string() + "' && WINREG_DIR='" + folder_ + "' XDG_DATA_HOME='" +
                          dir_.File("data") + "' XDG_CONFIG_HOME='" + dir_.File("config") + "' KELVIDOR_DATA_DIR='" +
                          KV_DATA_DIR "' LANG=C LC_ALL= '" KV_BIN_DIR "/kelvidor' ";
  ASSERT_EQ(std::system((cmd + "'" KV_SOURCE_DIR "/samples' /e 2>/dev/null").c_str()) >> 8, 255);
  // The verbs, and the record that the first run is done (a "/e" run saves no settings).
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_CLASSES_ROOT.reg", 1}, {"HKEY_LOCAL_MACHINE.reg", 1}}));
  EXPECT_NE(ReadText(Hive("HKEY_CLASSES_ROOT")).find("\\shell\\"), std::string::npos);
  // A later run is no first run: no hive is written.
  ASSERT_EQ(std::system((cmd + "'" KV_SOURCE_DIR "/samples' /e 2>/dev/null").c_str()) >> 8, 255);
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{}));
  ASSERT_EQ(std::system((cmd + "/u 2>/dev/null").c_str()) >> 8, 255);
  // "/u" also stores the associations as off.
  EXPECT_EQ(replaced.Take(), (std::map<std::string, int>{{"HKEY_CLASSES_ROOT.reg", 1}, {"HKEY_LOCAL_MACHINE.reg", 1}}));
  EXPECT_EQ(ReadText(Hive("HKEY_CLASSES_ROOT")).find("\\shell\\"), std::string::npos);
}

}  // namespace
