#pragma once
// A made-up installation for the codec enumerations: plugins whose module
// files are small files in a test folder (or missing ones), elements, and the
// codes and tags their decoders accept. Handed to the layer with
// platform::codecs::UseInventory, it goes through the same enumeration,
// registration and survey code as what GStreamer reports.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/wire/mediawire.h"
#include "support/testutil.h"

namespace testutil {

class FakeInstall {
 public:
  explicit FakeInstall(const TempDir& dir) : dir_(dir) {}

  // A plugin whose module file is "<name>.so" in the folder (made unless
  // missing is set).
  uint32_t Plugin(const std::string& name, const std::string& version, bool missing = false) {
    platform::media::PluginDesc p;
    p.name = name;
    p.filename = dir_.File(name + ".so");
    p.version = version;
    p.description = name + " plugin";
    p.package = name + " package";
    p.origin = "https://example.org/" + name;
    p.license = "LGPL";
    if (!missing) WriteFile(p.filename, std::string("module"));
    inv_.plugins.push_back(p);
    return static_cast<uint32_t>(inv_.plugins.size() - 1);
  }

  uint32_t Element(const std::string& name, const std::string& longName, const std::string& klass, uint32_t plugin,
                   uint32_t rank = 256) {
    inv_.elements.push_back({name, longName, klass, plugin, rank});
    return static_cast<uint32_t>(inv_.elements.size() - 1);
  }

  void Video(const char (&code)[5], std::initializer_list<uint32_t> elements) {
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i) c |= static_cast<uint32_t>(static_cast<unsigned char>(code[i])) << (8 * i);
    inv_.videoCodes.push_back({c, false, elements, {}});
  }

  void Audio(uint16_t tag, std::initializer_list<uint32_t> elements, bool converter = false, std::string name = {}) {
    inv_.audioTags.push_back({tag, converter, elements, std::move(name)});
  }

  std::shared_ptr<const platform::media::InventoryAnswer> Take() const {
    return std::make_shared<const platform::media::InventoryAnswer>(inv_);
  }

  const std::string& ModuleOf(uint32_t plugin) const { return inv_.plugins[plugin].filename; }

 private:
  const TempDir& dir_;
  platform::media::InventoryAnswer inv_;
};

}  // namespace testutil
