#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "texts/texts.h"
#include "app/assoc.h"
#include "app/options.h"
#include "platform/desktop/mimeapps.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/desktop/shellverbs.h"
#include "support/appstate.h"
#include "support/recording.h"
#include "support/scopedenv.h"
#include "support/testutil.h"
#include "support/registry.h"

using namespace app;
using namespace platform;
namespace fs = std::filesystem;
using testutil::ReadText;

namespace {

// The MIME database of the tests: the system part knows nine of the eleven
// extensions (not .asg and .asx), .ogg under two types.
constexpr const char* kSystemGlobs =
    "# test database\n"
    "50:video/x-msvideo:*.avi\n"
    "50:video/x-msvideo:*.divx\n"
    "50:video/mpeg:*.mpg\n"
    "50:video/mpeg:*.mpeg\n"
    "50:video/mpeg:*.m2v\n"
    "50:audio/ogg:*.ogg\n"
    "50:video/ogg:*.ogg\n"
    "50:video/x-ogm+ogg:*.ogm\n"
    "50:application/vnd.rn-realmedia:*.rm\n"
    "50:application/vnd.rn-realmedia:*.rmvb\n";

// Environment variables pointed at a temporary home for one test.
class TempHome {
 public:
  TempHome() {
    const fs::path root = dir_.path();
    Set("HOME", root / "home");
    Set("XDG_CONFIG_HOME", root / "config");
    Set("XDG_DATA_HOME", root / "data");
    Set("WINREG_DIR", root / "winreg");
    Set("XDG_DATA_DIRS", root / "system");
    fs::create_directories(root / "system" / "mime");
    testutil::WriteFile((root / "system" / "mime" / "globs2").string(), std::string(kSystemGlobs));
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  fs::path root() const { return dir_.path(); }
  std::string Applications() const { return (dir_.path() / "data" / "applications").string(); }
  void WriteUserGlobs(const std::string& text) const {
    fs::create_directories(dir_.path() / "data" / "mime");
    testutil::WriteFile((dir_.path() / "data" / "mime" / "globs2").string(), text);
  }

 private:
  void Set(const std::string& name, const fs::path& value) {
    fs::create_directories(value);
    env_.Set(name, value.string());
  }
  testutil::TempDir dir_;
  testutil::ScopedEnvs env_;
};

// A text value of HKEY_CLASSES_ROOT\key (empty name: the default value).
std::optional<std::string> ClassesValue(const std::string& key, const char* name = nullptr) {
  return testutil::GetRegText(HKEY_CLASSES_ROOT, key, name);
}

bool ClassesKeyExists(const std::string& key) { return testutil::RegKeyExists(HKEY_CLASSES_ROOT, key); }

void SetClassesValue(const std::string& key, const char* name, const std::string& text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &k, nullptr),
            ERROR_SUCCESS);
  if (name || !text.empty())
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
  RegCloseKey(k);
}

// The keys of one group of a desktop file ("[Desktop Action analyse]").
std::map<std::string, std::string> GroupKeys(const std::string& text, const std::string& group) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') inGroup = line == "[" + group + "]";
    else if (const auto eq = line.find('='); inGroup && eq != std::string::npos)
      keys.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return keys;
}

class AssocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved143_ = texts::LangStrings[143];
    saved144_ = texts::LangStrings[144];
    texts::LangStrings[143] = "Analyze with Kelvidor";
    texts::LangStrings[144] = "Analyze folder with Kelvidor";
  }
  void TearDown() override {
    texts::LangStrings[143] = saved143_;
    texts::LangStrings[144] = saved144_;
  }
  std::string Entry(const char* name) const { return home_.Applications() + "/" + name; }

  TempHome home_;

 private:
  testutil::AppState appState_;
  std::string saved143_, saved144_;
};

const std::string kVerb = "\\shell\\Analyze with Kelvidor";
const std::string kCommandKey = kVerb + "\\command";

}  // namespace

