#pragma once
// The XDG MIME applications rules: which application opens a MIME type by
// default, and an application offered for types ("Open With") through the
// user's mimeapps.list without taking any type's default.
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

// Offers appId for each type: appId is appended to the type's added
// associations in the user's mimeapps.list. Where the type's default comes
// from an association list (not a [Default Applications] line), that
// default is put in front of appId, so that it stays the default. A type
// without any default gets nothing: there appId would become the default.
// What was added is kept in recordFile, for RemoveOpenWith. False when a
// file cannot be written.
bool AddOpenWith(const std::string& appId, const std::vector<std::string>& mimeTypes,
                 const std::string& recordFile);

// Takes out of the user's mimeapps.list what AddOpenWith added (as recorded
// in recordFile), and removes the record.
void RemoveOpenWith(const std::string& recordFile);

}  // namespace platform
