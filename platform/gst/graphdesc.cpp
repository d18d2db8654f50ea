// Descriptions of a prerolled playback graph: its filters, and its streams as
// the parsers give them.
#include "platform/gst/graphdesc.h"

#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/gst/capsmap.h"
#include "platform/gst/gstlayer.h"
#include "platform/gst/streamtypes.h"

namespace platform::gst {
namespace {

enum class Role { Source, Demuxer, Parser, Decoder, Renderer, Other };

// Splitters that read the file themselves, as the DirectShow ASF reader does:
// they take the source's place and have no input pin.
const char* const kSourceSplitters[] = {"asfdemux"};

// Longest walk from a pad to the next filter (queues, parsers, ghost pads).
constexpr int kMaxWalk = 32;

const char* FactoryName(GstElement* e) {
  GstElementFactory* f = gst_element_get_factory(e);
  return f ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)) : "";
}

Role RoleOf(GstElement* e, GstElement* source) {
  if (e == source) return Role::Source;
  GstElementFactory* f = gst_element_get_factory(e);
  const gchar* klass = f ? gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS) : nullptr;
  if (!klass) return Role::Other;
  if (std::strstr(klass, "Sink")) return Role::Renderer;
  if (std::strstr(klass, "Decoder") && !GST_IS_BIN(e)) return Role::Decoder;
  // Tag demuxers (ID3, APE) strip a tag; the stream they pass on is split
  // by what follows.
  if (std::strstr(klass, "Demux") && !std::strstr(klass, "Metadata")) return Role::Demuxer;
  if (std::strstr(klass, "Parser")) return Role::Parser;
  return Role::Other;
}

// A sink pad reached downstream, and its element.
struct Arrival {
  GstElement* element;  // owned reference
  GstPad* pad;          // owned reference
};

void Release(std::vector<Arrival>& v) {
  for (Arrival& a : v) {
    gst_object_unref(a.element);
    gst_object_unref(a.pad);
  }
  v.clear();
}

std::vector<GstPad*> InternalLinks(GstPad* pad) {
  std::vector<GstPad*> pads;
  GstIterator* it = gst_pad_iterate_internal_links(pad);
  if (!it) return pads;
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK:
        pads.push_back(GST_PAD(g_value_dup_object(&item)));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        for (GstPad* p : pads) gst_object_unref(p);
        pads.clear();
        gst_iterator_resync(it);
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return pads;
}

std::vector<GstPad*> SrcPads(GstElement* e) {
  std::vector<GstPad*> pads;
  GST_OBJECT_LOCK(e);
  for (GList* l = e->srcpads; l; l = l->next) pads.push_back(GST_PAD(gst_object_ref(l->data)));
  GST_OBJECT_UNLOCK(e);
  return pads;
}

std::vector<GstPad*> SinkPads(GstElement* e) {
  std::vector<GstPad*> pads;
  GST_OBJECT_LOCK(e);
  for (GList* l = e->sinkpads; l; l = l->next) pads.push_back(GST_PAD(gst_object_ref(l->data)));
  GST_OBJECT_UNLOCK(e);
  return pads;
}

void Unref(std::vector<GstPad*>& pads) {
  for (GstPad* p : pads) gst_object_unref(p);
  pads.clear();
}

// The element pads that a source pad feeds, passing through ghost pads and
// their proxies (the borders of decodebin).
void Follow(GstPad* src, int depth, std::vector<Arrival>* out) {
  if (depth > kMaxWalk) return;
  GstPad* peer = gst_pad_get_peer(src);
  if (!peer) return;
  if (GST_IS_PROXY_PAD(peer)) {
    std::vector<GstPad*> inner = InternalLinks(peer);
    for (GstPad* p : inner) Follow(p, depth + 1, out);
    Unref(inner);
    gst_object_unref(peer);
    return;
  }
  GstElement* e = gst_pad_get_parent_element(peer);
  if (!e) {
    gst_object_unref(peer);
    return;
  }
  out->push_back({e, peer});
}

// The pads an element passes a stream on through, for the pad it arrived on.
std::vector<GstPad*> OnwardPads(GstElement* e, GstPad* arrivedOn, Role role) {
  if (role == Role::Source || role == Role::Demuxer || !arrivedOn) return SrcPads(e);
  std::vector<GstPad*> pads = InternalLinks(arrivedOn);
  if (pads.empty()) pads = SrcPads(e);
  return pads;
}

