#pragma once
// What is installed for decoding media, as the Windows codec interfaces would
// present it: Video for Windows codecs (one per four-character code that an
// installed decoder accepts, named by the decoder autoplugging picks for it),
// Audio Compression Manager drivers (one per audio decoder element, its
// format tags the wave format tags it decodes, each named by its format),
// DirectShow filters (elements that take part in playback: sources,
// demuxers, parsers, decoders, sinks) and DirectX Media Objects (transform
// elements: effects, converters, encoders), each with a stable class
// identifier derived from the element's name. Filters or media objects that
// share a long-name show their element names after it.
//
// The list comes from the media helper's view of the GStreamer registry (no
// plugin is loaded) and is kept for the process; disabling marks hide
// nothing here.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/clsid.h"
#include "platform/wire/mediawire.h"

namespace platform::codecs {

// Element roles, from the factory's klass ("Codec/Decoder/Video").
bool IsPlaybackElement(const std::string& klass);   // a filter
bool IsTransformElement(const std::string& klass);  // a media object (and not a filter)

// The leading dotted numbers of a version text ("1.22.0" gives 1, 22, 0, 0),
// each at most 0xFFFF; those missing are 0.
std::array<uint32_t, 4> VersionNumbers(const std::string& version);

// ACM version of a plugin version text: major << 24 | minor << 16 | build,
// as MAKE_ACM_VERSION packs it ("1.22.0" gives 0x01160000).
uint32_t PackAcmVersion(const std::string& version);

// The four characters of a code in file byte order.
std::string CodeText(uint32_t code);

// A name in upper case, as the registry's key and value names compare.
std::string Upper(std::string_view s);

struct VideoCodec {
  uint32_t code = 0;      // four-character code, file byte order
  std::string element;    // the decoder autoplugging picks (or the raw format's converter)
  std::string longName;
  std::string module;     // full path of the decoder's module
  std::vector<std::string> decoders;  // every decoder of the code, the one above first
};

struct AcmFormatTag {
  uint16_t tag = 0;
  std::string name;  // the name of the tag's format
};

struct AcmDriver {
  std::string element;    // the decoder
  std::string alias;      // "msacm." and the element name
  std::string shortName;  // the plugin name
  std::string longName;   // the element long-name
  std::string copyright, licensing, features;
  std::string module;
  uint32_t version = 0;   // PackAcmVersion of the plugin's version
  bool converter = false;  // handles raw formats only
  std::vector<AcmFormatTag> tags;  // by tag
};

struct ClassEntry {
  CLSID clsid;
  std::string clsidText;  // StringFromCLSID
  std::string element;
  std::string name;       // element long-name (and the element name when shared)
  std::string module;
};

struct Catalogue {
  std::shared_ptr<const media::InventoryAnswer> inventory;
  // One entry per code without regard to case (the upper-case spelling when
  // there is one), ordered by code text.
  std::vector<VideoCodec> video;
  // Ordered by alias as the registry orders key names (upper-cased).
  std::vector<AcmDriver> drivers;
  std::vector<ClassEntry> filters;  // by element name
  std::vector<ClassEntry> dmos;     // by element name
  std::map<std::string, uint32_t> modules;  // module path -> plugin index
};

Catalogue BuildCatalogue(std::shared_ptr<const media::InventoryAnswer> inventory);

// The four-character codes the program names (codecs.xml) besides those the
// layer knows itself; a code not asked about before makes the next call of
// Installed ask the framework again.
void SetKnownFourccs(const std::vector<uint32_t>& codes);

// A catalogue as the framework gave it, or none with the status of the
// request that could not be made.
struct CatalogueAnswer {
  std::shared_ptr<const Catalogue> catalogue;
  media::StatusCode status = media::StatusCode::Ok;

  explicit operator bool() const { return catalogue != nullptr; }
  const Catalogue* operator->() const { return catalogue.get(); }
  const Catalogue& operator*() const { return *catalogue; }
};

// The catalogue of what is installed, asked of the framework once per process
// (and again after SetKnownFourccs named new codes).
CatalogueAnswer Installed();

// Test support: the catalogue is built from this inventory instead of the
// framework's; null goes back to the framework's.
void UseInventory(std::shared_ptr<const media::InventoryAnswer> inventory);

}  // namespace platform::codecs
