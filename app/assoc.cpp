#include "app/assoc.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/format.h"
#include "texts/texts.h"
#include "app/options.h"
#include "app/settings.h"
#include "platform/store/registry.h"
#include "platform/desktop/shellverbs.h"

namespace app {

using namespace texts;

using namespace platform;

namespace {

// The file-type name is read into 20 bytes: up to 19 characters and the
// terminator; a longer one is not read.
constexpr DWORD kFileTypeBuffer = 20;
constexpr DWORD kContentTypeBuffer = 256;

// The verb's command key with the verb key above it, or the removal of both.
void SetVerb(const std::string& verbKey, const std::string& command, bool on) {
  const std::string commandKey = verbKey + "\\command";
  if (on) {
    RegKey key;
    if (key.Create(HKEY_CLASSES_ROOT, commandKey) == ERROR_SUCCESS) key.SetText(nullptr, command);
  } else {
    RegDeleteKey(HKEY_CLASSES_ROOT, commandKey.c_str());
    RegDeleteKey(HKEY_CLASSES_ROOT, verbKey.c_str());
  }
}

// A damaged HKEY_CLASSES_ROOT hive: the verbs cannot be read or changed; the
// file is left as it is and the user told, as for the settings.
// Shown once for each fault, not again by the next update.
void ReportDamagedClassesHive() {
  static std::string reported;
  RegKey root;
  if (root.Open(HKEY_CLASSES_ROOT, "", KEY_QUERY_VALUE) != ERROR_INVALID_DATA) return;
  const std::string why = RegLastErrorText();
  if (why == reported) return;
  reported = why;
  ReportDamagedStore();
}

void AddMimeTypes(std::vector<std::string>& all, const std::vector<std::string>& types) {
  for (const std::string& t : types)
    if (IsMimeType(t) && std::find(all.begin(), all.end(), t) == all.end()) all.push_back(t);
}

// The desktop's side of a verb: offered under the verb's name for the MIME
// types, or removed. A verb for no type at all is not written.
void SetDesktopVerb(const char* id, const std::string& verb, std::vector<std::string> mimeTypes, bool on) {
  if (on && !verb.empty() && !mimeTypes.empty() && AddVerb(id, {verb, RunningProgramPath(), std::move(mimeTypes)}))
    return;
  RemoveVerb(id);
}

}  // namespace

std::string AssocCommand() {
  std::string program = RunningProgramPath();
  if (program.empty()) program = settings.programFolder + "/kelvidor";
  return analysis::FormatText("\"%s\" \"%%1\"", {program});
}

void UpdateAssoc(int kind, int on, bool desktop) {
  const std::string command = AssocCommand();
  const bool add = on == 1;
  if (kind != kAssocMediaFiles && kind != kAssocFolders) return;
  // What an older version wrote for the verb is put right at the next start.
  if (add && !desktop) desktop = HasOlderVerbFiles(kind == kAssocMediaFiles ? kMediaFilesVerb : kFoldersVerb);
  // The keys of the verbs, written to the hive's file once.
  RegChangeGroup group(HKEY_CLASSES_ROOT);
  ReportDamagedClassesHive();
  if (kind == kAssocMediaFiles) {
    settings.ChAssocFiles = add ? 1 : 0;
    const std::string& verb = texts::LangStrings[kTextFileVerb];
    // What the MIME database knows of the extensions, registered as an
    // installer would have done it on Windows.
    if (add) RegisterFileTypes(kAssocExtensions);
    std::vector<std::string> mimeTypes;
    for (const char* ext : kAssocExtensions) {
      RegKey key;
      if (key.Open(HKEY_CLASSES_ROOT, ext, KEY_QUERY_VALUE) != ERROR_SUCCESS) continue;
      const std::optional<std::string> fileType = key.Text(nullptr, kFileTypeBuffer);
      const std::optional<std::string> contentType =
          add ? key.Text("Content Type", kContentTypeBuffer) : std::nullopt;
      key.Close();
      // An empty name or verb would put the keys onto the shell key itself.
      if (!fileType || fileType->empty() || verb.empty()) continue;
      SetVerb(analysis::FormatText("%s\\shell\\%s", {*fileType, verb}), command, add);
      if (add && desktop) {
        if (contentType) AddMimeTypes(mimeTypes, {*contentType});
        AddMimeTypes(mimeTypes, MimeTypesOfExtension(ext));
      }
    }
    if (desktop) SetDesktopVerb(kMediaFilesVerb, verb, std::move(mimeTypes), add);
  } else if (kind == kAssocFolders) {
    settings.ChAssocDir = add ? 1 : 0;
    const std::string& verb = texts::LangStrings[kTextFolderVerb];
    if (!verb.empty()) SetVerb(analysis::FormatText("Folder\\shell\\%s", {verb}), command, add);
    if (desktop) SetDesktopVerb(kFoldersVerb, verb, {"inode/directory"}, add);
  }
}

}  // namespace app
