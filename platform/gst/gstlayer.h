#pragma once
// The GStreamer side of the media layer as it runs in the media helper
// process, its lowest part: initialisation, the disabling marks and ranks,
// the decoder look-ups and the list of what is installed. The program reaches
// these through the helper (platform/media/mediahost.h), never directly.
#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/wire/mediawire.h"

namespace platform::gst {

// GStreamer's own time limit for opening a file (preroll, discovery): past it
// the answer is OpenTimeout. The program's limit for the whole request
// is a little longer.
constexpr std::chrono::milliseconds kOpenTimeLimit{4000};

// Initialises GStreamer once per process (its registry cache is reused).
// False with GStreamer's text when it cannot be initialised.
bool Initialize(std::string* error);

// The files GStreamer may still load by name once initialised: the module
// files of the plugins in its registry that are not loaded yet (the process
// confines itself to these, platform/sandbox/sandbox.h).
std::vector<std::string> PluginFilesNotLoaded();

// What the registry's answers follow from, for the program to look at: the
// file of every plugin in the registry, the folders they are in, and the
// folders plugins are taken from that may hold none yet (the user's own and
// those of GST_PLUGIN_PATH and GST_PLUGIN_SYSTEM_PATH). Sorted, no repeats.
std::vector<std::string> PluginSources();

// Loads and sets up what the graphs of files without a container magic use
// (MP3, WAV, MP4, ...), so that the first such file costs no more than the
// next.
void WarmUp();

// The decoder that autoplugging chose for the stream of a pad that decodebin
// exposed undecoded (graphs here are described, never decoded), or null.
// Owned by the pad.
GstElementFactory* ChosenDecoder(GstPad* pad);

// Whether the decodebins of the process stop where a decoder would be plugged
// (true, the helper's way); tests that compare with a decoding graph turn it off.
void ExposeAtDecoders(bool on);

// Installed decoders for a four-character code or a wave format tag (see
// platform/media/decoders.h).
media::DecodersAnswer VideoDecodersFor(uint32_t fourcc);
media::DecodersAnswer AudioDecodersFor(uint16_t tag);

// The splitter autoplugging plugs for the caps of a file's type, and what the
// registry says of the caps of one of its streams (the decoder chosen as
// above); the caps as text. Our own readers of files without a container
// magic ask these instead of prerolling the file.
media::SplitterAnswer SplitterFor(const std::string& capsText);
media::StreamCapsAnswer StreamCapsFor(const std::string& capsText);

// Disabling marks: the named features get no rank (GST_RANK_NONE); features
// left out of a later set get their rank back. What was discovered with the
// old ranks is the caller's to drop.
void SetDisabled(const std::set<std::string>& names);
std::set<std::string> DisabledNames();
// The rank a feature was installed with, whether disabled or not.
unsigned InstalledRank(const std::string& name, unsigned currentRank);

// Everything installed (see media::InventoryAnswer), with the decoders of the
// given four-character codes and of those this layer knows itself. Reads the
// registry only: no plugin is loaded.
media::InventoryAnswer ListInstalled(const std::vector<uint32_t>& fourccs);

}  // namespace platform::gst
