#include "platform/gst/decoderchoice.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

namespace platform::gst {
namespace {

// Fields that every demuxer's pad carries (the stream's picture or sample
// layout): a template that asks for them adds nothing that the pad lacks.
bool IsStreamField(std::string_view name) {
  for (const char* f : {"width", "height", "framerate", "pixel-aspect-ratio", "rate", "channels", "channel-mask",
                        "block_align", "bitrate", "depth"})
    if (name == f) return true;
  return false;
}

int CountAdded(const GstStructure* to, const GstStructure* both) {
  int added = 0;
  for (int i = 0; i < gst_structure_n_fields(both); ++i) {
    const char* name = gst_structure_nth_field_name(both, static_cast<guint>(i));
    if (!gst_structure_has_field(to, name) && !IsStreamField(name)) ++added;
  }
  return added;
}

// The fields a factory's sink templates add to caps at best; INT_MAX when no
// template accepts them.
int AddedFields(GstElementFactory* factory, const GstCaps* caps) {
  int best = INT_MAX;
  for (const GList* l = gst_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto* tmpl = static_cast<GstStaticPadTemplate*>(l->data);
    if (tmpl->direction != GST_PAD_SINK) continue;
    GstCaps* accepted = gst_static_pad_template_get_caps(tmpl);
    if (gst_caps_is_any(accepted)) best = std::min(best, 0);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
      const GstStructure* s = gst_caps_get_structure(caps, i);
      for (guint j = 0; j < gst_caps_get_size(accepted); ++j) {
        const GstStructure* t = gst_caps_get_structure(accepted, j);
        if (!gst_structure_can_intersect(s, t)) continue;
        GstStructure* both = gst_structure_intersect(s, t);
        if (!both) continue;
        best = std::min(best, CountAdded(s, both));
        gst_structure_free(both);
      }
    }
    gst_caps_unref(accepted);
  }
  return best;
}

struct Candidate {
  GstElementFactory* factory;
  int added;
  guint rank;
};

}  // namespace

GList* DecodersInAutoplugOrder(GList* decoders, const GstCaps* caps) {
  if (!caps || gst_caps_is_empty(caps)) return nullptr;
  // Those that accept the caps at all first (GStreamer's own quick test).
  GList* accepting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
  std::vector<Candidate> found;
  for (GList* l = accepting; l; l = l->next) {
    auto* factory = GST_ELEMENT_FACTORY(l->data);
    const int added = AddedFields(factory, caps);
    if (added == INT_MAX) continue;
    found.push_back({factory, added, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory))});
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.added != b.added) return a.added < b.added;
    if (a.rank != b.rank) return a.rank > b.rank;
    return std::string_view(GST_OBJECT_NAME(a.factory)) < std::string_view(GST_OBJECT_NAME(b.factory));
  });
  GList* result = nullptr;
  for (auto it = found.rbegin(); it != found.rend(); ++it)
    result = g_list_prepend(result, gst_object_ref(it->factory));
  gst_plugin_feature_list_free(accepting);
  return result;
}

}  // namespace platform::gst
