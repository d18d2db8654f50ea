#pragma once
// The deferred plug-in installer: waits until no shim in the folders of the
// Deferred list is in use, then puts the current ones from the player's
// Plugins folder in place of the old shims (all of them copied beside the
// old ones first, so that a folder keeps the whole old set when a copy
// fails), under the install mutex it shares with the player's installer.
// Every step goes to the log.
#include <string>
#include <vector>

namespace shimwarden {

// One run. retryMode: started by the player's installer (with arguments),
// which retries every 40 seconds, up to 101 attempts; otherwise (at log-on)
// one attempt. Returns the exit code, which is always 0.
int RunDeferredInstall(bool retryMode);

// The folders of a Deferred list: the text split at every run of '|',
// without empty pieces.
std::vector<std::string> SplitDeferredList(const std::string& list);

}  // namespace shimwarden
