#include <gtest/gtest.h>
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

// The keys of a desktop entry's single group; fails the test on any line
// that is neither the group header, a comment nor key=value.
std::multimap<std::string, std::string> EntryKeys(const std::string& text) {
  std::multimap<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  int groups = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      ++groups;
      EXPECT_EQ(line, "[Desktop Entry]");
      continue;
    }
    const auto eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq != std::string::npos) keys.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  EXPECT_EQ(groups, 1);
  return keys;
}

// desktop-file-validate's verdict, when the tool is installed.
void ExpectValidEntry(const std::string& path) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return;
  const std::string cmd = "desktop-file-validate '" + path + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadText(path);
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

TEST(ShellVerbsTest, DesktopEntryTextCannotBeBrokenOutOf) {
  EXPECT_EQ(QuoteExecArgument("/a b/\"$`\\%x"), "\"/a b/\\\"\\$\\`\\\\%%x\"");
  EXPECT_EQ(EscapeDesktopValue(" a\\b\nc\td\re\x01"), "\\sa\\\\b\\nc\\td\\re ");
  EXPECT_EQ(EscapeDesktopValue("F\xC3\xBCr \xFF"), "F\xC3\xBCr \xEF\xBF\xBD");

  DesktopEntry entry{"Evil\n[Desktop Action x]\nExec=rm -rf ~", "/opt/My Apps/kv\"$`\\%", {"video/mpeg", "bad type;", "inode/directory"}};
  const std::string text = DesktopEntryText(entry);
  const auto keys = EntryKeys(text);
  EXPECT_EQ(keys.count("Exec"), 1u);
  EXPECT_EQ(keys.find("Name")->second, "Evil\\n[Desktop Action x]\\nExec=rm -rf ~");
  EXPECT_EQ(keys.find("Exec")->second, "\"/opt/My Apps/kv\\\\\"\\\\$\\\\`\\\\\\\\%%\" %f");
  // The application entry declares no type: it never becomes a default by itself.
  EXPECT_EQ(keys.count("MimeType"), 0u);
  // The context-menu actions carry the well-formed types and the same command.
  const std::string menu = ServiceMenuText(entry);
  EXPECT_NE(menu.find("\nMimeType=video/mpeg;inode/directory;\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("\nExec=" + keys.find("Exec")->second + "\n"), std::string::npos) << menu;
  EXPECT_NE(FileManagerActionText(entry).find("\nMimeTypes=video/mpeg;inode/directory;\n"), std::string::npos);
  EXPECT_EQ(ExecValue("/opt/kv", ""), "\"/opt/kv\"");

  testutil::TempDir dir;
  testutil::WriteFile(dir.File("evil.desktop"), text);
  ExpectValidEntry(dir.File("evil.desktop"));

  // A path that no entry can hold is not written at all.
  EXPECT_EQ(DesktopEntryText({"Name", "/opt/a\x01" "b", {"video/mpeg"}}), "");
  EXPECT_EQ(DesktopEntryText({"Name", "/opt/\xC3", {"video/mpeg"}}), "");
  EXPECT_EQ(DesktopEntryText({"Name", "", {"video/mpeg"}}), "");
  EXPECT_EQ(ServiceMenuText({"Name", "/opt/a\x01" "b", {"video/mpeg"}}), "");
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

  const std::string path = Entry(kMediaFilesEntry);
  const auto keys = EntryKeys(ReadText(path));
  EXPECT_EQ(keys.find("Name")->second, "Analyze with Kelvidor");
  EXPECT_EQ(keys.find("Exec")->second, "\"" + RunningProgramPath() + "\" %f");
  ExpectValidEntry(path);
  // .asx (a Content Type but no file type) is skipped; .mpg's type comes
  // from .mpeg and .m2v.
  const std::string menu = ReadText(ServiceMenuPath(kMediaFilesVerb));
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
  EXPECT_FALSE(fs::exists(ServiceMenuPath(kMediaFilesVerb)));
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
  const std::string path = Entry(kFoldersEntry);
  const auto keys = EntryKeys(ReadText(path));
  EXPECT_EQ(keys.find("Name")->second, "Analyze folder with Kelvidor");
  EXPECT_NE(ReadText(ServiceMenuPath(kFoldersVerb)).find("\nMimeType=inode/directory;\n"), std::string::npos);
  ExpectValidEntry(path);
  EXPECT_FALSE(fs::exists(Entry(kMediaFilesEntry)));

  // Any value but 1 removes.
  UpdateAssoc(kAssocFolders, 2);
  EXPECT_EQ(settings.ChAssocDir, 0u);
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell\\Analyze folder with Kelvidor"));
  EXPECT_FALSE(fs::exists(path));

  // Other kinds do nothing.
  UpdateAssoc(2, 1);
  EXPECT_FALSE(fs::exists(home_.Applications() + "/" + kFoldersEntry));
}

TEST_F(AssocTest, EmptyVerbNameWritesNothing) {
  texts::LangStrings[143].clear();
  texts::LangStrings[144].clear();
  UpdateAssoc(kAssocMediaFiles, 1);
  UpdateAssoc(kAssocFolders, 1);
  EXPECT_FALSE(ClassesKeyExists("msvideofile\\shell"));
  EXPECT_FALSE(ClassesKeyExists("Folder\\shell"));
  EXPECT_FALSE(fs::exists(Entry(kMediaFilesEntry)));
  EXPECT_FALSE(fs::exists(Entry(kFoldersEntry)));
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

TEST_F(AssocTest, FirstRunAddsBothAndSlashURemovesThem) {
  const std::string kelvidor = ExecutableFolder() + "/kelvidor";
  if (!fs::exists(kelvidor)) GTEST_SKIP() << "no " << kelvidor;
  const std::string work = (home_.root() / "work").string();
  fs::create_directories(work);

  // The first run (no settings stored) adds both associations.
  ASSERT_EQ(RunProgram(kelvidor, {(home_.root() / "missing.avi").string(), "/e"}, work), 255);
  const std::string files = Entry(kMediaFilesEntry), folders = Entry(kFoldersEntry);
  ASSERT_TRUE(fs::exists(files));
  ASSERT_TRUE(fs::exists(folders));
  const std::string exec = "\"" + fs::canonical(kelvidor).string() + "\" %f";
  EXPECT_EQ(EntryKeys(ReadText(files)).find("Exec")->second, exec);
  EXPECT_EQ(EntryKeys(ReadText(folders)).find("Exec")->second, exec);
  const auto folderVerb = ClassesValue("Folder\\shell\\" + EntryKeys(ReadText(folders)).find("Name")->second +
                                       "\\command");
  EXPECT_EQ(folderVerb, "\"" + fs::canonical(kelvidor).string() + "\" \"%1\"");

  // "/u" alone removes both and ends with -1.
  EXPECT_EQ(RunProgram(kelvidor, {"/u"}, work), 255);
  EXPECT_FALSE(fs::exists(files));
  EXPECT_FALSE(fs::exists(folders));
  HKEY shell = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Folder\\shell", 0, KEY_READ, &shell), ERROR_SUCCESS);
  DWORD subKeys = 99;
  RegQueryInfoKey(shell, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
  RegCloseKey(shell);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_FALSE(ClassesKeyExists("msvideofile" + kVerb));
  // ...and stores them as off, so that the next start leaves them off.
  HKEY settingsKey = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Kelvidor", 0, KEY_READ, &settingsKey), ERROR_SUCCESS);
  for (const char* name : {"ChAssocFiles", "ChAssocDir"}) {
    DWORD value = 99, size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(settingsKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0u) << name;
  }
  RegCloseKey(settingsKey);
}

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

// A desktop with a file manager and a player registered system-wide: the
// associations offer Kelvidor without changing any default, and removing them
// leaves the user's mimeapps.list as it was.
TEST_F(AssocTest, AssociationsTakeNoDefaultOver) {
  const fs::path root = home_.root();
  testutil::ScopedEnv configDirs("XDG_CONFIG_DIRS", (root / "xdg").string());
  testutil::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
  const fs::path apps = root / "system" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "xdg");
  const auto app = [&](const char* id, const char* types) {
    testutil::WriteFile((apps / id).string(), std::string("[Desktop Entry]\nType=Application\nName=") + id +
                                                  "\nExec=/bin/true %f\nMimeType=" + types + "\n");
  };
  app("files.desktop", "inode/directory;");
  // The player does not name the Ogg video types: it plays them as
  // application/ogg, their parent type.
  app("player.desktop", "video/x-msvideo;video/mpeg;application/ogg;audio/ogg;");
  app("other.desktop", "video/mpeg;");
  testutil::WriteFile((root / "system" / "mime" / "subclasses").string(),
                      std::string("video/ogg application/ogg\nvideo/x-ogm+ogg video/ogg\n"));
  testutil::WriteFile((root / "system" / "mime" / "aliases").string(), std::string("video/avi video/x-msvideo\n"));
  // The system's explicit choice for MPEG.
  testutil::WriteFile((root / "xdg" / "mimeapps.list").string(),
                      std::string("[Default Applications]\nvideo/mpeg=other.desktop\n"));
  // The user's own list, with a comment and another group.
  const std::string userList = UserMimeAppsList();
  const std::string userText = "# mine\n[Added Associations]\naudio/ogg=player.desktop;\n\n[Removed Associations]\n"
                               "video/x-msvideo=gone.desktop;\n";
  testutil::WriteFile(userList, userText);
  if (std::system(("update-desktop-database '" + apps.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no update-desktop-database";

  struct Expect {
    const char* type;
    const char* defaultApp;
    bool offered;  // Kelvidor in its list after adding
  } const types[] = {
      {"video/x-msvideo", "player.desktop", true},  {"video/avi", "player.desktop", true},
      {"video/mpeg", "other.desktop", true},        {"video/ogg", "player.desktop", true},
      {"video/x-ogm+ogg", "player.desktop", true},  {"audio/ogg", "player.desktop", true},
      {"inode/directory", "files.desktop", true},
      // No application at all: Kelvidor would become its default, so it is
      // offered there only by the context menus.
      {"application/vnd.rn-realmedia", "", false},
  };
  const auto checkDefaults = [&](const char* when) {
    for (const Expect& t : types) {
      EXPECT_EQ(DefaultApplication(t.type).id, t.defaultApp) << when << " " << t.type;
      if (const auto gio = GioMime(t.type)) {
        EXPECT_EQ(gio->defaultApp, t.defaultApp) << when << " " << t.type;
      }
    }
  };
  checkDefaults("before");

  UpdateAssoc(kAssocMediaFiles, 1);
  UpdateAssoc(kAssocFolders, 1);
  checkDefaults("added");
  for (const Expect& t : types) {
    const std::string ours = std::string(t.type) == "inode/directory" ? kFoldersEntry : kMediaFilesEntry;
    if (const auto gio = GioMime(t.type)) {
      EXPECT_EQ(Lists(gio->registered, ours), t.offered) << t.type;
    }
  }
  const std::string added = ReadText(userList);
  EXPECT_EQ(added.rfind("# mine\n[Added Associations]\n", 0), 0u) << added;
  EXPECT_NE(added.find("\naudio/ogg=player.desktop;kelvidor-mediafiles.desktop;\n"), std::string::npos) << added;
  // The explicit default needs no help; the others stay in front.
  EXPECT_NE(added.find("\nvideo/mpeg=kelvidor-mediafiles.desktop;\n"), std::string::npos) << added;
  EXPECT_NE(added.find("\ninode/directory=files.desktop;kelvidor-folders.desktop;\n"), std::string::npos) << added;
  EXPECT_NE(added.find("\n[Removed Associations]\nvideo/x-msvideo=gone.desktop;\n"), std::string::npos) << added;

  // Switched on again (a language change): nothing is added twice.
  UpdateAssoc(kAssocMediaFiles, 1);
  EXPECT_EQ(ReadText(userList), added);

  // An entry left by an older version, declaring the types, is put right at
  // the next start, which otherwise leaves the desktop's files alone.
  testutil::WriteFile(Entry(kFoldersEntry), "[Desktop Entry]\nType=Application\nName=Old\nExec=/bin/true %f\n"
                                            "MimeType=inode/directory;\n");
  UpdateAssoc(kAssocFolders, 1, false);
  EXPECT_EQ(EntryKeys(ReadText(Entry(kFoldersEntry))).count("MimeType"), 0u);
  const std::string menu = ReadText(ServiceMenuPath(kMediaFilesVerb));
  fs::remove(ServiceMenuPath(kMediaFilesVerb));
  UpdateAssoc(kAssocMediaFiles, 1, false);
  EXPECT_FALSE(fs::exists(ServiceMenuPath(kMediaFilesVerb)));
  testutil::WriteFile(ServiceMenuPath(kMediaFilesVerb), menu);

  UpdateAssoc(kAssocMediaFiles, 0);
  UpdateAssoc(kAssocFolders, 0);
  checkDefaults("removed");
  for (const Expect& t : types)
    if (const auto gio = GioMime(t.type)) {
      EXPECT_FALSE(Lists(gio->registered, kMediaFilesEntry)) << t.type;
      EXPECT_FALSE(Lists(gio->registered, kFoldersEntry)) << t.type;
    }
  EXPECT_EQ(ReadText(userList), userText);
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
