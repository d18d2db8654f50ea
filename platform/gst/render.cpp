// The playback graph: filesrc ! decodebin with a fakesink on every pad,
// prerolled to PAUSED, then described as a DirectShow graph's filters. No
// stream is decoded: decodebin exposes each stream where it would plug a
// decoder, and the decoder it chose is listed in the graph.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/gst/capsmap.h"
#include "platform/gst/gstlayer.h"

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

// The decoder chosen for the stream that reaches a renderer's input: found
// on the pad that decodebin exposed in the decoder's place, upstream.
GstElementFactory* ChosenDecoderUpstream(GstPad* sinkPad) {
  GstPad* pad = gst_pad_get_peer(sinkPad);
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

const char* TemplateName(GstElementFactory* f, GstPadDirection direction, const char* fallback) {
  for (const GList* l = gst_element_factory_get_static_pad_templates(f); l; l = l->next) {
    const auto* t = static_cast<const GstStaticPadTemplate*>(l->data);
    if (t->direction == direction && t->presence == GST_PAD_ALWAYS) return t->name_template;
  }
  return fallback;
}

// The decoded media type a chosen decoder gives for a stream: raw audio or
// video of the stream's size and rate. The sample format is the decoder's
// own choice, known only once it decodes: left out.
AM_MEDIA_TYPE DecodedMediaType(GstPad* renderedPad) {
  GstCaps* caps = gst_pad_get_current_caps(renderedPad);
  AM_MEDIA_TYPE mt;
  const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const GUID major = MajorTypeFromCaps(s);
  if (major == MEDIATYPE_Video || major == MEDIATYPE_Audio) {
    GstStructure* raw = gst_structure_new_empty(major == MEDIATYPE_Video ? "video/x-raw" : "audio/x-raw");
    for (const char* field : {"width", "height", "framerate", "rate", "channels"})
      if (const GValue* v = gst_structure_get_value(s, field)) gst_structure_set_value(raw, field, v);
    mt = MediaTypeFromCaps(raw, FactsFromCaps(raw));
    gst_structure_free(raw);
  } else {
    mt.majortype = major;
  }
  if (caps) gst_caps_unref(caps);
  return mt;
}

// Builds the filter list of a prerolled graph. A stream that autoplugging
// gave a decoder reaches its renderer undecoded: that decoder is listed in
// between, with the pins of its factory's templates.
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
    // Newest first: renderers, decoders, the splitter, the source.
    std::vector<GstElement*> renderers = walk_.WithRole(Role::Renderer);
    std::vector<GstElement*> decoders = walk_.WithRole(Role::Decoder);
    std::reverse(renderers.begin(), renderers.end());
    std::reverse(decoders.begin(), decoders.end());
    for (GstElement* e : renderers) Add(e, false);
    const std::size_t rendererCount = filters_.size();
    for (std::size_t r = 0; r < rendererCount; ++r) {
      GstElementFactory* chosen = filters_[r].inputs.size() == 1 ? ChosenDecoderUpstream(filters_[r].inputs[0]) : nullptr;
      if (!chosen) continue;
      Filter f{nullptr, {}, {}, chosen, static_cast<int>(r)};
      filters_.push_back(std::move(f));
      filters_[r].decoder = static_cast<int>(filters_.size() - 1);
    }
    for (GstElement* e : decoders) Add(e, false);
    if (splitter) Add(splitter, splitterIsSource);
    if (!splitterIsSource) Add(source, false);

    answer->filters.resize(filters_.size());
    for (std::size_t i = 0; i < filters_.size(); ++i) {
      media::FilterDesc& d = answer->filters[i];
      const Filter& f = filters_[i];
      if (f.chosen) {
        const gchar* name = gst_element_factory_get_metadata(f.chosen, GST_ELEMENT_METADATA_LONGNAME);
        d.name = name ? name : gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f.chosen));
        media::PinDesc in, out;
        in.direction = media::kPinInput;
        in.name = TemplateName(f.chosen, GST_PAD_SINK, "sink");
        out.direction = media::kPinOutput;
        out.name = TemplateName(f.chosen, GST_PAD_SRC, "src");
        d.pins = {in, out};
        continue;
      }
      d.name = LongName(f.element);
      for (GstPad* p : f.inputs) {
        media::PinDesc pin;
        pin.direction = media::kPinInput;
        pin.name = GST_PAD_NAME(p);
        d.pins.push_back(pin);
      }
      for (GstPad* p : f.outputs) {
        media::PinDesc pin;
        pin.direction = media::kPinOutput;
        pin.name = GST_PAD_NAME(p);
        d.pins.push_back(pin);
      }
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
    std::vector<GstPad*> inputs, outputs;
    GstElementFactory* chosen = nullptr;  // a decoder listed, not made (owned by a pad)
    int feeds = -1;    // a chosen decoder's renderer
    int decoder = -1;  // a renderer's chosen decoder
  };

  void Add(GstElement* e, bool noInputs) {
    Filter f{e, noInputs ? std::vector<GstPad*>{} : SinkPads(e), SrcPads(e)};
    filters_.push_back(std::move(f));
  }

  int IndexOf(GstElement* e) const {
    for (std::size_t i = 0; i < filters_.size(); ++i)
      if (filters_[i].element == e) return static_cast<int>(i);
    return -1;
  }

  static bool Link(media::RenderAnswer* answer, std::size_t filter, std::size_t pin, std::size_t target,
                   std::size_t targetPin, const AM_MEDIA_TYPE& mediaType) {
    media::PinDesc& out = answer->filters[filter].pins[pin];
    media::PinDesc& in = answer->filters[target].pins[targetPin];
    if (in.peerFilter >= 0) return false;  // that input is taken already
    out.peerFilter = static_cast<int32_t>(target);
    out.peerPin = static_cast<int32_t>(targetPin);
    in.peerFilter = static_cast<int32_t>(filter);
    in.peerPin = static_cast<int32_t>(pin);
    out.mediaType = mediaType;
    in.mediaType = mediaType;
    return true;
  }

  // Walks from an output pad to the next filter downstream and connects the
  // two pins; the media type is the caps of the output pad.
  bool Connect(std::size_t filter, std::size_t pin, GstPad* pad, media::RenderAnswer* answer) {
    std::vector<Arrival> front;
    Follow(pad, 0, &front);
    std::set<GstPad*> seen;
    int target = -1;
    int targetPin = -1;
    for (std::size_t n = 0; n < front.size() && front.size() < 256 && target < 0; ++n) {
      Arrival a = front[n];
      if (!seen.insert(a.pad).second) continue;
      const int index = IndexOf(a.element);
      if (index >= 0 && static_cast<std::size_t>(index) != filter) {
        const Filter& f = filters_[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k < f.inputs.size(); ++k)
          if (f.inputs[k] == a.pad) targetPin = static_cast<int>(k);
        if (targetPin < 0 && !f.inputs.empty()) targetPin = 0;
        if (targetPin >= 0) target = index;
        break;
      }
      std::vector<GstPad*> onward = OnwardPads(a.element, a.pad, Role::Other);
      for (GstPad* p : onward) Follow(p, 0, &front);
      Unref(onward);
    }
    Release(front);
    if (target < 0) return false;

    AM_MEDIA_TYPE mediaType;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps && gst_caps_get_size(caps) > 0) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      mediaType = MediaTypeFromCaps(s, FactsFromCaps(s));
    }
    if (caps) gst_caps_unref(caps);
    const Filter& reached = filters_[static_cast<std::size_t>(target)];
    if (reached.decoder < 0)
      return Link(answer, filter, pin, static_cast<std::size_t>(target), static_cast<std::size_t>(targetPin), mediaType);
    // Through the chosen decoder: its input takes the stream, its output the
    // decoded stream.
    const auto decoder = static_cast<std::size_t>(reached.decoder);
    if (!Link(answer, filter, pin, decoder, 0, mediaType)) return false;
    return Link(answer, decoder, 1, static_cast<std::size_t>(target), static_cast<std::size_t>(targetPin),
                DecodedMediaType(reached.inputs[static_cast<std::size_t>(targetPin)]));
  }

  GraphWalk walk_;
  std::vector<Filter> filters_;
};