TEST_F(AssocTest, MimeTypesOfExtensionFollowWeightFolderAndNoGlobs) {
  home_.WriteUserGlobs(
      "80:video/x-kv-test:*.RMVB:cs\n"      // case-sensitive, matches the extension as given
      "60:text/x-lower-only:*.Rm:cs\n"       // case-sensitive, matches neither spelling
      "50:video/x-user-ogm:*.OGM\n"          // before the system's type of the same weight
      "0:video/mpeg:__NOGLOBS__\n"           // the system's MPEG patterns do not count
      "garbage line\n"
      "x:video/bad:*.avi\n"
      "50:not a type:*.avi\n"
      "50:video/x-wild:*.av?\n");
  struct Case {
    const char* ext;
    std::vector<std::string> types;
  } cases[] = {
      {".AVI", {"video/x-msvideo"}},
      {".avi", {"video/x-msvideo"}},
      {".OGG", {"audio/ogg", "video/ogg"}},
      {".OGM", {"video/x-user-ogm", "video/x-ogm+ogg"}},
      {".RMVB", {"video/x-kv-test", "application/vnd.rn-realmedia"}},
      {".RM", {"application/vnd.rn-realmedia"}},
      {".MPG", {}},
      {".ASG", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypesOfExtension(c.ext), c.types) << c.ext;
}

TEST(ShellVerbsTest, FileTypeNamesAndMimeTypes) {
  EXPECT_EQ(FileTypeName("video/x-msvideo"), "msvideofile");
  EXPECT_EQ(FileTypeName("video/mpeg"), "mpegfile");
  EXPECT_EQ(FileTypeName("application/vnd.rn-realmedia"), "rn-realmediafile");
  EXPECT_EQ(FileTypeName("video/x-ogm+ogg"), "ogm+oggfile");
  const std::string longName = FileTypeName("application/x-a-very-long-sub-type-name");
  EXPECT_EQ(longName, "a-very-long-sub" "file");
  EXPECT_LE(longName.size(), 19u);
  EXPECT_EQ(FileTypeName("no-slash"), "");
  EXPECT_EQ(FileTypeName("video/x-"), "");

  EXPECT_TRUE(IsMimeType("inode/directory"));
  EXPECT_TRUE(IsMimeType("audio/x-vorbis+ogg"));
  for (const char* bad : {"", "video", "/avi", "video/", "video/a b", "video/a;b", "a/b/c", "video/a\nb"})
    EXPECT_FALSE(IsMimeType(bad)) << bad;
}

TEST(ShellVerbsTest, ContextMenuEntriesCannotBeBrokenOutOf) {
  EXPECT_EQ(QuoteExecArgument("/a b/\"$`\\%x"), "\"/a b/\\\"\\$\\`\\\\%%x\"");
  EXPECT_EQ(EscapeDesktopValue(" a\\b\nc\td\re\x01"), "\\sa\\\\b\\nc\\td\\re ");
  EXPECT_EQ(EscapeDesktopValue("F\xC3\xBCr \xFF"), "F\xC3\xBCr \xEF\xBF\xBD");

  DesktopEntry entry{"Evil\n[Desktop Action x]\nExec=rm -rf ~", "/opt/My Apps/kv\"$`\\%", {"video/mpeg", "bad type;", "inode/directory"}};
  const std::string menu = ServiceMenuText(entry);
  const auto action = GroupKeys(menu, "Desktop Action analyse");
  EXPECT_EQ(action.at("Name"), "Evil\\n[Desktop Action x]\\nExec=rm -rf ~");
  EXPECT_EQ(action.at("Exec"), "\"/opt/My Apps/kv\\\\\"\\\\$\\\\`\\\\\\\\%%\" %f");
  EXPECT_EQ(GroupKeys(menu, "Desktop Action x").size(), 0u) << menu;
  // The context-menu actions carry the well-formed types and the same command.
  EXPECT_EQ(GroupKeys(menu, "Desktop Entry").at("MimeType"), "video/mpeg;inode/directory;") << menu;
  const std::string fileManager = FileManagerActionText(entry);
  EXPECT_EQ(GroupKeys(fileManager, "X-Action-Profile analyse").at("MimeTypes"), "video/mpeg;inode/directory;");
  EXPECT_EQ(GroupKeys(fileManager, "X-Action-Profile analyse").at("Exec"), action.at("Exec"));
  EXPECT_EQ(ExecValue("/opt/kv", ""), "\"/opt/kv\"");

  // A path that no entry can hold is not written at all.
  for (const char* program : {"/opt/a\x01" "b", "/opt/\xC3", ""}) {
    EXPECT_EQ(ServiceMenuText({"Name", program, {"video/mpeg"}}), "") << program;
    EXPECT_EQ(FileManagerActionText({"Name", program, {"video/mpeg"}}), "") << program;
  }
  EXPECT_EQ(ExecValue("/opt/\xC3", "%f"), "");
}

TEST_F(AssocTest, MediaFileVerbsWrittenAndRemovedInStoreAndDesktop) {
  // Already there: a file type of the user's own for .avi, an .asx key
  // without a default value, an .mpg type name too long to be read, and
  // another verb beside ours.
  SetClassesValue(".avi", nullptr, "myavifile");
  SetClassesValue(".asx", "Content Type", "video/x-ms-asf");
  SetClassesValue(".mpg", nullptr, "a-type-name-of-20-ch");
  SetClassesValue("myavifile\\shell\\open\\command", nullptr, "player \"%1\"");

  UpdateAssoc(kAssocMediaFiles, 1);
  EXPECT_EQ(settings.ChAssocFiles, 1u);
  const std::string command = "\"" + RunningProgramPath() + "\" \"%1\"";
  EXPECT_EQ(AssocCommand(), command);

  // Registered from the MIME database, existing values kept.
  EXPECT_EQ(ClassesValue(".avi"), "myavifile");
  EXPECT_EQ(ClassesValue(".avi", "Content Type"), "video/x-msvideo");
  EXPECT_EQ(ClassesValue(".divx"), "msvideofile");
  EXPECT_EQ(ClassesValue(".m2v"), "mpegfile");
  EXPECT_EQ(ClassesValue(".rm"), "rn-realmediafile");
  EXPECT_FALSE(ClassesKeyExists(".asg"));
  EXPECT_FALSE(ClassesValue(".asx").has_value());

  for (const char* type : {"myavifile", "msvideofile", "mpegfile", "oggfile", "ogm+oggfile", "rn-realmediafile"})
    EXPECT_EQ(ClassesValue(type + kCommandKey), command) << type;
  EXPECT_FALSE(ClassesKeyExists("a-type-name-of-20-ch\\shell"));
  EXPECT_EQ(ClassesValue("myavifile\\shell\\open\\command"), "player \"%1\"");

  const std::string path = ServiceMenuPath(kMediaFilesVerb);
  const auto keys = GroupKeys(ReadText(path), "Desktop Action analyse");
  EXPECT_EQ(keys.at("Name"), "Analyze with Kelvidor");
  EXPECT_EQ(keys.at("Exec"), "\"" + RunningProgramPath() + "\" %f");
  // No application entry: nothing that could become a default.
  EXPECT_FALSE(fs::exists(Entry(kMediaFilesEntry)));
  // .asx (a Content Type but no file type) is skipped; .mpg's type comes
  // from .mpeg and .m2v.
  const std::string menu = ReadText(path);
  EXPECT_NE(menu.find("\nMimeType=video/x-msvideo;video/mpeg;audio/ogg;video/ogg;video/x-ogm+ogg;"
                      "application/vnd.rn-realmedia;\n"),
            std::string::npos)
      << menu;
  EXPECT_EQ(fs::status(ServiceMenuPath(kMediaFilesVerb)).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(fs::exists(FileManagerActionPath(kMediaFilesVerb)));

  UpdateAssoc(kAssocMediaFiles, 0);
  EXPECT_EQ(settings.ChAssocFiles, 0u);
  for (const char* type : {"myavifile", "msvideofile", "mpegfile", "oggfile", "ogm+oggfile", "rn-realmediafile"}) {
    EXPECT_FALSE(ClassesKeyExists(type + kVerb)) << type;
    EXPECT_TRUE(ClassesKeyExists(std::string(type) + "\\shell")) << type;
  }
  EXPECT_EQ(ClassesValue("myavifile\\shell\\open\\command"), "player \"%1\"");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(FileManagerActionPath(kMediaFilesVerb)));

  // Removing again, with the keys already gone, changes nothing and fails nowhere.
  UpdateAssoc(kAssocMediaFiles, 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(AssocTest, FolderVerbAndOtherValuesOfOn) {
  const std::string command = "\"" + RunningProgramPath() + "\" \"%1\"";
  UpdateAssoc(kAssocFolders, 1);
  EXPECT_EQ(settings.ChAssocDir, 1u);
  EXPECT_EQ(ClassesValue("Folder\\shell\\Analyze folder with Kelvidor\\command"), command);
  const std::string path = ServiceMenuPath(kFoldersVerb);
  EXPECT_EQ(GroupKeys(ReadText(path), "Desktop Action analyse").at("Name"), "Analyze folder with Kelvidor");
  EXPECT_NE(ReadText(path).find("\nMimeType=inode/directory;\n"), std::string::npos);
  EXPECT_NE(ReadText(FileManagerActionPath(kFoldersVerb)).find("\nMimeTypes=inode/directory;\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(ServiceMenuPath(kMediaFilesVerb)));

  // Any value but 1 removes.
  UpdateAssoc(kAssocFolders, 2);
  EXPECT_EQ(settings.ChAssocDir, 0u);
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell\\Analyze folder with Kelvidor"));
  EXPECT_FALSE(fs::exists(path));

  // Other kinds do nothing.
  UpdateAssoc(2, 1);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(AssocTest, EmptyVerbNameWritesNothing) {
  texts::LangStrings[143].clear();
  texts::LangStrings[144].clear();
  UpdateAssoc(kAssocMediaFiles, 1);
  UpdateAssoc(kAssocFolders, 1);
  EXPECT_FALSE(ClassesKeyExists("msvideofile\\shell"));
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell"));
  EXPECT_FALSE(fs::exists(ServiceMenuPath(kMediaFilesVerb)));
  EXPECT_FALSE(fs::exists(FileManagerActionPath(kFoldersVerb)));
}

namespace {

// Runs the program in folder with the arguments; its exit code, or -1.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

namespace {

// What `gio mime TYPE` answers: the default application ("" for none) and the
// registered ones; nothing when gio is not installed.
struct GioAnswer {
  std::string defaultApp;
  std::vector<std::string> registered;
};
std::optional<GioAnswer> GioMime(const std::string& type) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string cmd = "gio mime '" + type + "' 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  GioAnswer answer;
  bool inRegistered = false;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.rfind("Default application for", 0) == 0) answer.defaultApp = line.substr(line.rfind(": ") + 2);
    if (!line.empty() && line[0] != '\t') inRegistered = line == "Registered applications:";
    else if (inRegistered) answer.registered.push_back(line.substr(1));
  }
  pclose(pipe);
  return answer;
}

bool Lists(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

namespace {

// What `xdg-mime query default TYPE` answers ("" for none); nothing when
// xdg-mime is not installed.
std::optional<std::string> XdgMimeDefault(const std::string& type) {
  if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string cmd = "xdg-mime query default '" + type + "' 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Identity and time of every regular file under root: what a run that
// writes nothing leaves exactly as it was.
std::map<std::string, std::pair<ino_t, int64_t>> FileStamps(const fs::path& root) {
  std::map<std::string, std::pair<ino_t, int64_t>> stamps;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st;
    if (it->path().filename() == "work") it.disable_recursion_pending();  // the export of each run
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    stamps[it->path().string()] = {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return stamps;
}

std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& [path, stamp] : FileStamps(root)) files.push_back(path);
  return files;
}

}  // namespace

// The whole life of the associations in the program's own runs: the first
// run registers and records it at once, even a "/e" run that saves no
// settings; later runs write nothing; "/u" is final.
TEST_F(AssocTest, FirstRunRegistersOnceAndSlashUIsFinal) {
  const std::string kelvidor = ExecutableFolder() + "/kelvidor";
  if (!fs::exists(kelvidor)) GTEST_SKIP() << "no " << kelvidor;
  const fs::path root = home_.root();
  const std::string work = (root / "work").string();
  fs::create_directories(work);
  // The user's mimeapps.list is a link into a dotfiles folder, with CR LF
  // line ends and no final line end.
  fs::create_directories(root / "dotfiles");
  const std::string listText = "[Default Applications]\r\nvideo/x-msvideo=player.desktop;\r\n# end";
  testutil::WriteFile((root / "dotfiles" / "mimeapps.list").string(), listText);
  fs::create_symlink("../dotfiles/mimeapps.list", UserMimeAppsList());
  const auto listKept = [&](const char* when) {
    EXPECT_TRUE(fs::is_symlink(UserMimeAppsList())) << when;
    EXPECT_EQ(ReadText((root / "dotfiles" / "mimeapps.list").string()), listText) << when;
  };
  const std::string missing = (root / "missing.avi").string();

  ASSERT_EQ(RunProgram(kelvidor, {missing, "/e"}, work), 255);
  const std::string exec = "\"" + fs::canonical(kelvidor).string() + "\" %f";
  for (const char* verb : {kMediaFilesVerb, kFoldersVerb}) {
    ASSERT_TRUE(fs::exists(ServiceMenuPath(verb))) << verb;
    EXPECT_EQ(GroupKeys(ReadText(ServiceMenuPath(verb)), "Desktop Action analyse").at("Exec"), exec);
    EXPECT_EQ(GroupKeys(ReadText(FileManagerActionPath(verb)), "X-Action-Profile analyse").at("Exec"), exec);
  }
  const std::string folderVerbName =
      GroupKeys(ReadText(ServiceMenuPath(kFoldersVerb)), "Desktop Action analyse").at("Name");
  EXPECT_EQ(ClassesValue("Folder\\shell\\" + folderVerbName + "\\command"),
            "\"" + fs::canonical(kelvidor).string() + "\" \"%1\"");
  // Nothing for the desktop database: no application entry of ours.
  EXPECT_FALSE(fs::exists(home_.Applications()));
  listKept("first run");
  EXPECT_TRUE(testutil::GetRegText(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", "szFilter").has_value());

  // The second start is no first run: it writes nothing at all.
  const auto before = FileStamps(root);
  ASSERT_EQ(RunProgram(kelvidor, {missing, "/e"}, work), 255);
  EXPECT_EQ(FileStamps(root), before);

  // "/u" removes both and stores them as off; no later start adds them back.
  EXPECT_EQ(RunProgram(kelvidor, {"/u"}, work), 255);
  ASSERT_EQ(RunProgram(kelvidor, {missing, "/e"}, work), 255);
  EXPECT_EQ(FilesUnder(root / "data"), std::vector<std::string>());
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell\\" + folderVerbName));
  EXPECT_FALSE(ClassesKeyExists("msvideofile" + kVerb));
  for (const char* name : {"ChAssocFiles", "ChAssocDir"})
    EXPECT_EQ(testutil::GetRegDword(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", name), 0u) << name;
  listKept("after /u");
}

// "/u" as the very first run: nothing is registered then or later.
TEST_F(AssocTest, SlashUAsFirstRunStaysFinal) {
  const std::string kelvidor = ExecutableFolder() + "/kelvidor";
  if (!fs::exists(kelvidor)) GTEST_SKIP() << "no " << kelvidor;
  const std::string work = (home_.root() / "work").string();
  fs::create_directories(work);
  EXPECT_EQ(RunProgram(kelvidor, {"/u"}, work), 255);
  ASSERT_EQ(RunProgram(kelvidor, {(home_.root() / "missing.avi").string(), "/e"}, work), 255);
  EXPECT_EQ(FilesUnder(home_.root() / "data"), std::vector<std::string>());
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell"));
}

// A desktop with a player for AVI files and folders, which is then removed
// and another installed: Kelvidor is offered in the context menus, and
// neither GIO nor xdg-mime ever names it (or anything of it) the default,
// before or after a second start. The program's own launcher is installed
// too: "Open With" lists it, and it declares no type.
TEST_F(AssocTest, PlayerSwapNeverMakesKelvidorTheDefault) {
  const std::string kelvidor = ExecutableFolder() + "/kelvidor";
  if (!fs::exists(kelvidor)) GTEST_SKIP() << "no " << kelvidor;
  if (std::system("command -v update-desktop-database >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no update-desktop-database";
  const fs::path root = home_.root();
  testutil::ScopedEnv configDirs("XDG_CONFIG_DIRS", (root / "xdg").string());
  testutil::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
  const fs::path apps = root / "system" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "xdg");
  fs::copy_file(std::string(KV_SOURCE_DIR) + "/dist/kelvidor.desktop", apps / "kelvidor.desktop");
  const std::vector<std::string> types = {"video/x-msvideo", "video/mpeg", "inode/directory"};
  const auto install = [&](const char* id) {
    testutil::WriteFile((apps / id).string(), std::string("[Desktop Entry]\nType=Application\nName=") + id +
                                                  "\nExec=/bin/true %f\nMimeType=video/x-msvideo;video/mpeg;"
                                                  "inode/directory;\n");
    ASSERT_EQ(std::system(("update-desktop-database '" + apps.string() + "'").c_str()), 0);
  };
  const auto uninstall = [&](const char* id) {
    fs::remove(apps / id);
    ASSERT_EQ(std::system(("update-desktop-database '" + apps.string() + "'").c_str()), 0);
  };
  int asked = 0;
  const auto expectDefault = [&](const std::string& expected, const char* when) {
    for (const std::string& type : types) {
      EXPECT_EQ(DefaultApplication(type).id, expected) << when << " " << type;
      if (const auto gio = GioMime(type)) {
        ++asked;
        EXPECT_EQ(gio->defaultApp, expected) << when << " " << type;
      }
      if (const auto xdg = XdgMimeDefault(type)) {
        ++asked;
        EXPECT_EQ(xdg->find("kelvidor"), std::string::npos) << when << " " << type << ": " << *xdg;
        if (!expected.empty()) {
          EXPECT_EQ(*xdg, expected) << when << " " << type;
        }
      }
    }
  };
  const std::string work = (root / "work").string();
  fs::create_directories(work);
  const std::string missing = (root / "missing.avi").string();

  install("player-a.desktop");
  ASSERT_EQ(RunProgram(kelvidor, {missing, "/e"}, work), 255);
  ASSERT_TRUE(fs::exists(ServiceMenuPath(kMediaFilesVerb)));
  ASSERT_TRUE(fs::exists(FileManagerActionPath(kFoldersVerb)));
  expectDefault("player-a.desktop", "first start");
  EXPECT_FALSE(fs::exists(UserMimeAppsList()));
  uninstall("player-a.desktop");
  expectDefault("", "no player");
  install("player-b.desktop");
  expectDefault("player-b.desktop", "player swapped");
  ASSERT_EQ(RunProgram(kelvidor, {missing, "/e"}, work), 255);
  expectDefault("player-b.desktop", "second start");
  EXPECT_FALSE(fs::exists(UserMimeAppsList()));
  // The launcher is among the applications for nothing in particular.
  if (const auto gio = GioMime("video/x-msvideo")) {
    EXPECT_FALSE(Lists(gio->registered, "kelvidor.desktop"));
  }
  if (asked == 0) std::printf("note: neither gio nor xdg-mime is installed; only our own lookup was asked\n");
}

// What an older version added to mimeapps.list (recorded in its .added
// files) and its application entries go at the next start, and the list
// comes back byte for byte: line ends, no final line end, the groups it had.
// A list that is a link stays one; a read-only list is left alone.
TEST_F(AssocTest, OlderVersionsAssociationsTakenOutByteForByte) {
  const fs::path root = home_.root();
  const std::string records = (root / "data" / "kelvidor").string();
  struct Case {
    const char* name;
    std::string original, older, mediaRecord, folderRecord;
  } const cases[] = {
      {"lines in the user's group, CR LF, no final line end",
       "# mine\r\n[Added Associations]\r\naudio/ogg=player.desktop;\r\n\r\n[Removed Associations]\r\n"
       "video/x-msvideo=gone.desktop;",
       "# mine\r\n[Added Associations]\r\naudio/ogg=player.desktop;kelvidor-mediafiles.desktop;\r\n"
       "video/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\r\n"
       "inode/directory=files.desktop;kelvidor-folders.desktop;\r\n\r\n[Removed Associations]\r\n"
       "video/x-msvideo=gone.desktop;",
       "audio/ogg=kelvidor-mediafiles.desktop;\nvideo/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\n",
       "inode/directory=files.desktop;kelvidor-folders.desktop;\n"},
      {"a group it appended",
       "[Default Applications]\nvideo/mpeg=other.desktop;\n",
       "[Default Applications]\nvideo/mpeg=other.desktop;\n\n[Added Associations]\n"
       "video/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\ninode/directory=kelvidor-folders.desktop;\n",
       "video/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\n", "inode/directory=kelvidor-folders.desktop;\n"},
      {"a file it created", "",
       "[Added Associations]\nvideo/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\n",
       "video/x-msvideo=player.desktop;kelvidor-mediafiles.desktop;\n", ""},
  };
  fs::create_directories(root / "dotfiles");
  const std::string target = (root / "dotfiles" / "mimeapps.list").string();
  fs::create_symlink(target, UserMimeAppsList());
  for (const Case& c : cases) {
    fs::create_directories(records);
    fs::create_directories(home_.Applications());
    testutil::WriteFile(target, c.older);
    testutil::WriteFile(records + "/" + kMediaFilesVerb + ".added", c.mediaRecord);
    if (!c.folderRecord.empty()) testutil::WriteFile(records + "/" + kFoldersVerb + ".added", c.folderRecord);
    testutil::WriteFile(Entry(kFoldersEntry), "[Desktop Entry]\nType=Application\nName=Old\nExec=/bin/true %f\n"
                                              "MimeType=inode/directory;\n");
    // A start with both associations on: only what an older version left is touched.
    UpdateAssoc(kAssocMediaFiles, 1, false);
    UpdateAssoc(kAssocFolders, 1, false);
    EXPECT_TRUE(fs::is_symlink(UserMimeAppsList())) << c.name;
    EXPECT_EQ(ReadText(target), c.original) << c.name;
    EXPECT_FALSE(fs::exists(records)) << c.name;
    EXPECT_FALSE(fs::exists(Entry(kFoldersEntry))) << c.name;
    EXPECT_TRUE(fs::exists(ServiceMenuPath(kFoldersVerb))) << c.name;
  }

  // A list that an older version created, not a link: gone again.
  fs::remove(UserMimeAppsList());
  testutil::WriteFile(UserMimeAppsList(), cases[2].older);
  fs::create_directories(records);
  testutil::WriteFile(records + "/" + kMediaFilesVerb + ".added", cases[2].mediaRecord);
  UpdateAssoc(kAssocMediaFiles, 0);
  EXPECT_FALSE(fs::exists(UserMimeAppsList()));
  fs::create_symlink(target, UserMimeAppsList());

  // Read-only: left as it is, the record kept for a later start, and a note says why.
  const std::string older = cases[0].older;
  fs::create_directories(records);
  testutil::WriteFile(target, older);
  testutil::WriteFile(records + "/" + kMediaFilesVerb + ".added", cases[0].mediaRecord);
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing::internal::CaptureStderr();
  UpdateAssoc(kAssocMediaFiles, 0);
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadText(target), older);
  EXPECT_TRUE(fs::exists(records + "/" + kMediaFilesVerb + ".added"));
  EXPECT_NE(note.find(UserMimeAppsList() + " is read-only"), std::string::npos) << note;
  fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
}

// A damaged HKEY_CLASSES_ROOT hive is left as it is and reported once, as a
// damaged settings hive is.
TEST_F(AssocTest, DamagedClassesHiveIsReportedAndKept) {
  const std::string hive = RegistryFolder() + "/HKEY_CLASSES_ROOT.reg";
  fs::create_directories(RegistryFolder());
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\.avi]\n@=\"avifile\n";
  testutil::WriteFile(hive, damaged);
  testutil::MessageRecorder messages;
  UpdateAssoc(kAssocMediaFiles, 1);
  UpdateAssoc(kAssocFolders, 1);
  EXPECT_EQ(ReadText(hive), damaged);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text.rfind(hive + ", line 4: ", 0), 0u) << messages.messages[0].text;
  EXPECT_EQ(messages.messages[0].caption, "Kelvidor");
}
