// GStreamer initialisation, disabling marks, decoder look-ups and the list
// of factories that decodebin plugs from.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gst/capsmap.h"
#include "platform/gst/decoderchoice.h"
#include "platform/gst/gstlayer.h"
#include "platform/gst/streamtypes.h"

namespace platform::gst {
namespace {

std::mutex g_mutex;
// Disabled feature names and the rank each had (none when no such feature).
std::map<std::string, std::optional<guint>> g_disabled;
// Decoder factories of at least marginal rank (DecodersInAutoplugOrder puts
// them in order); rebuilt after a rank change.
GList* g_decoders = nullptr;

void DropDecoderList() {
  if (g_decoders) gst_plugin_feature_list_free(g_decoders);
  g_decoders = nullptr;
}

GList* DecoderList() {
  if (!g_decoders)
    g_decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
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
    GList* accepting = DecodersInAutoplugOrder(DecoderList(), caps);
    for (GList* l = accepting; l; l = l->next) answer.decoders.push_back(Describe(GST_ELEMENT_FACTORY(l->data), false));
    gst_plugin_feature_list_free(accepting);
  }
  gst_caps_unref(caps);
  return answer;
}

// The factories decodebin and uridecodebin choose from. Each instance of
// either builds this list itself the first time it plugs an element (a walk
// over the whole registry and a sort, about 0.6 ms), then filters it by the
// caps of every new pad. Both are answered here from one list that lives as
// long as the ranks and the registry stay as they are, and the filtering of
// caps seen before is remembered. The list and its order are the elements'
// own: decodable factories of at least marginal rank, parsers first, then by
// rank and name; the filter is the one they apply.
class AutoplugFactories {
 public:
  // The factories that accept caps, as a new reference to a value array.
  GValueArray* For(GstCaps* caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    const guint32 cookie = gst_registry_get_feature_list_cookie(gst_registry_get());
    if (!all_ || cookie != cookie_) {
      DropLocked();
      all_ = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL);
      all_ = g_list_sort(all_, CompareFactories);
      cookie_ = cookie;
    }
    GList* accepting = nullptr;
    bool seen = false;
    for (const Filtered& f : filtered_) {
      if (gst_caps_is_strictly_equal(f.caps, caps)) {
        accepting = f.factories;
        seen = true;
        break;
      }
    }
    if (!seen) {
      accepting = gst_element_factory_list_filter(all_, caps, GST_PAD_SINK, gst_caps_is_fixed(caps));
      if (filtered_.size() >= kMaxFiltered) {
        Free(filtered_.front());
        filtered_.erase(filtered_.begin());
      }
      filtered_.push_back({gst_caps_ref(caps), accepting});
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* result = g_value_array_new(g_list_length(accepting));
    for (GList* l = accepting; l; l = l->next) {
      GValue v = G_VALUE_INIT;
      g_value_init(&v, G_TYPE_OBJECT);
      g_value_set_object(&v, l->data);
      g_value_array_append(result, &v);
      g_value_unset(&v);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return result;
  }

  // The first demuxer or parser of the list for caps: the splitter that
  // decodebin plugs for a file of that type. A new reference, or null.
  GstElementFactory* FirstSplitter(GstCaps* caps) {
    GValueArray* factories = For(caps);
    GstElementFactory* found = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (guint i = 0; i < factories->n_values && !found; ++i) {
      auto* factory = GST_ELEMENT_FACTORY(g_value_get_object(g_value_array_get_nth(factories, i)));
      const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
      // Tag demuxers (ID3, APE) strip a tag: the readers give the type of what follows it.
      if (!klass || std::strstr(klass, "Metadata")) continue;
      if (std::strstr(klass, "Demux") || std::strstr(klass, "Parser"))
        found = GST_ELEMENT_FACTORY(gst_object_ref(factory));
    }
    g_value_array_free(factories);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return found;
  }

  // After a rank change.
  void Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    DropLocked();
  }

 private:
  struct Filtered {
    GstCaps* caps;
    GList* factories;
  };
  static constexpr std::size_t kMaxFiltered = 256;