struct Element {
  GstElement* element;
  Role role;
};

class GraphWalk {
 public:
  explicit GraphWalk(GstElement* source) : source_(source) {}
  ~GraphWalk() {
    for (Element& e : elements_) gst_object_unref(e.element);
  }

  // Visits every element downstream of the source, upstream first.
  void Visit() {
    std::vector<Arrival> queue;
    queue.push_back({GST_ELEMENT(gst_object_ref(source_)), nullptr});
    std::size_t next = 0;
    while (next < queue.size() && queue.size() < 512) {
      Arrival a = queue[next++];
      // An element such as multiqueue carries several streams: each pad it
      // is reached by leads on, the element itself is listed once.
      if (!arrivals_.insert(a.pad ? static_cast<void*>(a.pad) : static_cast<void*>(a.element)).second) continue;
      const Role role = RoleOf(a.element, source_);
      if (seen_.insert(a.element).second) elements_.push_back({GST_ELEMENT(gst_object_ref(a.element)), role});
      if (role == Role::Renderer) continue;
      std::vector<GstPad*> pads = OnwardPads(a.element, a.pad, role);
      for (GstPad* p : pads) Follow(p, 0, &queue);
      Unref(pads);
    }
    for (Arrival& a : queue) {
      gst_object_unref(a.element);
      if (a.pad) gst_object_unref(a.pad);
    }
  }

  // The splitter: the demuxer nearest the decoders; for a file without one,
  // the first parser.
  GstElement* Splitter() const {
    GstElement* demuxer = nullptr;
    GstElement* parser = nullptr;
    for (const Element& e : elements_) {
      if (e.role == Role::Demuxer) demuxer = e.element;
      if (e.role == Role::Parser && !parser) parser = e.element;
    }
    return demuxer ? demuxer : parser;
  }

  std::vector<GstElement*> WithRole(Role role) const {
    std::vector<GstElement*> v;
    for (const Element& e : elements_)
      if (e.role == role) v.push_back(e.element);
    return v;
  }

 private:
  GstElement* source_;
  std::vector<Element> elements_;
  std::set<GstElement*> seen_;
  std::set<void*> arrivals_;
};

bool IsSourceSplitter(GstElement* e) {
  for (const char* name : kSourceSplitters)
    if (std::strcmp(FactoryName(e), name) == 0) return true;
  return false;
}

const char* LongName(GstElement* e) {
  GstElementFactory* f = gst_element_get_factory(e);
  const gchar* name = f ? gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME) : nullptr;
  return name ? name : GST_ELEMENT_NAME(e);
}

bool Contains(const std::vector<GstElement*>& v, GstElement* e) {
  return e && std::find(v.begin(), v.end(), e) != v.end();
}

// The first element downstream of an output pad of self that is wanted,
// through queues, parsers, converters and the borders of bins, and the pad
// it is reached by; false when none is reached. The element holds both.
template <typename Wanted>
bool Reach(GstPad* pad, GstElement* self, const Wanted& wanted, GstElement** element, GstPad** at) {
  std::vector<Arrival> front;
  Follow(pad, 0, &front);
  std::set<GstPad*> seen;
  bool found = false;
  for (std::size_t n = 0; n < front.size() && front.size() < 256; ++n) {
    const Arrival a = front[n];
    if (!seen.insert(a.pad).second) continue;
    if (a.element != self && wanted(a.element)) {
      *element = a.element;
      *at = a.pad;
      found = true;
      break;
    }
    std::vector<GstPad*> onward = OnwardPads(a.element, a.pad, Role::Other);
    for (GstPad* p : onward) Follow(p, 0, &front);
    Unref(onward);
  }
  Release(front);
  return found;
}

// The first of the wanted elements downstream of an output pad of self;
// null when none is reached.
GstElement* NextOf(GstPad* pad, GstElement* self, std::initializer_list<std::vector<GstElement*>> wanted) {
  GstElement* element = nullptr;
  GstPad* at = nullptr;
  const auto isWanted = [&](GstElement* e) {
    return std::any_of(wanted.begin(), wanted.end(),
                       [&](const std::vector<GstElement*>& w) { return Contains(w, e); });
  };
  return Reach(pad, self, isWanted, &element, &at) ? element : nullptr;
}