void FailWith(GstMessage* msg, media::RenderAnswer* answer) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(msg, &err, &debug);
  answer->status = err ? StatusOfError(err) : E_FAIL;
  answer->message = err && err->message ? err->message : "";
  if (err) g_error_free(err);
  g_free(debug);
}

// Waits until the graph is prerolled, or fails. A state change that failed
// at once has its error on the bus already.
bool WaitForPreroll(GstElement* pipeline, GstBus* bus, GstStateChangeReturn change, media::RenderAnswer* answer,
                    bool* missingPlugin) {
  bool prerolled = change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
  const auto limit = change == GST_STATE_CHANGE_FAILURE ? std::chrono::milliseconds(200) : kOpenTimeLimit;
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(limit).count();
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT);
  for (;;) {
    // Once prerolled, only the messages already posted are looked at.
    const gint64 left = prerolled ? 0 : deadline - g_get_monotonic_time();
    if (left < 0) break;
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left) * GST_USECOND, types);
    if (!msg) break;
    const GstMessageType type = GST_MESSAGE_TYPE(msg);
    if (type == GST_MESSAGE_ERROR) {
      FailWith(msg, answer);
      gst_message_unref(msg);
      return false;
    }
    if (type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(msg) == GST_OBJECT(pipeline)) prerolled = true;
    if (type == GST_MESSAGE_ELEMENT && gst_is_missing_plugin_message(msg)) *missingPlugin = true;
    gst_message_unref(msg);
  }
  if (!prerolled) answer->status = change == GST_STATE_CHANGE_FAILURE ? E_FAIL : MF_E_OPEN_TIMEOUT;
  return prerolled;
}

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  GstElement* pipeline = GST_ELEMENT(data);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (!sink) return;
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_element_sync_state_with_parent(sink);
}

