#pragma once
// The XDG MIME applications rules: which application opens a MIME type by
// default, and taking out of the user's mimeapps.list what an older version
// of the program added there.
//
// Lookup order (as GLib and the XDG MIME applications rules have it): the mimeapps.list
// files of $XDG_CONFIG_HOME, of $XDG_CONFIG_DIRS (default /etc/xdg), then of
// the applications/ folder of every data folder, each preceded by its
// desktop-specific "<desktop>-mimeapps.list" for the desktops of
// $XDG_CURRENT_DESKTOP. A type's default is the first installed entry of a
// [Default Applications] line; without one, the first installed application
// of the type's list: the [Added Associations] of each file, then the
// applications of its folder's mimeinfo.cache, less those that this or a more
// important file lists under [Removed Associations]. The type itself comes
// before its parent types (the MIME database's subclasses).
#include <string>
#include <vector>

namespace platform {

struct DefaultApp {
  std::string id;         // desktop file id ("vlc.desktop"); empty: none
  bool explicitly = false;  // from a [Default Applications] line
};

// The default application of mimeType.
DefaultApp DefaultApplication(const std::string& mimeType);

// $XDG_CONFIG_HOME/mimeapps.list, where the user's choices go.
std::string UserMimeAppsList();

// Nothing here writes another application's id into the user's files, and
// no entry of ours is ever added to a type's associations: in the lookup
// above the first added association of the user's list is the type's
// default as soon as no [Default Applications] line names an installed
// application, which a later install or removal can bring about at any time.

// Takes out of the user's mimeapps.list what an older version added (as
// recorded in recordFile: "type=id;id;" lines) and removes the record: each
// edited line keeps its line end, a group left empty goes, a list that is a
// link is edited at its target. A read-only list is left alone (a note on
// standard error) and the record kept, as it is when the list cannot be
// written; false then.
bool RemoveOpenWith(const std::string& recordFile);

}  // namespace platform