// The decoder chosen for the stream that reaches a renderer's input: found
// upstream, on the pad that decodebin exposed in the decoder's place.
GstElementFactory* ChosenDecoderUpstream(GstElement* renderer) {
  std::vector<GstPad*> inputs = SinkPads(renderer);
  GstPad* pad = inputs.size() == 1 ? gst_pad_get_peer(inputs[0]) : nullptr;
  Unref(inputs);
  GstElementFactory* chosen = nullptr;
  for (int depth = 0; pad && !chosen && depth < kMaxWalk; ++depth) {
    chosen = ChosenDecoder(pad);
    GstPad* next = nullptr;
    if (chosen) {
    } else if (GST_IS_GHOST_PAD(pad)) {
      next = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
    } else if (GST_PAD_IS_SRC(pad)) {
      std::vector<GstPad*> links = InternalLinks(pad);
      if (links.size() == 1) next = gst_pad_get_peer(links[0]);
      Unref(links);
    }
    gst_object_unref(pad);
    pad = next;
  }
  if (pad) gst_object_unref(pad);
  return chosen;
}

// Builds the filter list of a prerolled graph. A stream for which
// autoplugging chose a decoder reaches its renderer undecoded: the decoder
// is listed between the two, as if it had been made.
class GraphDescription {
 public:
  explicit GraphDescription(GstElement* source) : walk_(source) { walk_.Visit(); }
  ~GraphDescription() {
    for (Filter& f : filters_) {
      Unref(f.inputs);
      Unref(f.outputs);
    }
  }

