/*
 * Turns what the registry says about a parsed file's caps into two plain answers: a playback graph
 * and a list of stream facts. AskRegistry makes the one outside request, and its result is then
 * handed to ParsedGraph and ParsedStreams. ParsedStreams runs ParsedGraph first and gives up with
 * the same status when the graph fails. Stream index i means the same stream in the parsed file,
 * in the registry's answers and among the splitter's outputs, so the order of these lists must be
 * kept.
 */
#include "analysis/parsedgraph.h"

#include <algorithm>
#include <string>

#include "platform/mediaclient.h"

namespace analysis {
namespace {

using platform::media::Filter;
using platform::media::FilterRole;
using platform::media::MajorType;
using platform::media::Pin;
using platform::media::PinDirection;
using platform::media::StreamCapsAnswer;

// GStreamer's error when no stream of a file reaches a decoder (decodebin's
// core error "missing plug-in").
constexpr platform::HRESULT kMissingPlugin = platform::MakeFrameworkStatus(1, 12);
// A demuxer's error for a file without any stream.
constexpr platform::HRESULT kNoStreams = platform::MakeFrameworkStatus(4, 9);

bool Connectable(const StreamCapsAnswer& s) { return s.raw || !s.decoder.empty(); }

// Records the connection at both ends, as indexes into filters and pins rather than pointers, so
// they stay valid when the vector grows later. Both filters must already be in the vector.
void Link(std::vector<Filter>& filters, std::size_t from, std::size_t fromPin, std::size_t to, std::size_t toPin,
          MajorType major, uint32_t code) {
  Pin& out = filters[from].pins[fromPin];
  Pin& in = filters[to].pins[toPin];
  out.peerFilter = static_cast<int32_t>(to);
  out.peerPin = static_cast<int32_t>(toPin);
  in.peerFilter = static_cast<int32_t>(from);
  in.peerPin = static_cast<int32_t>(fromPin);
  out.major = in.major = major;
  out.subtypeCode = in.subtypeCode = code;
}

// Input pins come first and outputs after them: the second resize only appends. The callers count
// on this, taking pin 1 as a decoder's output and inputs + i as the splitter's output for stream
// i.
Filter MakeFilter(std::string name, FilterRole role, std::size_t inputs, std::size_t outputs) {
  Filter f;
  f.name = std::move(name);
  f.role = role;
  f.pins.resize(inputs, Pin{PinDirection::Input});
  f.pins.resize(inputs + outputs, Pin{PinDirection::Output});
  return f;
}

// "Your GStreamer installation is missing a plug-in: A decoder, B decoder."
std::string MissingText(const std::vector<std::string>& missing) {
  std::string text = "Your GStreamer installation is missing a plug-in";
  // The first entry follows a colon and later ones a comma; with an empty list the sentence simply
  // ends after "plug-in".
  for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : ": ") + missing[i];
  return text + ".";
}

// Skips empty descriptions and repeats, so two streams that lack the same decoder name it once, at
// the place of the first.
void AddMissing(std::vector<std::string>& missing, const std::string& what) {
  if (!what.empty() && std::find(missing.begin(), missing.end(), what) == missing.end()) missing.push_back(what);
}

}  // namespace

RegistryAnswers AskRegistry(const ParsedFile& file) {
  std::vector<std::string> caps;
  caps.reserve(file.streams.size());
  // Empty caps are passed on too; leaving them out would shift the later streams against their
  // answers.
  for (const ParsedStream& s : file.streams) caps.push_back(s.caps);
  platform::media::FileCapsAnswer found;
  const platform::HRESULT hr = platform::media::FileCapsFor(file.containerCaps, caps, found);
  RegistryAnswers answers;
  if (platform::FAILED(hr)) {
    answers.status = {hr, platform::media::StatusText(hr)};
    return answers;
  }
  answers.splitter = std::move(found.splitter);
  answers.container = std::move(found.file);
  answers.streams = std::move(found.streams);
  return answers;
}

