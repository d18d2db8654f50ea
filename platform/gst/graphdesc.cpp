// Descriptions of what GStreamer built and found: the filters of a prerolled
// playback graph, and the streams of a discoverer's answer.
#include "platform/gst/graphdesc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/gst/capsmap.h"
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

// Builds the filter list of a prerolled graph.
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
  bool Describe(GstElement* source, media::RenderAnswer* answer, SplitterCaps* caps) {
    GstElement* splitter = walk_.Splitter();
    const bool splitterIsSource = splitter && IsSourceSplitter(splitter);
    // Newest first, as DirectShow lists a rendered graph: for each stream
    // from the last to the first its renderer, then its decoder; then the
    // splitter, then the source. Decoders and renderers that belong to no
    // stream of the splitter come first.
    std::vector<GstElement*> renderers = walk_.WithRole(Role::Renderer);
    std::vector<GstElement*> decoders = walk_.WithRole(Role::Decoder);
    std::vector<GstElement*> streams;  // renderer, decoder (either may be null), per output
    if (splitter) {
      std::vector<GstPad*> outputs = SrcPads(splitter);
      for (GstPad* pad : outputs) {
        GstElement* next = NextOf(pad, splitter, {decoders, renderers});
        GstElement* decoder = Contains(decoders, next) ? next : nullptr;
        GstElement* renderer = decoder ? RendererAfter(decoder, renderers) : next;
        streams.push_back(renderer);
        streams.push_back(decoder);
      }
      Unref(outputs);
    }
    std::vector<GstElement*> order;
    for (auto it = renderers.rbegin(); it != renderers.rend(); ++it)
      if (!Contains(streams, *it)) order.push_back(*it);
    for (auto it = decoders.rbegin(); it != decoders.rend(); ++it)
      if (!Contains(streams, *it)) order.push_back(*it);
    for (std::size_t i = streams.size(); i >= 2; i -= 2) {
      for (GstElement* e : {streams[i - 2], streams[i - 1]})
        if (e && !Contains(order, e)) order.push_back(e);
    }
    for (GstElement* e : order)
      Add(e, false, Contains(decoders, e) ? media::FilterRole::Decoder : media::FilterRole::Renderer);
    if (splitter) Add(splitter, splitterIsSource, media::FilterRole::Splitter);
    if (!splitterIsSource) Add(source, false, media::FilterRole::Source);

    std::vector<media::Filter>& described = answer->graph.filters;
    described.resize(filters_.size());
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      media::Filter& d = described[i];
      d.name = LongName(filters_[i].element);
      d.role = filters_[i].role;
      d.pins.resize(filters_[i].inputs.size());
      d.pins.resize(d.pins.size() + filters_[i].outputs.size(), media::Pin{media::PinDirection::Output});
    }
    bool complete = true;
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      for (std::size_t o = 0; o < filters_[i].outputs.size(); ++o) {
        GstPad* pad = filters_[i].outputs[o];
        const bool connected = Connect(i, filters_[i].inputs.size() + o, pad, answer);
        if (!connected && filters_[i].element == splitter) complete = false;
      }
      const Filter& f = filters_[i];
      if (caps && f.element == splitter && f.inputs.size() == 1 && f.outputs.size() == 1) {
        // A splitter that pulls the file has no caps on its input: what it
        // takes is its template's.
        GstCaps* input = gst_pad_get_pad_template_caps(f.inputs[0]);
        GstCaps* output = gst_pad_get_current_caps(f.outputs[0]);
        caps->Set(input, output);
        if (input) gst_caps_unref(input);
        if (output) gst_caps_unref(output);
      }
    }
    return complete;
  }

 private:
  struct Filter {
    GstElement* element;  // owned by the walk
    media::FilterRole role;
    std::vector<GstPad*> inputs, outputs;
  };

  void Add(GstElement* e, bool noInputs, media::FilterRole role) {
    Filter f{e, role, noInputs ? std::vector<GstPad*>{} : SinkPads(e), SrcPads(e)};
    filters_.push_back(std::move(f));
  }

  static bool Contains(const std::vector<GstElement*>& v, GstElement* e) {
    return e && std::find(v.begin(), v.end(), e) != v.end();
  }

  // The first element downstream of an output pad of self that is wanted,
  // through queues, parsers, converters and the borders of bins, and the pad
  // it is reached by; false when none is reached. The element holds both.
  template <typename Wanted>
  static bool Reach(GstPad* pad, GstElement* self, const Wanted& wanted, GstElement** element, GstPad** at) {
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
  static GstElement* NextOf(GstPad* pad, GstElement* self, std::initializer_list<std::vector<GstElement*>> wanted) {
    GstElement* element = nullptr;
    GstPad* at = nullptr;
    const auto isWanted = [&](GstElement* e) {
      return std::any_of(wanted.begin(), wanted.end(),
                         [&](const std::vector<GstElement*>& w) { return Contains(w, e); });
    };
    return Reach(pad, self, isWanted, &element, &at) ? element : nullptr;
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
      if (filters_[i].element == e) return static_cast<int>(i);
    return -1;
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

    std::vector<media::Filter>& filters = answer->graph.filters;
    media::Pin& out = filters[filter].pins[pin];
    media::Pin& in = filters[static_cast<std::size_t>(target)].pins[static_cast<std::size_t>(targetPin)];
    if (in.peerFilter >= 0) return false;  // that input is taken already
    out.peerFilter = target;
    out.peerPin = targetPin;
    in.peerFilter = static_cast<int32_t>(filter);
    in.peerPin = static_cast<int32_t>(pin);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps && gst_caps_get_size(caps) > 0) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      out.major = MajorTypeOf(s);
      out.subtypeCode = SubtypeCodeOf(s);
    }
    if (caps) gst_caps_unref(caps);
    in.major = out.major;
    in.subtypeCode = out.subtypeCode;
    return true;
  }

  GraphWalk walk_;
  std::vector<Filter> filters_;
};
}  // namespace