  static gint CompareFactories(gconstpointer a, gconstpointer b) {
    const bool parserA = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(a), GST_ELEMENT_FACTORY_TYPE_PARSER);
    const bool parserB = gst_element_factory_list_is_type(GST_ELEMENT_FACTORY_CAST(b), GST_ELEMENT_FACTORY_TYPE_PARSER);
    if (parserA != parserB) return parserA ? -1 : 1;
    return gst_plugin_feature_rank_compare_func(a, b);
  }

  static void Free(Filtered& f) {
    gst_caps_unref(f.caps);
    gst_plugin_feature_list_free(f.factories);
  }

  void DropLocked() {
    for (Filtered& f : filtered_) Free(f);
    filtered_.clear();
    if (all_) gst_plugin_feature_list_free(all_);
    all_ = nullptr;
  }

  std::mutex mutex_;
  GList* all_ = nullptr;
  guint32 cookie_ = 0;
  std::vector<Filtered> filtered_;
};

AutoplugFactories g_autoplug;
// The factories of the elements that autoplug, found once at initialisation.
GstElementFactory* g_decodebinFactory = nullptr;
GstElementFactory* g_uridecodebinFactory = nullptr;

GValueArray* OnAutoplugFactories(GstElement*, GstPad*, GstCaps* caps, gpointer) { return g_autoplug.For(caps); }

// decodebin's answers to autoplug-select (its GstAutoplugSelectResult).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugExpose = 1;

GQuark ChosenDecoderQuark() {
  static const GQuark quark = g_quark_from_static_string("kelvidor-chosen-decoder");
  return quark;
}

// Graphs are described, not decoded: where autoplugging picks a decoder, the
// stream is exposed as it is, and the pad remembers the decoder that would
// have been plugged.
std::atomic<bool> g_exposeAtDecoders{true};

int OnAutoplugSelect(GstElement*, GstPad* pad, GstCaps*, GstElementFactory* factory, gpointer) {
  if (!g_exposeAtDecoders) return kAutoplugTry;
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  if (!klass || !std::strstr(klass, "Decoder")) return kAutoplugTry;
  g_object_set_qdata_full(G_OBJECT(pad), ChosenDecoderQuark(), gst_object_ref(factory), gst_object_unref);
  return kAutoplugExpose;
}

// Every decodebin of the process plugs from the shared list of factories and
// exposes its streams undecoded.
gboolean OnElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2) return TRUE;
  auto* element = static_cast<GObject*>(g_value_get_object(&values[1]));
  if (!element || !GST_IS_ELEMENT(element)) return TRUE;
  // The first handler that answers decides; the elements' own come last.
  GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(element));
  if (factory && (factory == g_decodebinFactory || factory == g_uridecodebinFactory))
    g_signal_connect(element, "autoplug-factories", G_CALLBACK(OnAutoplugFactories), nullptr);
  if (factory && factory == g_decodebinFactory)
    g_signal_connect(element, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
  return TRUE;
}

}  // namespace

void WarmUp() {
  // Each element's plugin loaded and its class made, as the first file of
  // those kinds would; decodebin's list of factories built.
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name :
         {"filesrc", "typefind", "decodebin", "queue", "multiqueue", "fakesink", "capsfilter", "id3demux", "apedemux",
          "mpegaudioparse", "wavparse", "qtdemux", "h264parse", "h265parse", "mpeg4videoparse", "aacparse", "ac3parse",
          "flacparse"}) {
      if (GstElement* e = gst_element_factory_make(name, nullptr)) gst_object_unref(gst_object_ref_sink(e));
    }
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
    if (GValueArray* factories = g_autoplug.For(caps)) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      g_value_array_free(factories);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gst_caps_unref(caps);
  });
}

void ExposeAtDecoders(bool on) { g_exposeAtDecoders = on; }

GstElementFactory* ChosenDecoder(GstPad* pad) {
  return static_cast<GstElementFactory*>(g_object_get_qdata(G_OBJECT(pad), ChosenDecoderQuark()));
}

bool Initialize(std::string* error) {
  static std::once_flag once;
  static bool ok = false;
  static std::string failure;
  std::call_once(once, [] {
    GError* err = nullptr;
    ok = gst_init_check(nullptr, nullptr, &err);
    if (!ok) failure = err ? err->message : "GStreamer cannot be initialised.";
    if (ok) {
      g_decodebinFactory = gst_element_factory_find("decodebin");
      g_uridecodebinFactory = gst_element_factory_find("uridecodebin");
      g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, OnElementAdded, nullptr, nullptr);
    }
    if (err) g_error_free(err);
  });
  if (!ok && error) *error = failure;
  return ok;
}

