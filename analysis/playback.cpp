// The playback support test: render the file, then look at what each output
// pin of the filter that splits it into streams is connected to.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/filtergraph.h"
#include "platform/mediaerrors.h"
#include "platform/textfield.h"

namespace analysis {

using namespace texts;
namespace {

using platform::AM_MEDIA_TYPE;
using platform::BaseFilter;
using platform::FILTER_INFO;
using platform::HRESULT;
using platform::PIN_INFO;
using platform::Pin;

// The framework's error texts are cut to this many bytes.
constexpr uint32_t kErrorTextMax = 100;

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

// A four-character-code subtype: {code-0000-0010-...}.
bool IsFourccSubtype(const platform::GUID& g) { return g.Data2 == 0 && g.Data3 == 0x0010; }

void StoreFourcc(MediaInfo& mi, uint32_t code) {
  for (int i = 0; i < 4; ++i) mi.videoFourcc[i] = static_cast<char>(code >> (8 * i));
  mi.videoFourcc[4] = 0;
}

// Marks the streams that one connected output pin carries. Returns the status
// of the name query of the downstream filter.
HRESULT MarkStream(MediaInfo& mi, const Pin& pin, const Pin& connected, int mode) {
  AM_MEDIA_TYPE mt;
  pin.ConnectionMediaType(&mt);
  PIN_INFO downstream{};
  connected.QueryPinInfo(&downstream);
  FILTER_INFO info{};
  const HRESULT status = downstream.pFilter ? downstream.pFilter->QueryFilterInfo(&info) : platform::E_POINTER;
  const std::string_view name = CutAtLastSpace(platform::GetText(info.achName));

  if (mt.majortype == platform::MEDIATYPE_Video) {
    if (mode == 1) {
      if (IsFourccSubtype(mt.subtype))
        StoreFourcc(mi, mt.subtype.Data1);
      else
        platform::SetText(mi.videoCodecName, name);
    }
    mi.videoSupported = kDecodable;
  } else if (mt.majortype == platform::MEDIATYPE_Audio || mt.majortype == platform::MEDIATYPE_Midi) {
    unsigned k = 0;
    if (mode == 1) {
      k = mi.audioStreamCount;
      mi.audioStreamCount = static_cast<uint8_t>(mi.audioStreamCount + 1);
    }
    if (k < 3) {
      if (mode == 1)
        platform::SetText(mi.audio[k].codecName, mt.majortype == platform::MEDIATYPE_Midi ? "Midi" : name);
      mi.audio[k].supported = kDecodable;
    }
  }
  return status;
}

}  // namespace

int TestPlayback(const std::string& fileName, int mode) {
  MediaInfo& mi = *CurrentMediaInfo;
  platform::GraphBuilder graph;
  HRESULT status = graph.RenderFile(fileName);

  if (status == platform::S_OK || status == platform::VFW_S_PARTIAL_RENDER) {
    const std::vector<const BaseFilter*> filters = graph.EnumFilters(10);
    const int n = static_cast<int>(filters.size());
    mi.audioOnly = n <= 4 ? 1 : 0;

    // The splitter: for ASF the source delivers the streams itself (the last
    // filter); otherwise the second-to-last, or the third-to-last when the
    // pin count does not fit (one input plus one output per stream).
    const BaseFilter* examined = nullptr;
    std::vector<const Pin*> pins;
    if (n > 0 && mi.containerKind == Asf) {
      examined = filters[static_cast<std::size_t>(n - 1)];
      pins = examined->EnumPins(4);
    } else {
      for (int c = 1; c <= 2 && n - 1 - c >= 0; ++c) {
        examined = filters[static_cast<std::size_t>(n - 1 - c)];
        pins = examined->EnumPins(4);
        if (mode == 1) {
          FILTER_INFO info{};
          status = examined->QueryFilterInfo(&info);
          SetLabelFromName(mi, platform::GetText(info.achName));
        }
        if (static_cast<int>(pins.size()) == c + 2 - static_cast<int>(mi.audioOnly)) break;
      }
    }

    // Each connected output pin, from the last to the first.
    for (auto it = pins.rbegin(); it != pins.rend(); ++it) {
      const Pin& pin = **it;
      PIN_INFO info{};
      pin.QueryPinInfo(&info);
      const Pin* connected = nullptr;
      pin.ConnectedTo(&connected);
      if (info.dir != platform::PINDIR_OUTPUT || !connected) continue;
      status = MarkStream(mi, pin, *connected, mode);
    }
  }

  // A partial render passes once a name query succeeded after it.
  if (status == platform::S_OK) return 0;
  char text[kErrorTextMax + 1];
  platform::AMGetErrorTextA(status, text, sizeof text);
  SetLastErrorText(text);
  return -1;
}

}  // namespace analysis