  // Fills the answer's filters; false when the splitter has an output that
  // reaches no decoder or renderer (a partial render).
  bool Describe(GstElement* source, media::RenderAnswer* answer) {
    GstElement* splitter = walk_.Splitter();
    const bool splitterIsSource = splitter && IsSourceSplitter(splitter);
    // Newest first, as DirectShow lists a rendered graph: for each stream
    // from the last to the first its renderer, then its decoder; then the
    // splitter, then the source. Decoders and renderers that belong to no
    // stream of the splitter come first.
    std::vector<GstElement*> renderers = walk_.WithRole(Role::Renderer);
    std::vector<GstElement*> decoders = walk_.WithRole(Role::Decoder);
    std::vector<GstElement*> streams;  // renderer, decoder (either may be null), per output
    std::vector<GstElementFactory*> chosen;  // per output: the decoder listed, not made
    if (splitter) {
      std::vector<GstPad*> outputs = SrcPads(splitter);
      for (GstPad* pad : outputs) {
        GstElement* next = NextOf(pad, splitter, {decoders, renderers});
        GstElement* decoder = Contains(decoders, next) ? next : nullptr;
        GstElement* renderer = decoder ? RendererAfter(decoder, renderers) : next;
        streams.push_back(renderer);
        streams.push_back(decoder);
        chosen.push_back(renderer && !decoder ? ChosenDecoderUpstream(renderer) : nullptr);
      }
      Unref(outputs);
    }
    std::vector<GstElement*> order;
    for (auto it = renderers.rbegin(); it != renderers.rend(); ++it)
      if (!Contains(streams, *it)) order.push_back(*it);
    for (auto it = decoders.rbegin(); it != decoders.rend(); ++it)
      if (!Contains(streams, *it)) order.push_back(*it);
    for (GstElement* e : order)
      Add(e, false, Contains(decoders, e) ? media::FilterRole::Decoder : media::FilterRole::Renderer);
    for (std::size_t i = streams.size(); i >= 2; i -= 2) {
      GstElement* renderer = streams[i - 2];
      if (renderer && IndexOf(renderer) < 0) Add(renderer, false, media::FilterRole::Renderer);
      if (GstElement* decoder = streams[i - 1]; decoder && IndexOf(decoder) < 0) {
        Add(decoder, false, media::FilterRole::Decoder);
      } else if (GstElementFactory* factory = chosen[i / 2 - 1]; factory && renderer) {
        filters_.push_back(Filter{nullptr, media::FilterRole::Decoder, {}, {}, factory});
        filters_[static_cast<std::size_t>(IndexOf(renderer))].chosenBefore = static_cast<int>(filters_.size() - 1);
      }
    }
    if (splitter) Add(splitter, splitterIsSource, media::FilterRole::Splitter);
    if (!splitterIsSource) Add(source, false, media::FilterRole::Source);

    std::vector<media::Filter>& described = answer->graph.filters;
    described.resize(filters_.size());
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      media::Filter& d = described[i];
      const Filter& f = filters_[i];
      d.role = f.role;
      if (f.chosen) {
        const gchar* name = gst_element_factory_get_metadata(f.chosen, GST_ELEMENT_METADATA_LONGNAME);
        d.name = name ? name : gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f.chosen));
        d.pins = {media::Pin{media::PinDirection::Input}, media::Pin{media::PinDirection::Output}};
        continue;
      }
      d.name = LongName(f.element);
      d.pins.resize(f.inputs.size());
      d.pins.resize(d.pins.size() + f.outputs.size(), media::Pin{media::PinDirection::Output});
    }
    bool complete = true;
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      for (std::size_t o = 0; o < filters_[i].outputs.size(); ++o) {
        GstPad* pad = filters_[i].outputs[o];
        const bool connected = Connect(i, filters_[i].inputs.size() + o, pad, answer);
        if (!connected && filters_[i].element == splitter) complete = false;
      }
    }
    return complete;
  }

 private:
  struct Filter {
    GstElement* element;  // owned by the walk; null for a chosen decoder
    media::FilterRole role;
    std::vector<GstPad*> inputs, outputs;
    GstElementFactory* chosen = nullptr;  // a decoder listed, not made (owned by a pad)
    int chosenBefore = -1;                // a renderer's chosen decoder
  };

  void Add(GstElement* e, bool noInputs, media::FilterRole role) {
    Filter f{e, role, noInputs ? std::vector<GstPad*>{} : SinkPads(e), SrcPads(e)};
    filters_.push_back(std::move(f));
  }

  // The renderer that a decoder's output reaches.
  static GstElement* RendererAfter(GstElement* decoder, const std::vector<GstElement*>& renderers) {
    GstElement* renderer = nullptr;
    std::vector<GstPad*> pads = SrcPads(decoder);
    for (GstPad* p : pads)
      if (!renderer) renderer = NextOf(p, decoder, {renderers});
    Unref(pads);
    return renderer;
  }

  int IndexOf(GstElement* e) const {
    for (std::size_t i = 0; i < filters_.size(); ++i)
      if (e && filters_[i].element == e) return static_cast<int>(i);
    return -1;
  }

  // Connects an output pin to an input pin that is free.
  static bool Link(media::RenderAnswer* answer, std::size_t filter, std::size_t pin, std::size_t target,
                   std::size_t targetPin, media::MajorType major, uint32_t subtypeCode) {
    std::vector<media::Filter>& filters = answer->graph.filters;
    media::Pin& out = filters[filter].pins[pin];
    media::Pin& in = filters[target].pins[targetPin];
    if (in.peerFilter >= 0) return false;  // that input is taken already
    out.peerFilter = static_cast<int32_t>(target);
    out.peerPin = static_cast<int32_t>(targetPin);
    in.peerFilter = static_cast<int32_t>(filter);
    in.peerPin = static_cast<int32_t>(pin);
    out.major = in.major = major;
    out.subtypeCode = in.subtypeCode = subtypeCode;
    return true;
  }

  // Walks from an output pad to the next filter downstream and connects the
  // two pins; the media type is the caps of the output pad.
  bool Connect(std::size_t filter, std::size_t pin, GstPad* pad, media::RenderAnswer* answer) {
    GstElement* element = nullptr;
    GstPad* at = nullptr;
    if (!Reach(pad, filters_[filter].element, [this](GstElement* e) { return IndexOf(e) >= 0; }, &element, &at))
      return false;
    const int target = IndexOf(element);
    const Filter& f = filters_[static_cast<std::size_t>(target)];
    if (f.inputs.empty()) return false;
    int targetPin = 0;
    for (std::size_t k = 0; k < f.inputs.size(); ++k)
      if (f.inputs[k] == at) targetPin = static_cast<int>(k);

    media::MajorType major = media::MajorType::None;
    uint32_t subtypeCode = 0;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps && gst_caps_get_size(caps) > 0) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      major = MajorTypeOf(s);
      subtypeCode = SubtypeCodeOf(s);
    }
    if (caps) gst_caps_unref(caps);
    const int decoder = f.chosenBefore;
    if (decoder < 0)
      return Link(answer, filter, pin, static_cast<std::size_t>(target), static_cast<std::size_t>(targetPin), major,
                  subtypeCode);
    // Through the chosen decoder. What it would give is decoded media of the
    // same major type; its sample format is the decoder's own choice, known
    // only once it runs: no subtype.
    return Link(answer, filter, pin, static_cast<std::size_t>(decoder), 0, major, subtypeCode) &&
           Link(answer, static_cast<std::size_t>(decoder), 1, static_cast<std::size_t>(target),
                static_cast<std::size_t>(targetPin), major, 0);
  }

  GraphWalk walk_;
  std::vector<Filter> filters_;
};
}  // namespace