std::vector<std::string> PluginFilesNotLoaded() {
  std::vector<std::string> files;
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  for (GList* p = plugins; p; p = p->next) {
    GstPlugin* plugin = GST_PLUGIN(p->data);
    const gchar* file = gst_plugin_get_filename(plugin);
    if (file && !gst_plugin_is_loaded(plugin)) files.emplace_back(file);
  }
  gst_plugin_list_free(plugins);
  return files;
}

std::vector<std::string> PluginSources() {
  std::set<std::string> paths;
  const auto addFolderOf = [&](const std::string& file) {
    const auto slash = file.find_last_of('/');
    if (slash != std::string::npos && slash > 0) paths.insert(file.substr(0, slash));
  };
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  for (GList* p = plugins; p; p = p->next) {
    if (const gchar* file = gst_plugin_get_filename(GST_PLUGIN(p->data))) {
      paths.insert(file);
      addFolderOf(file);
    }
  }
  gst_plugin_list_free(plugins);
  if (gchar* user = g_build_filename(g_get_user_data_dir(), "gstreamer-1.0", "plugins", nullptr)) {
    paths.insert(user);
    g_free(user);
  }
  for (const char* variable :
       {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0"}) {
    const char* value = g_getenv(variable);
    if (!value) continue;
    std::string list = value;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start && list[start] == '/') paths.insert(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return {paths.begin(), paths.end()};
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
  g_autoplug.Drop();
}

std::set<std::string> DisabledNames() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::set<std::string> names;
  for (const auto& [name, rank] : g_disabled) names.insert(name);
  return names;
}

unsigned InstalledRank(const std::string& name, unsigned currentRank) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_disabled.find(name);
  return it != g_disabled.end() && it->second ? *it->second : currentRank;
}

media::DecodersAnswer VideoDecodersFor(uint32_t fourcc) { return DecodersFor(CapsForFourcc(fourcc)); }

media::DecodersAnswer AudioDecodersFor(uint16_t tag) { return DecodersFor(CapsForWaveTag(tag)); }

media::SplitterAnswer SplitterFor(const std::string& capsText) {
  media::SplitterAnswer answer;
  GstCaps* caps = gst_caps_from_string(capsText.c_str());
  if (!caps) return answer;
  if (!gst_caps_is_empty(caps)) {
    if (GstElementFactory* factory = g_autoplug.FirstSplitter(caps)) {
      answer.element = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
      const gchar* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
      answer.longName = longName ? longName : answer.element;
      answer.readsFile = answer.element == "asfdemux";
      gst_object_unref(factory);
    }
  }
  gst_caps_unref(caps);
  return answer;
}

media::StreamCapsAnswer StreamCapsFor(const std::string& capsText) {
  media::StreamCapsAnswer answer;
  GstCaps* caps = gst_caps_from_string(capsText.c_str());
  if (!caps) return answer;
  const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  if (s) {
    answer.parsed = true;
    answer.major = MajorTypeOf(s);
    answer.code = SubtypeCodeOf(s);
    answer.raw = IsRawVideo(s) || IsRawAudio(s);
    answer.image = g_str_has_prefix(gst_structure_get_name(s), "image/");
    answer.depth = static_cast<uint16_t>(std::max(0, FactsFromCaps(s).depth));
    if (!answer.raw) {
      std::lock_guard<std::mutex> lock(g_mutex);
      GList* accepting = DecodersInAutoplugOrder(DecoderList(), caps);
      if (accepting) {
        const media::DecoderDesc first = Describe(GST_ELEMENT_FACTORY(accepting->data), false);
        answer.decoder = first.longName;
        answer.element = first.element;
      }
      gst_plugin_feature_list_free(accepting);
    }
    static const bool ready = (gst_pb_utils_init(), true);
    (void)ready;
    if (gchar* missing = gst_pb_utils_get_decoder_description(caps)) {
      answer.missing = missing;
      g_free(missing);
    }
  }
  gst_caps_unref(caps);
  return answer;
}

}  // namespace platform::gst