bool DescribeGraph(GstElement* source, media::RenderAnswer* answer, SplitterCaps* splitter) {
  GraphDescription graph(source);
  return graph.Describe(source, answer, splitter);
}

void SplitterCaps::Set(GstCaps* input, GstCaps* output) {
  Clear();
  if (!input || !output) return;
  input_ = gst_caps_ref(input);
  output_ = gst_caps_ref(output);
}

void SplitterCaps::Clear() {
  if (input_) gst_caps_unref(input_);
  if (output_) gst_caps_unref(output_);
  input_ = output_ = nullptr;
}

const GstCaps* SplitterCaps::StreamCaps(const GstCaps* caps) const {
  return caps && input_ && gst_caps_can_intersect(caps, input_) ? output_ : caps;
}

media::Status StatusOfErrorMessage(GstMessage* msg) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(msg, &err, &debug);
  media::Status status{err ? StatusOfError(err) : E_FAIL, err && err->message ? err->message : ""};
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

// A stream with media in it: video that is not a still image (cover art),
// audio with a sample rate.
bool IsRealStream(GstDiscovererStreamInfo* si) {
  if (GST_IS_DISCOVERER_VIDEO_INFO(si)) return !gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(si));
  if (GST_IS_DISCOVERER_AUDIO_INFO(si))
    return gst_discoverer_audio_info_get_sample_rate(GST_DISCOVERER_AUDIO_INFO(si)) != 0;
  return false;
}

StreamFacts FactsOf(GstDiscovererStreamInfo* si, const GstStructure* caps) {
  StreamFacts f = FactsFromCaps(caps);
  if (GST_IS_DISCOVERER_VIDEO_INFO(si)) {
    GstDiscovererVideoInfo* v = GST_DISCOVERER_VIDEO_INFO(si);
    f.width = static_cast<int>(gst_discoverer_video_info_get_width(v));
    f.height = static_cast<int>(gst_discoverer_video_info_get_height(v));
    f.fpsNum = static_cast<int>(gst_discoverer_video_info_get_framerate_num(v));
    f.fpsDen = static_cast<int>(gst_discoverer_video_info_get_framerate_denom(v));
    const guint bitrate = gst_discoverer_video_info_get_bitrate(v);
    f.bitrate = bitrate ? bitrate : gst_discoverer_video_info_get_max_bitrate(v);
  } else if (GST_IS_DISCOVERER_AUDIO_INFO(si)) {
    GstDiscovererAudioInfo* a = GST_DISCOVERER_AUDIO_INFO(si);
    f.channels = static_cast<int>(gst_discoverer_audio_info_get_channels(a));
    f.rate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(a));
    f.depth = static_cast<int>(gst_discoverer_audio_info_get_depth(a));
    const guint bitrate = gst_discoverer_audio_info_get_bitrate(a);
    f.bitrate = bitrate ? bitrate : gst_discoverer_audio_info_get_max_bitrate(a);
  }
  return f;
}

}  // namespace