bool DescribeGraph(GstElement* source, media::RenderAnswer* answer) {
  GraphDescription graph(source);
  return graph.Describe(source, answer);
}

media::Status StatusOfErrorMessage(GstMessage* msg) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(msg, &err, &debug);
  media::Status status{err ? StatusOfError(err) : media::StatusCode::Failed, err && err->message ? err->message : ""};
  if (err) g_error_free(err);
  g_free(debug);
  return status;
}

bool NoteMissingPlugin(GstMessage* msg, std::vector<std::string>* missing) {
  if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ELEMENT || !gst_is_missing_plugin_message(msg)) return false;
  gchar* description = gst_missing_plugin_message_get_description(msg);
  if (description && std::find(missing->begin(), missing->end(), description) == missing->end())
    missing->push_back(description);
  g_free(description);
  return true;
}

void NameMissingPlugins(const std::vector<std::string>& missing, media::Status* status) {
  if (missing.empty()) return;
  std::string& text = status->text;
  if (!text.empty() && text.back() == '.') text.pop_back();
  text += text.empty() ? "Missing: " : ": ";
  for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
  text += ".";
}

namespace {

// The bit rate a stream's tags give (the nominal one, else the highest), 0
// when none do.
gboolean TagBitrate(GstPad*, GstEvent** event, gpointer data) {
  if (GST_EVENT_TYPE(*event) != GST_EVENT_TAG) return TRUE;
  GstTagList* tags = nullptr;
  gst_event_parse_tag(*event, &tags);
  auto* bitrate = static_cast<guint*>(data);
  guint value = 0;
  if (*bitrate == 0 && tags && (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &value) ||
                                gst_tag_list_get_uint(tags, GST_TAG_MAXIMUM_BITRATE, &value)))
    *bitrate = value;
  return TRUE;
}

// The bit rate of an MPEG audio frame (layers 1 to 3) that bytes begin
// with, in bits per second; 0 when they begin with none.
uint32_t MpegAudioFrameBitrate(const uint8_t* p, std::size_t n) {
  static constexpr uint16_t kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const unsigned version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = (p[1] >> 1) & 3;    // 3: layer 1, 2: layer 2, 1: layer 3
  const unsigned index = p[2] >> 4;
  if (version == 1 || layer == 0 || index == 15) return 0;
  return 1000u * kKbps[version == 3 ? 0 : 1][3 - layer][index];
}

// One stream as the parsers give it: the caps and tags on the pad where
// decoding would begin (the renderer's input), else on the splitter's output;
// for MPEG audio, the bit rate of the frame the renderer prerolled with.
struct ParsedStream {
  GstCaps* caps = nullptr;  // owned
  guint bitrate = 0;
  uint32_t frameBitrate = 0;
};

