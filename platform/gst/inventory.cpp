// The list of what is installed, from the GStreamer registry: plugins,
// element factories, and the decoders of every code and tag. Only the
// registry's cached descriptions are read (metadata, pad templates), so no
// plugin is loaded.
#include <dlfcn.h>
#include <gst/gst.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/gst/capsmap.h"
#include "platform/gst/decoderchoice.h"
#include "platform/gst/gstlayer.h"

namespace platform::gst {
namespace {

// A std::string built from a null pointer is undefined behaviour, so a null text becomes an empty
// string here.
std::string Str(const gchar* s) { return s ? std::string(s) : std::string(); }

// The library that holds the plugins built into GStreamer itself.
std::string CoreLibraryPath() {
  // The address of gst_init, a function of the core library, leads dladdr to the shared object it
  // was loaded from. The path stays empty when the lookup fails.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&gst_init), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

// AddElements runs first: it fills the list and the maps that DecodersOf looks things up in. The
// maps hold positions in the answer's vectors, which are only appended to, so an index stays valid
// once given out.
struct Builder {
  media::InventoryAnswer answer;
  std::map<std::string, uint32_t> pluginIndex;
  std::map<std::string, uint32_t> elementIndex;
  // Decoders of at least marginal installed rank (DecodersInAutoplugOrder
  // puts them in order).
  GList* decoders = nullptr;
  std::map<GstElementFactory*, uint32_t> decoderIndex;

  // Frees the list nodes alone: the factories in them were added without taking a reference.
  ~Builder() { g_list_free(decoders); }

  // Finds the plugin by name, or describes it on first sight, so the many elements of one plugin
  // share one entry.
  uint32_t PluginOf(GstPluginFeature* feature) {
    const std::string name = Str(gst_plugin_feature_get_plugin_name(feature));
    auto it = pluginIndex.find(name);
    if (it != pluginIndex.end()) return it->second;
    media::PluginDesc d;
    d.name = name;
    // The plugin comes with a reference of its own, dropped below. When there is none, the entry
    // keeps its name and the other texts stay empty.
    if (GstPlugin* plugin = gst_plugin_feature_get_plugin(feature)) {
      d.filename = Str(gst_plugin_get_filename(plugin));
      d.version = Str(gst_plugin_get_version(plugin));
      d.description = Str(gst_plugin_get_description(plugin));
      d.package = Str(gst_plugin_get_package(plugin));
      d.origin = Str(gst_plugin_get_origin(plugin));
      d.license = Str(gst_plugin_get_license(plugin));
      gst_object_unref(plugin);
    }
    if (d.filename.empty()) d.filename = CoreLibraryPath();
    // Taken before the append: with three plugins listed, the new one gets index 3.
    const auto index = static_cast<uint32_t>(answer.plugins.size());
    answer.plugins.push_back(std::move(d));
    pluginIndex.emplace(name, index);
    return index;
  }

  void AddElements() {
    GList* all = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
    std::vector<GstElementFactory*> factories;
    for (GList* l = all; l; l = l->next) factories.push_back(GST_ELEMENT_FACTORY(l->data));
    // Sorting by name makes the answer's order independent of the registry's. Plugins follow it
    // too, in the order their first element appears.
    std::sort(factories.begin(), factories.end(), [](GstElementFactory* a, GstElementFactory* b) {
      return std::string_view(GST_OBJECT_NAME(a)) < std::string_view(GST_OBJECT_NAME(b));
    });
    for (GstElementFactory* f : factories) {
      GstPluginFeature* feature = GST_PLUGIN_FEATURE(f);
      media::ElementDesc e;
      e.name = Str(gst_plugin_feature_get_name(feature));
      e.longName = Str(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
      if (e.longName.empty()) e.longName = e.name;
      e.klass = Str(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS));
      e.plugin = PluginOf(feature);
      e.rank = InstalledRank(e.name, gst_plugin_feature_get_rank(feature));
      const auto index = static_cast<uint32_t>(answer.elements.size());
      // Every element is entered, whatever its rank, since DecodersOf looks up the converters here
      // by name. This has to come before e is moved into the answer.
      elementIndex.emplace(e.name, index);
      if (e.rank >= GST_RANK_MARGINAL && gst_element_factory_list_is_type(f, GST_ELEMENT_FACTORY_TYPE_DECODER)) {
        decoders = g_list_prepend(decoders, f);
        decoderIndex.emplace(f, index);
      }
      answer.elements.push_back(std::move(e));
    }
    // The factories stay referenced by the registry's own list.
    gst_plugin_feature_list_free(all);
  }

  // The decoders of caps (consumed), or the converter of a raw format.
  bool DecodersOf(GstCaps* caps, media::CodeDecoders* out) {
    if (!caps) return false;
    // Only the first structure decides whether the caps count as raw.
    const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    if (IsRawVideo(s) || IsRawAudio(s)) {
      auto it = elementIndex.find(IsRawVideo(s) ? "videoconvert" : "audioconvert");
      if (it != elementIndex.end()) {
        out->converter = true;
        out->elements.push_back(it->second);
      }
    } else {
      GList* accepting = DecodersInAutoplugOrder(decoders, caps);
      for (GList* l = accepting; l; l = l->next) {
        auto it = decoderIndex.find(GST_ELEMENT_FACTORY(l->data));
        if (it != decoderIndex.end()) out->elements.push_back(it->second);
      }
      gst_plugin_feature_list_free(accepting);
    }
    // Reached from both branches, so the caps are released exactly once, also when nothing was
    // found.
    gst_caps_unref(caps);
    return !out->elements.empty();
  }
};

}  // namespace

media::InventoryAnswer ListInstalled(const std::vector<uint32_t>& fourccs) {
  Builder b;
  b.AddElements();
  // The set merges the caller's codes with the known ones: a code in both is listed once, and the
  // answer is in ascending order.
  std::set<uint32_t> codes(fourccs.begin(), fourccs.end());
  for (uint32_t code : KnownFourccs()) codes.insert(code);
  for (uint32_t code : codes) {
    media::CodeDecoders c;
    c.code = code;
    // A code that nothing here decodes is left out of the answer.
    if (b.DecodersOf(CapsForFourcc(code), &c)) b.answer.videoCodes.push_back(std::move(c));
  }
  // The counter is wider than a tag: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (uint32_t tag = 1; tag <= 0xFFFF; ++tag) {
    media::CodeDecoders c;
    c.code = tag;
    if (!b.DecodersOf(CapsForWaveTag(static_cast<uint16_t>(tag)), &c)) continue;
    c.formatName = WaveTagFormatName(static_cast<uint16_t>(tag));
    b.answer.audioTags.push_back(std::move(c));
  }
  // A member of a local is not moved implicitly on return; without the move the whole answer would
  // be copied.
  return std::move(b.answer);
}

}  // namespace platform::gst
