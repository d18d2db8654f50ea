#pragma once
// The media framework host: GStreamer runs in a helper process of ours
// (kelvidor-media-helper), so that a plugin that crashes or hangs on a
// malformed file costs that file's answer, not the program.
//
// The helper is started on the first request and stays alive between files.
// Every request has a time limit; when the helper does not answer in time it
// is killed, and when it has ended (a crash) the request fails with a clear
// status. The next request starts a new helper.
//
// The helper is $KELVIDOR_MEDIA_HELPER when set, else kelvidor-media-helper
// beside the running executable, else the installed one (HelperPath).
//
// The helper opens no file itself: a request about a file (Render, Detect,
// Prefetch) carries it as a descriptor opened read-only here, passed over the
// socket. A file that cannot be opened goes without one, and the helper
// answers that it cannot be read.
//
// All functions may be called from any thread; requests are serialised.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/wire/mediadata.h"
#include "platform/wire/mediawire.h"

namespace platform::media {

// Sends one request and waits for its answer within the time limit. Ok with
// the answer's bytes, or HostUnavailable, HostTimeout, HostCrashed,
// HostProtocol.
StatusCode Call(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer);

// Time limit of one request (default kDefaultRequestTimeLimit). Starting the
// helper has its own, longer limit, since GStreamer may rebuild its registry.
constexpr std::chrono::milliseconds kDefaultRequestTimeLimit{5000};
constexpr std::chrono::milliseconds kStartTimeLimit{30000};
void SetRequestTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds RequestTimeLimit();

// Disabling marks: the named elements (factory names, e.g. "avdec_mp3") get
// no rank in the helper, so that decoder checks and playback graphs stop
// using them; a name left out of a later set gets its rank back. The set is
// kept here and handed to every helper that is started.
void SetDisabledElements(const std::set<std::string>& names);
std::set<std::string> DisabledElements();

// Files the analysis will ask about soon: the helper discovers them ahead of
// their turn, in parallel, and answers their requests from that. A later
// list adds to the files still waiting; an empty one drops them all. Only
// sent to a helper that is running: true when one took the list. Each file
// goes to the helper opened (its descriptor with the request), as for Render
// and Detect requests; one that cannot be opened here is left out.
bool PrefetchFiles(const std::vector<std::string>& paths);

// Starts the helper now, without waiting for it to be ready, so that it
// sets GStreamer up while the program sets itself up; the first request
// waits for it.
void StartHelper();

// How many requests about a file (Render, Detect) were sent in this process.
uint64_t FileRequestCount();

// Test support: the helper crashes or hangs during its next Render or Detect
// request. Nothing but a direct call reaches this.
StatusCode ArmHelperFault(Fault fault);

// Ends the helper (it is started again by the next request). Returns true
// when a helper was running.
bool StopHelper();

// Process id of the running helper, or 0.
int HelperProcessId();

// The language of the helper's own messages (GStreamer's translations), a
// locale name such as "de" ("en" or empty: untranslated). For helpers started
// afterwards.
void SetHelperLanguage(const std::string& locale);
std::string HelperLanguage();

// The helper executable that would be started: $KELVIDOR_MEDIA_HELPER, else
// the helper beside the program (a build tree), else the installed one in
// lib/kelvidor/ of the program's prefix.
std::string HelperPath();

// GStreamer's plugin installer for a missing decoder, a program of ours
// beside the helper (kelvidor-decoder-installer): "--supported" answers
// whether the distribution has an installer; detail strings as arguments
// install, with GStreamer's GstInstallPluginsReturn as the exit code.
std::string DecoderInstallerPath();

}  // namespace platform::media