ParsedStream ParsedStreamAt(GstPad* pad, GstElement* renderer) {
  ParsedStream p;
  p.caps = gst_pad_get_current_caps(pad);
  gst_pad_sticky_events_foreach(pad, TagBitrate, &p.bitrate);
  const GstStructure* s = p.caps && gst_caps_get_size(p.caps) > 0 ? gst_caps_get_structure(p.caps, 0) : nullptr;
  int version = 0;
  if (renderer && s && gst_structure_has_name(s, "audio/mpeg") && gst_structure_get_int(s, "mpegversion", &version) &&
      version == 1) {
    GstSample* sample = nullptr;
    g_object_get(renderer, "last-sample", &sample, nullptr);
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      p.frameBitrate = MpegAudioFrameBitrate(map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
    if (sample) gst_sample_unref(sample);
  }
  return p;
}

// A stream with media in it: video that is not a still image (cover art),
// audio with a sample rate.
bool IsMediaStream(const GstStructure* s) {
  if (!s) return false;
  const media::MajorType major = MajorTypeOf(s);
  if (major == media::MajorType::Video) return !g_str_has_prefix(gst_structure_get_name(s), "image/");
  int rate = 0;
  return major == media::MajorType::Audio && gst_structure_get_int(s, "rate", &rate) && rate > 0;
}

// Without a bit rate for an answer's only audio stream, its byte rate is the
// file's size (as its source tells it) over its length.
void ByteRateOfOnlyStream(media::DetectAnswer* answer, double length, GstElement* source) {
  if (answer->streams.size() != 1 || !(length > 0)) return;
  media::StreamFacts& only = answer->streams[0];
  gint64 size = 0;
  if (only.format == media::StreamFormat::WaveFormat && only.byteRate == 0 &&
      gst_element_query_duration(source, GST_FORMAT_BYTES, &size) && size > 0)
    only.byteRate = static_cast<uint32_t>(static_cast<double>(size) / length);
}

}  // namespace

media::DetectAnswer DescribeParsedStreams(GstElement* pipeline, GstElement* source) {
  media::DetectAnswer answer;
  answer.status.code = media::StatusCode::Ok;
  // The streams in the splitter's order.
  GraphWalk walk(source);
  walk.Visit();
  GstElement* splitter = walk.Splitter();
  gint64 duration = -1;
  if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration)) duration = -1;
  std::vector<GstElement*> renderers = walk.WithRole(Role::Renderer);
  std::vector<ParsedStream> streams;
  gint64 bytes = -1;  // of the splitter's only stream
  if (splitter) {
    std::vector<GstPad*> outputs = SrcPads(splitter);
    const auto isRenderer = [&](GstElement* e) { return Contains(renderers, e); };
    for (GstPad* pad : outputs) {
      GstElement* renderer = nullptr;
      GstPad* input = nullptr;
      const bool reached = Reach(pad, splitter, isRenderer, &renderer, &input);
      streams.push_back(reached ? ParsedStreamAt(input, renderer) : ParsedStreamAt(pad, nullptr));
    }
    if (outputs.size() == 1 && !gst_pad_query_duration(outputs[0], GST_FORMAT_BYTES, &bytes)) bytes = -1;
    Unref(outputs);
  }
  // MPEG audio in a container that gives no length: its size at the rate
  // of its first frame.
  double length = duration > 0 ? static_cast<double>(duration) / GST_SECOND : 0.0;
  const bool lengthFromFrame = length == 0 && streams.size() == 1 && streams[0].frameBitrate > 0 && bytes > 0;
  if (lengthFromFrame) length = static_cast<double>(bytes) * 8 / streams[0].frameBitrate;
  for (ParsedStream& p : streams) {
    const GstStructure* s = p.caps && gst_caps_get_size(p.caps) > 0 ? gst_caps_get_structure(p.caps, 0) : nullptr;
    if (IsMediaStream(s)) {
      StreamFacts facts = FactsFromCaps(s);
      // Without a tag, the only stream's byte rate is the file's, unless its
      // length came from its first frame; one of several streams takes the
      // rate of its first frame.
      facts.bitrate = p.bitrate ? p.bitrate : streams.size() > 1 || lengthFromFrame ? p.frameBitrate : 0;
      media::StreamFacts d = StreamFactsOf(s, facts);
      d.length = length;  // one length for the file
      answer.streams.push_back(std::move(d));
    }
    if (p.caps) gst_caps_unref(p.caps);
  }
  ByteRateOfOnlyStream(&answer, length, source);
  return answer;
}

}  // namespace platform::gst