media::DetectAnswer DescribeStreams(GstDiscovererInfo* info, const GError* err, const std::string& path,
                                    const SplitterCaps* splitter) {
  media::DetectAnswer answer;
  const GstDiscovererResult result = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
  if (result == GST_DISCOVERER_OK || result == GST_DISCOVERER_MISSING_PLUGINS) {
    // The detector opened the file even when some stream has no decoder.
    answer.status.code = S_OK;
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    const double length = GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<double>(duration) / GST_SECOND : 0.0;
    GList* streams = gst_discoverer_info_get_stream_list(info);
    for (GList* l = streams; l; l = l->next) {
      GstDiscovererStreamInfo* si = GST_DISCOVERER_STREAM_INFO(l->data);
      if (!IsRealStream(si)) continue;
      GstCaps* caps = gst_discoverer_stream_info_get_caps(si);
      // The stream's own caps, not the container's (which the discoverer
      // gives for the raw stream of a WAV or AIFF file).
      const GstCaps* own = splitter ? splitter->StreamCaps(caps) : caps;
      const GstStructure* s = own && gst_caps_get_size(own) > 0 ? gst_caps_get_structure(own, 0) : nullptr;
      media::StreamFacts d = StreamFactsOf(s, FactsOf(si, s));
      d.length = length;  // the discoverer has no per-stream length
      answer.streams.push_back(std::move(d));
      if (caps) gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(streams);

    // Without a bit rate for the only stream, its byte rate is the file's.
    if (answer.streams.size() == 1 && length > 0) {
      media::StreamFacts& only = answer.streams[0];
      struct stat st {};
      if (only.format == media::StreamFormat::WaveFormat && only.byteRate == 0 && stat(path.c_str(), &st) == 0 &&
          st.st_size > 0)
        only.byteRate = static_cast<uint32_t>(static_cast<double>(st.st_size) / length);
    }
  } else if (result == GST_DISCOVERER_TIMEOUT) {
    answer.status.code = MF_E_OPEN_TIMEOUT;
  } else {
    answer.status.code = err ? StatusOfError(err) : E_FAIL;
    if (err && err->message) answer.status.text = err->message;
  }

  return answer;
}
GraphWatch::~GraphWatch() {
  if (source_) gst_object_unref(source_);
  if (pipeline_) gst_object_unref(pipeline_);
}

void GraphWatch::SetSource(GstElement* source) {
  if (source_ || !source) return;
  source_ = GST_ELEMENT(gst_object_ref(source));
  GstObject* top = GST_OBJECT(gst_object_ref(source));
  while (GstObject* parent = gst_object_get_parent(top)) {
    gst_object_unref(top);
    top = parent;
  }
  pipeline_ = GST_ELEMENT(top);
}

void GraphWatch::See(GstMessage* msg) {
  if (failed_ || !pipeline_) return;
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR:
      answer_.status = StatusOfErrorMessage(msg);
      failed_ = true;
      break;
    case GST_MESSAGE_ELEMENT:
      NoteMissingPlugin(msg, &missing_);
      break;
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_STATE_CHANGED: {
      if (prerolled_ || GST_MESSAGE_SRC(msg) != GST_OBJECT(pipeline_)) break;
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STATE_CHANGED) {
        GstState now = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(msg, nullptr, &now, nullptr);
        if (now != GST_STATE_PAUSED) break;
      }
      // Prerolled: described now, before the discoverer takes the graph down.
      prerolled_ = true;
      complete_ = DescribeGraph(source_, &answer_, &splitterCaps_);
      break;
    }
    default:
      break;
  }
}

media::RenderAnswer GraphWatch::Finish(const GError* error, bool stateFailed) {
  if (failed_) {
    answer_.graph.filters.clear();
    NameMissingPlugins(missing_, &answer_.status);
  } else if (prerolled_) {
    answer_.status.code = complete_ && missing_.empty() ? S_OK : VFW_S_PARTIAL_RENDER;
  } else if (error) {
    answer_.status.code = StatusOfError(error);
    answer_.status.text = error->message ? error->message : "";
  } else {
    answer_.status.code = stateFailed ? E_FAIL : MF_E_OPEN_TIMEOUT;
  }
  return std::move(answer_);
}

}  // namespace platform::gst
