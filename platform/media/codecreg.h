#pragma once
// The registry entries that describe installed codecs, written into the
// registry store the way installers write them on Windows, and the disabling
// marks read back from them.
//
// What is registered (the values that can carry a disabling mark are kept
// when they exist, so that a mark survives every later registration; the
// others follow what is installed, and the driver cache of a driver that is
// no longer installed is removed):
//   HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Drivers32":
//     "vidc.<code>" = module path of the code's decoder (one per video code),
//     "msacm.<element>" = module path of the decoder (one per ACM driver);
//   HKLM "SOFTWARE\Microsoft\AudioCompressionManager\DriverCache\msacm.<element>":
//     "fdwSupport", "cFormatTags", "aFormatTagCache" (pairs of a 32-bit tag and
//     its 32-bit format size), "cFilterTags";
//   HKCR "CLSID\{id}" = element long-name, "CLSID\{id}\InprocServer32" =
//     module path, "ThreadingModel" = "Both" (every filter and media object);
//   HKCR "CLSID\{083863F1-70DE-11d0-BD40-00A0C911CE86}\Instance\{id}":
//     "CLSID" = "{id}", "FriendlyName" = long-name (every filter).
//
// The disabling mark is a ':' in front of a text value: a video code's
// Drivers32 value, a filter's "CLSID" instance value, the default value of a
// filter's or media object's class key. A marked element gets no rank in the
// media layer (platform::media::SetDisabledElements): decoder checks and
// playback graphs stop using it. A marked video code disables every decoder
// that accepts the code, and so every other code those decoders serve: the
// survey shows all of them disabled.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/installed.h"
#include "platform/store/registry.h"

namespace platform::codecs {

inline constexpr const char* kDrivers32Key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
inline constexpr const char* kDriverCacheKey = "SOFTWARE\\Microsoft\\AudioCompressionManager\\DriverCache";
inline constexpr const char* kFilterInstanceKey = "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";
inline constexpr char kDisablingMark = ':';
// Whether a registry text (a driver value, a filter instance's CLSID) begins
// with the disabling mark.
inline bool HasDisablingMark(std::string_view text) { return !text.empty() && text.front() == kDisablingMark; }

// The keys of a class ("{id}" as StringFromCLSID writes it) under HKCR: its
// registration, its module's, and a filter's instance in the filter category.
inline std::string ClassKey(const std::string& id) { return "CLSID\\" + id; }
inline std::string ClassModuleKey(const std::string& id) { return ClassKey(id) + "\\InprocServer32"; }
inline std::string FilterInstanceKey(const std::string& id) { return std::string(kFilterInstanceKey) + "\\" + id; }

// "vidc." and the code's four characters.
std::string VideoDriverValueName(uint32_t code);

// Writes the registrations of a catalogue: at most two changes per hive (the
// values kept, the values brought up to date) and one per driver cache that
// goes; nothing written when everything is up to date. ERROR_SUCCESS or the store's
// error; *written (when given) is the number of values stored.
LONG RegisterCatalogue(const Catalogue& cat, DWORD* written = nullptr);

// The installed catalogue, registered in the current registry folder (once
// per folder and catalogue in a process); none, with the status, when the
// framework cannot be asked.
CatalogueAnswer Registered();

// The codes whose Drivers32 value ("vidc.<code>") carries the disabling mark.
std::vector<uint32_t> MarkedVideoCodes();

// The elements whose registrations carry the disabling mark.
std::set<std::string> MarkedElements(const Catalogue& cat);

// Brings the media layer's disabled elements in line with the marks in the
// store: recomputed when a hive changed since the last call, so a mark
// written by anyone holds from the next decoder check or graph on. Elements
// disabled through SetDisabledElements by others stay disabled.
void ApplyDisablingMarks();

}  // namespace platform::codecs
