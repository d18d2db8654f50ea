#include "app/assoc.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/format.h"
#include "analysis/texts.h"
#include "app/options.h"
#include "platform/registry.h"
#include "platform/shellverbs.h"

namespace app {

using namespace platform;

namespace {

// The file-type name is read into 20 bytes: up to 19 characters and the
// terminator; a longer one is not read.
constexpr DWORD kFileTypeBuffer = 20;
constexpr DWORD kContentTypeBuffer = 256;

// A text value of an opened key, up to its terminator; false when it cannot
// be read into capacity bytes.
bool ReadTextValue(HKEY key, const char* name, DWORD capacity, std::string& out) {
  std::vector<BYTE> data(capacity);
  DWORD size = capacity;
  if (RegQueryValueEx(key, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return false;
  const auto* text = reinterpret_cast<const char*>(data.data());
  const std::size_t length = strnlen(text, size);
  if (length >= capacity) return false;  // no room for the terminator
  out.assign(text, length);
  return true;
}

// Step 2.4 of the verb: the command key with the verb key above it, or the
// removal of both.
void SetVerb(const std::string& verbKey, const std::string& command, bool on) {
  const std::string commandKey = verbKey + "\\command";
  if (on) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, commandKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &key, &disposition) == ERROR_SUCCESS) {
      RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                    static_cast<DWORD>(command.size() + 1));
      RegCloseKey(key);
    }
  } else {
    RegDeleteKey(HKEY_CLASSES_ROOT, commandKey.c_str());
    RegDeleteKey(HKEY_CLASSES_ROOT, verbKey.c_str());
  }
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
  // An entry of an older version that declared the types is written again.
  if (add && !desktop) desktop = VerbEntryDeclaresTypes(kind == kAssocMediaFiles ? kMediaFilesVerb : kFoldersVerb);
  if (kind == kAssocMediaFiles) {
    settings.ChAssocFiles = add ? 1 : 0;
    const std::string& verb = analysis::LangStrings[143];
    // What the MIME database knows of the extensions, registered as an
    // installer would have done it on Windows.
    if (add) RegisterFileTypes(kAssocExtensions);
    std::vector<std::string> mimeTypes;
    for (const char* ext : kAssocExtensions) {
      HKEY key = nullptr;
      if (RegOpenKeyEx(HKEY_CLASSES_ROOT, ext, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
      std::string fileType, contentType;
      const bool named = ReadTextValue(key, nullptr, kFileTypeBuffer, fileType);
      const bool typed = add && ReadTextValue(key, "Content Type", kContentTypeBuffer, contentType);
      RegCloseKey(key);
      // An empty name or verb would put the keys onto the shell key itself.
      if (!named || fileType.empty() || verb.empty()) continue;
      SetVerb(analysis::FormatText("%s\\shell\\%s", {fileType, verb}), command, add);
      if (add && desktop) {
        if (typed) AddMimeTypes(mimeTypes, {contentType});
        AddMimeTypes(mimeTypes, MimeTypesOfExtension(ext));
      }
    }
    if (desktop) SetDesktopVerb(kMediaFilesVerb, verb, std::move(mimeTypes), add);
  } else if (kind == kAssocFolders) {
    settings.ChAssocDir = add ? 1 : 0;
    const std::string& verb = analysis::LangStrings[144];
    if (!verb.empty()) SetVerb(analysis::FormatText("Folder\\shell\\%s", {verb}), command, add);
    if (desktop) SetDesktopVerb(kFoldersVerb, verb, {"inode/directory"}, add);
  }
}

}  // namespace app
