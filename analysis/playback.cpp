// The playback support test: render the file, then look at what each output
// pin of the filter that splits it into streams is connected to.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/framework.h"
#include "analysis/frameworkanswers.h"
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/mediaclient.h"
#include "platform/textfield.h"

namespace analysis {

using namespace texts;
namespace {

using platform::HRESULT;
using platform::media::Filter;
using platform::media::FilterRole;
using platform::media::MajorType;
using platform::media::Pin;
using platform::media::PlaybackGraph;
using platform::media::Status;

// What one enumeration call returns at most: filters of the graph, pins of a
// filter.
constexpr std::size_t kMaxFilters = 10;
constexpr std::size_t kMaxPins = 4;

// A filter name without its last word ("libav MPEG-4 part 2 decoder" gives
// "libav MPEG-4 part 2"); a name without a space stays whole.
std::string_view CutAtLastSpace(std::string_view name) {
  const std::size_t space = name.rfind(' ');
  return space == std::string_view::npos ? name : name.substr(0, space);
}

// Container label from the splitter's name.
void SetLabelFromName(MediaInfo& mi, std::string_view name) {
  if (name.find("MPEG") != std::string_view::npos) {
    platform::SetText(mi.containerLabel, "MPEG");
  } else if (name.find(' ') != std::string_view::npos && name.find('\\') == std::string_view::npos) {
    platform::SetText(mi.containerLabel, name.substr(0, name.find(' ')));
  }
}

// The name query of a filter: fails for an index that names no filter of the
// graph (the name is then empty).
Status QueryName(const PlaybackGraph& graph, int32_t filter, std::string_view* name) {
  *name = {};
  if (filter < 0 || static_cast<std::size_t>(filter) >= graph.filters.size())
    return Status{platform::VFW_E_NOT_FOUND, platform::media::StatusText(platform::VFW_E_NOT_FOUND)};
  *name = graph.filters[static_cast<std::size_t>(filter)].name;
  return Status{platform::S_OK, {}};
}

// Position of the splitter among the first n filters, or -1.
int SplitterPosition(const PlaybackGraph& graph, int n) {
  for (int i = 0; i < n; ++i)
    if (graph.filters[static_cast<std::size_t>(i)].role == FilterRole::Splitter) return i;
  return -1;
}

void StoreFourcc(MediaInfo& mi, uint32_t code) {
  for (int i = 0; i < 4; ++i) mi.videoFourcc[i] = static_cast<char>(code >> (8 * i));
  mi.videoFourcc[4] = 0;
}

// Marks the stream that one connected output pin carries. Returns the status
// of the name query of the downstream filter.
Status MarkStream(MediaInfo& mi, const PlaybackGraph& graph, const Pin& pin, int mode) {
  std::string_view downstream;
  Status status = QueryName(graph, pin.peerFilter, &downstream);
  const std::string_view name = CutAtLastSpace(downstream);

  if (pin.major == MajorType::Video) {
    if (mode == 1) {
      if (pin.subtypeCode != 0)
        StoreFourcc(mi, pin.subtypeCode);
      else
        platform::SetText(mi.videoCodecName, name);
    }
    mi.videoSupported = kDecodable;
  } else if (pin.major == MajorType::Audio || pin.major == MajorType::Midi) {
    unsigned k = 0;
    if (mode == 1) {
      k = mi.audioStreamCount;
      mi.audioStreamCount = static_cast<uint8_t>(mi.audioStreamCount + 1);
    }
    if (k < 3) {
      if (mode == 1) platform::SetText(mi.audio[k].codecName, pin.major == MajorType::Midi ? "Midi" : name);
      mi.audio[k].supported = kDecodable;
    }
  }
  return status;
}

}  // namespace

int FailWithStatus(const Status& status) {
  // The framework's texts are cut to 100 bytes.
  const std::string_view text = status.text;
  SetLastErrorText(text.substr(0, platform::Utf8CutLength(text, kFrameworkTextMax)));
  return -1;
}

int TestPlayback(const platform::media::RenderAnswer& rendered, int mode, MediaInfo& mi) {
  Status status = rendered.status;
  const PlaybackGraph& graph = rendered.graph;

  if (status.code == platform::S_OK || status.code == platform::VFW_S_PARTIAL_RENDER) {
    const int n = static_cast<int>(std::min(graph.filters.size(), kMaxFilters));
    mi.audioOnly = n <= 4 ? 1 : 0;

    // In fill mode the name of a filter examined gives the container label.
    const auto labelFrom = [&](int filter) {
      if (mode != 1) return;
      std::string_view name;
      status = QueryName(graph, filter, &name);
      SetLabelFromName(mi, name);
    };

    // The splitter: for ASF the source delivers the streams itself (the last
    // filter); otherwise the second-to-last, or the third-to-last when the
    // pin count does not fit (one input plus one output per stream).
    const Filter* examined = nullptr;
    if (n > 0 && mi.containerKind == Asf) {
      examined = &graph.filters[static_cast<std::size_t>(n - 1)];
    } else {
      for (int c = 1; c <= 2 && n - 1 - c >= 0; ++c) {
        examined = &graph.filters[static_cast<std::size_t>(n - 1 - c)];
        labelFrom(n - 1 - c);
        const std::size_t pins = std::min(examined->pins.size(), kMaxPins);
        if (static_cast<int>(pins) == c + 2 - static_cast<int>(mi.audioOnly)) break;
      }
      // A file of three or more streams, or a partial render, makes the pin
      // count fit neither candidate, and the positions then land on a
      // decoder: the filter that splits the file is examined instead.
      const int splitter = SplitterPosition(graph, n);
      if (examined && examined->role == FilterRole::Decoder && splitter >= 0) {
        examined = &graph.filters[static_cast<std::size_t>(splitter)];
        labelFrom(splitter);
      }
    }

    // Each connected output pin, from the last to the first.
    if (examined) {
      const std::size_t pins = std::min(examined->pins.size(), kMaxPins);
      for (std::size_t i = pins; i-- > 0;) {
        const Pin& pin = examined->pins[i];
        if (pin.direction != platform::media::PinDirection::Output || !pin.connected()) continue;
        status = MarkStream(mi, graph, pin, mode);
      }
    }
  }

  // A partial render passes once a name query succeeded after it.
  if (status.code == platform::S_OK) return 0;
  return FailWithStatus(status);
}

int TestPlayback(const std::string& fileName, int mode) {
  return TestPlayback(FrameworkGraph(fileName), mode, *CurrentMediaInfo);
}

}  // namespace analysis