platform::media::RenderAnswer ParsedGraph(const ParsedFile& file, const RegistryAnswers& registry) {
  platform::media::RenderAnswer answer;
  // Must come before the splitter test: after a failed request the splitter's name is still empty
  // and would pass for a missing plug-in.
  if (platform::FAILED(registry.status.code)) {
    answer.status = registry.status;
    return answer;
  }
  std::vector<std::string> missing;
  if (registry.splitter.longName.empty()) {
    // Nothing splits a file of this type: autoplugging stops at its type.
    AddMissing(missing, registry.container.missing);
    answer.status = {kMissingPlugin, MissingText(missing)};
    return answer;
  }
  if (file.streams.empty()) {
    answer.status = {kNoStreams, "This file contains no playable streams."};
    return answer;
  }
  const std::size_t n = file.streams.size();
  std::vector<Filter>& filters = answer.graph.filters;
  // Where each stream's renderer and decoder stand; npos when absent.
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<std::size_t> renderer(n, npos), decoder(n, npos);
  // What is missing, in the order of the streams.
  for (std::size_t i = 0; i < n && i < registry.streams.size(); ++i)
    if (!Connectable(registry.streams[i])) AddMissing(missing, registry.streams[i].missing);
  // Runs from the last stream to the first, since the graph lists the newest filter first. With a
  // decoded stream 0 and a raw stream 1, the renderer of 1 gets index 0, the renderer of 0 index
  // 1, its decoder index 2, then the splitter 3 and a source 4.
  for (std::size_t i = n; i-- > 0;) {
    const StreamCapsAnswer& s = i < registry.streams.size() ? registry.streams[i] : StreamCapsAnswer{};
    if (!Connectable(s)) continue;
    renderer[i] = filters.size();
    filters.push_back(MakeFilter(kRendererName, FilterRole::Renderer, 1, 0));
    if (!s.raw) {
      decoder[i] = filters.size();
      filters.push_back(MakeFilter(s.decoder, FilterRole::Decoder, 1, 1));
    }
  }
  const bool connectedAny = std::any_of(renderer.begin(), renderer.end(), [&](std::size_t r) { return r != npos; });
  if (!connectedAny) {
    answer.graph.filters.clear();
    answer.status = {kMissingPlugin, MissingText(missing)};
    return answer;
  }
  const bool readsFile = registry.splitter.readsFile;
  const std::size_t splitter = filters.size();
  const std::size_t inputs = readsFile ? 0 : 1;
  // Gets an output for every stream, even one that stays unconnected, so that pin numbers keep
  // following stream numbers. A splitter that reads the file itself has no input pin, and its
  // outputs then start at 0.
  filters.push_back(MakeFilter(registry.splitter.longName, FilterRole::Splitter, inputs, n));
  if (!readsFile) {
    const std::size_t source = filters.size();
    filters.push_back(MakeFilter(kSourceName, FilterRole::Source, 0, 1));
    // The source's pad carries no caps of its own.
    Link(filters, source, 0, splitter, 0, MajorType::None, 0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (renderer[i] == npos) continue;
    const StreamCapsAnswer& s = registry.streams[i];
    const std::size_t pin = inputs + i;
    // The code of the caps; where they carry none, the file's own (QuickTime's
    // rpza, SVQ1, ...).
    const uint32_t code = s.code ? s.code : file.streams[i].code;
    if (decoder[i] == npos) {
      Link(filters, splitter, pin, renderer[i], 0, s.major, code);
    } else {
      // What the decoder gives is its own choice of sample format, known only
      // once it runs: the major type without a subtype.
      Link(filters, splitter, pin, decoder[i], 0, s.major, code);
      Link(filters, decoder[i], 1, renderer[i], 0, s.major, 0);
    }
  }
  // Partial only when a description of something missing was collected; an unconnected stream
  // without one leaves the result at S_OK.
  answer.status.code = missing.empty() ? platform::S_OK : platform::VFW_S_PARTIAL_RENDER;
  answer.status.text = platform::media::StatusText(answer.status.code);
  return answer;
}

// The graph is built only for its status. A partial render is no failure, so streams without a
// decoder are still reported and the answer's status is S_OK.
platform::media::DetectAnswer ParsedStreams(const ParsedFile& file, const RegistryAnswers& registry,
                                            int64_t fileSize) {
  using platform::media::StreamFacts;
  using platform::media::StreamFormat;
  platform::media::DetectAnswer answer;
  const platform::media::RenderAnswer graph = ParsedGraph(file, registry);
  if (platform::FAILED(graph.status.code)) {
    answer.status = graph.status;
    return answer;
  }
  answer.status = {platform::S_OK, platform::media::StatusText(platform::S_OK)};
  // One length serves all the streams: the file's own, or the longest stream's when the file gives
  // none.
  double length = file.duration;
  if (!(length > 0))
    for (const ParsedStream& p : file.streams) length = std::max(length, p.duration);
  for (std::size_t i = 0; i < file.streams.size(); ++i) {
    const ParsedStream& p = file.streams[i];
    const StreamCapsAnswer& caps = registry.streams[i];
    const MajorType major = caps.major != MajorType::None ? caps.major : p.major;
    StreamFacts d;
    d.major = major;
    d.length = length;
    if (major == MajorType::Video) {
      d.width = p.width;
      d.height = p.height;
      d.bitRate = p.bitRate;
      if (p.fpsNum > 0 && p.fpsDen > 0) {
        // Cut toward zero, so that the rate computed back is not below the true one.
        d.format = StreamFormat::VideoInfo;
        // In units of 100 ns: 30000/1001 frames per second gives 10000000 * 1001 / 30000 = 333666.
        // The 64-bit constant keeps the product from overflowing.
        d.frameTime = static_cast<int64_t>(10000000ULL * p.fpsDen / p.fpsNum);
      } else {
        d.format = StreamFormat::VideoInfo2;
      }
    } else if (major == MajorType::Audio && p.sampleRate > 0) {
      d.format = StreamFormat::WaveFormat;
      d.formatTag = static_cast<uint16_t>(caps.code != 0 ? caps.code : p.code);
      d.channels = p.channels;
      d.sampleRate = p.sampleRate;
      // The depth from the caps wins over the one the file states. For 2 channels of 16 bits at
      // 44100 Hz the byte rate becomes 44100 * 4 = 176400.
      const uint16_t depth = caps.depth ? caps.depth : p.bitsPerSample;
      if (depth > 0 && (d.formatTag == 0x0001 || d.formatTag == 0x0003)) {
        // Uncompressed: the byte rate follows from the sample layout.
        d.byteRate = d.sampleRate * static_cast<uint16_t>(static_cast<uint32_t>(d.channels) * depth / 8);
      } else {
        // An unknown bit rate gives 0 here, which the step after the loop may replace.
        d.byteRate = p.bitRate / 8;
      }
    } else {
      continue;  // no media: a text stream, audio without a rate
    }
    answer.streams.push_back(d);
  }
  // Counts the streams reported, not those parsed, so a skipped text stream does not prevent the
  // estimate. A file of 4000000 bytes lasting 250 seconds gives 16000 bytes per second. The cap
  // keeps the conversion to 32 bits in range when the length is tiny.
  if (answer.streams.size() == 1 && length > 0 && fileSize > 0) {
    StreamFacts& only = answer.streams[0];
    if (only.format == StreamFormat::WaveFormat && only.byteRate == 0)
      only.byteRate = static_cast<uint32_t>(std::min(4294967295.0, static_cast<double>(fileSize) / length));
  }
  return answer;
}

}  // namespace analysis