// Takes prerolled graphs down on a thread of its own, so that neither the
// answer nor the next request waits for it.
class Disposer {
 public:
  ~Disposer() { Finish(); }

  void Retire(GstElement* pipeline) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    queue_.push_back(pipeline);
    wake_.notify_one();
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      GstElement* pipeline = queue_.front();
      queue_.pop_front();
      lock.unlock();
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<GstElement*> queue_;
  bool stop_ = false;
  std::thread thread_;
};

Disposer g_disposer;

// What the last rendered file gave. The analysis of a file asks for its
// graph, its streams, then for its graph again (the support check): the
// streams come from the discovery that built the graph, and the second graph
// is the first one's answer, not a second preroll. Kept until that second
// answer, until another file is asked about, or until the ranks change.
// Touched by the request loop only.
struct LastFile {
  FileKey key;
  media::RenderAnswer graph;
  std::optional<media::DetectAnswer> streams;
};
std::optional<LastFile> g_last;

// The graph built here, for when no discoverer can be made.
media::RenderAnswer RenderOwnGraph(const std::string& path);

}  // namespace

std::optional<FileKey> KeyOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{path, st.st_dev, st.st_ino, st.st_size,
                 static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void ForgetLastFile() { g_last.reset(); }

bool TakeLastStreams(const std::string& path, media::DetectAnswer* out) {
  const std::optional<FileKey> key = KeyOf(path);
  if (!g_last || !key || !(g_last->key == *key)) {
    g_last.reset();
    return false;
  }
  if (!g_last->streams) return false;
  *out = std::move(*g_last->streams);
  g_last->streams.reset();
  return true;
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
      FailWith(msg, &answer_);
      failed_ = true;
      break;
    case GST_MESSAGE_ELEMENT:
      if (gst_is_missing_plugin_message(msg)) missingPlugin_ = true;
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
      GraphDescription graph(source_);
      complete_ = graph.Describe(source_, &answer_);
      break;
    }
    default:
      break;
  }
}

media::RenderAnswer GraphWatch::Finish(const GError* error, bool stateFailed) {
  if (failed_) {
    answer_.filters.clear();
  } else if (prerolled_) {
    answer_.status = complete_ && !missingPlugin_ ? S_OK : VFW_S_PARTIAL_RENDER;
  } else if (error) {
    answer_.status = StatusOfError(error);
    answer_.message = error->message ? error->message : "";
  } else {
    answer_.status = stateFailed ? E_FAIL : MF_E_OPEN_TIMEOUT;
  }
  return std::move(answer_);
}

media::RenderAnswer RenderFile(const std::string& path) {
  const std::optional<FileKey> key = KeyOf(path);
  if (g_last && key && g_last->key == *key) {
    media::RenderAnswer again = std::move(g_last->graph);
    g_last.reset();
    return again;
  }
  g_last.reset();

  Discovery found;
  if (!(key && TakePrefetched(*key, &found)) && !DiscoverFile(path, &found)) return RenderOwnGraph(path);
  const bool prerolled = found.graph.status == S_OK || found.graph.status == VFW_S_PARTIAL_RENDER;
  if (prerolled && key) g_last = LastFile{*key, found.graph, std::move(found.streams)};
  return std::move(found.graph);
}

namespace {

media::RenderAnswer RenderOwnGraph(const std::string& path) {
  media::RenderAnswer answer;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  if (!pipeline || !source || !decodebin) {
    for (GstElement* e : {pipeline, source, decodebin})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    answer.status = MakeFrameworkStatus(1, GST_CORE_ERROR_MISSING_PLUGIN);
    answer.message = "The GStreamer elements filesrc and decodebin are not installed.";
    return answer;
  }
  g_object_set(source, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
  gst_element_link(source, decodebin);
  g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);

  GstBus* bus = gst_element_get_bus(pipeline);
  const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
  bool missingPlugin = false;
  const bool prerolled = WaitForPreroll(pipeline, bus, change, &answer, &missingPlugin);
  if (prerolled) {
    GraphDescription graph(source);
    const bool complete = graph.Describe(source, &answer);
    answer.status = complete && !missingPlugin ? S_OK : VFW_S_PARTIAL_RENDER;
  }
  gst_object_unref(bus);
  g_disposer.Retire(pipeline);
  if (const std::optional<FileKey> key = KeyOf(path); prerolled && key) g_last = LastFile{*key, answer, std::nullopt};
  return answer;
}

}  // namespace

void FinishRetiredGraphs() {
  StopDiscoverer();
  g_disposer.Finish();
}

}  // namespace platform::gst
