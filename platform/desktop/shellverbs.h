#pragma once
// Shell verbs on the Linux desktop: what the Windows shell learns from
// HKEY_CLASSES_ROOT, a file manager learns from the shared MIME database
// (shared-mime-info) and from the context-menu entries (service menus,
// file-manager actions) in the user's data folder. This unit reads the one
// and writes the other, and registers in the
// registry store the file types that the MIME database knows, as installers
// do on Windows.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktopfile.h"

namespace platform {

// MIME types whose glob patterns ("*.avi" in the folders' globs2 files) match
// a file name ending in ext (".AVI": compared without regard to case unless a
// pattern is marked case-sensitive), the most likely first (highest weight,
// then the most important folder, then file order). Empty when none does.
std::vector<std::string> MimeTypesOfExtension(std::string_view ext);

// True for a well-formed MIME type: "type/subtype" of the characters a
// media type name may hold (letters, digits, "!#$&^_.+-").
bool IsMimeType(std::string_view text);

// The file-type name registered for a MIME type: its sub-type without "x-" or
// "vnd." in front, letters and digits (and ".+-") in lower case, followed by
// "file"; at most 19 characters ("video/x-msvideo" gives "msvideofile").
// Empty when nothing usable is left.
std::string FileTypeName(std::string_view mimeType);

// Registers, as an installer would on Windows, each extension the MIME
// database knows under HKEY_CLASSES_ROOT: the extension's key, its file-type
// name (FileTypeName of its most likely MIME type) as the default value and
// that MIME type as "Content Type". Values that exist are kept; extensions
// the database does not know are left alone.
void RegisterFileTypes(std::span<const char* const> extensions);

// Full path of the running program.
std::string RunningProgramPath();

// A verb: what starts program with the path of the file or folder it is
// used on, under the shown name, for the MIME types.
struct DesktopEntry {
  std::string name;                    // shown by the file manager
  std::string program;                 // full path of the executable
  std::vector<std::string> mimeTypes;  // only well-formed types are written
};

// The verb as a KDE service menu (a context-menu action of Dolphin and
// Konqueror) and as a file-manager action (PCManFM, Caja and others).
std::string ServiceMenuText(const DesktopEntry& entry);
std::string FileManagerActionText(const DesktopEntry& entry);

// Where AddVerb puts the files of verb id ("kelvidor-folders"): the service
// menu in DataHome()/kio/servicemenus, the action in
// DataHome()/file-manager/actions. VerbEntryPath is where an older version
// put an application entry of the verb, <id>.desktop in ApplicationsFolder().
std::string VerbEntryPath(const std::string& id);
std::string ServiceMenuPath(const std::string& id);
std::string FileManagerActionPath(const std::string& id);

// Adds the verb as the file managers' context-menu entries for the types,
// the only places that cannot make it any type's default, whatever is
// installed or removed later: no application entry declares the types and
// nothing goes into mimeapps.list ("Open With" dialogs list the program's
// own launcher, which declares no type either). A file that already holds
// its text is not written. What an older version wrote for the verb (an
// application entry, added associations) is taken away. False when an entry
// cannot be written (an unusable program path, a bad id).
bool AddVerb(const std::string& id, const DesktopEntry& entry);

// Removes the files of the verb and what an older version wrote for it.
void RemoveVerb(const std::string& id);

// True when an older version's files of the verb are still there: the next
// start takes them away.
bool HasOlderVerbFiles(const std::string& id);

}  // namespace platform
