// GStreamer initialisation, disabling marks and decoder look-ups.
#include <gst/gst.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "platform/gst/capsmap.h"
#include "platform/gst/gstlayer.h"

namespace platform::gst {
namespace {

std::mutex g_mutex;
// Disabled feature names and the rank each had (none when no such feature).
std::map<std::string, std::optional<guint>> g_disabled;
// Decoder factories of at least marginal rank, best first; rebuilt after a
// rank change.
GList* g_decoders = nullptr;

void DropDecoderList() {
  if (g_decoders) gst_plugin_feature_list_free(g_decoders);
  g_decoders = nullptr;
}

GList* DecoderList() {
  if (!g_decoders) {
    g_decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    g_decoders = g_list_sort(g_decoders, gst_plugin_feature_rank_compare_func);
  }
  return g_decoders;
}

std::string ModuleFileOf(GstPluginFeature* feature) {
  std::string file;
  if (GstPlugin* plugin = gst_plugin_feature_get_plugin(feature)) {
    if (const gchar* path = gst_plugin_get_filename(plugin)) {
      gchar* base = g_path_get_basename(path);
      file = base;
      g_free(base);
    } else {
      file = gst_plugin_get_name(plugin);  // built in: no module file
    }
    gst_object_unref(plugin);
  }
  return file;
}

media::DecoderDesc Describe(GstElementFactory* factory, bool converter) {
  media::DecoderDesc d;
  d.element = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  const gchar* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
  d.longName = longName ? longName : d.element;
  d.moduleFile = ModuleFileOf(GST_PLUGIN_FEATURE(factory));
  d.converter = converter;
  return d;
}

// A raw format needs no decoder: the converter that handles it stands in.
bool AddConverter(const char* name, media::DecodersAnswer* answer) {
  if (g_disabled.count(name)) return false;
  GstElementFactory* factory = gst_element_factory_find(name);
  if (!factory) return false;
  answer->decoders.push_back(Describe(factory, true));
  gst_object_unref(factory);
  return true;
}

media::DecodersAnswer DecodersFor(GstCaps* caps) {
  media::DecodersAnswer answer;
  if (!caps) return answer;
  std::lock_guard<std::mutex> lock(g_mutex);
  const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  if (IsRawVideo(s)) {
    AddConverter("videoconvert", &answer);
  } else if (IsRawAudio(s)) {
    AddConverter("audioconvert", &answer);
  } else {
    GList* accepting = gst_element_factory_list_filter(DecoderList(), caps, GST_PAD_SINK, FALSE);
    for (GList* l = accepting; l; l = l->next) answer.decoders.push_back(Describe(GST_ELEMENT_FACTORY(l->data), false));
    gst_plugin_feature_list_free(accepting);
  }
  gst_caps_unref(caps);
  return answer;
}

// Decoders that would start a thread per processor core (the libav ones) get
// one: a graph here decodes a frame or two to preroll, and starting the
// threads would cost more than the decoding.
gboolean OnElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* element = static_cast<GObject*>(g_value_get_object(&values[1]));
  if (!element || !GST_IS_ELEMENT(element)) return TRUE;
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
  if (spec && spec->value_type == G_TYPE_INT) g_object_set(element, "max-threads", 1, nullptr);
  return TRUE;
}

}  // namespace

bool Initialize(std::string* error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string failure;
  std::call_once(once, [] {
    GError* err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok) failure = err ? err->message : "GStreamer cannot be initialised.";
    if (ok) g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, OnElementAdded, nullptr, nullptr);
    if (err) g_error_free(err);
  });
  if (!ok && error) *error = failure;
  return ok;
}

void SetDisabled(const std::set<std::string>& names) {
  std::lock_guard<std::mutex> lock(g_mutex);
  GstRegistry* registry = gst_registry_get();
  for (auto it = g_disabled.begin(); it != g_disabled.end();) {
    if (names.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second) {
      if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, it->first.c_str())) {
        gst_plugin_feature_set_rank(feature, *it->second);
        gst_object_unref(feature);
      }
    }
    it = g_disabled.erase(it);
  }
  for (const std::string& name : names) {
    if (g_disabled.count(name)) continue;
    std::optional<guint> rank;
    if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name.c_str())) {
      rank = gst_plugin_feature_get_rank(feature);
      gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
      gst_object_unref(feature);
    }
    g_disabled[name] = rank;
  }
  DropDecoderList();
}

bool IsDisabled(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_disabled.count(name) != 0;
}

unsigned InstalledRank(const std::string& name, unsigned currentRank) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_disabled.find(name);
  return it != g_disabled.end() && it->second ? *it->second : currentRank;
}

media::DecodersAnswer VideoDecodersFor(uint32_t fourcc) { return DecodersFor(CapsForFourcc(fourcc)); }

media::DecodersAnswer AudioDecodersFor(uint16_t tag) { return DecodersFor(CapsForWaveTag(tag)); }

}  // namespace platform::gst
