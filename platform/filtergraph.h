#pragma once
// The filter graph: "render this file" as a DirectShow filter graph manager
// answers it, built by GStreamer in the media helper.
//
// RenderFile builds `filesrc ! decodebin` with a fakesink on every decoded
// pad and prerolls it to PAUSED (it is never played). The graph is then
// presented as the filters a DirectShow graph would hold, newest first:
//   renderers (the fakesinks), decoders, the splitter, the source.
// The splitter is the demuxer (tag demuxers such as the ID3 one do not count);
// for a file without one, the parser that splits it. Queues, typefind,
// capsfilters and parsers between splitter and decoder are not filters. An
// ASF demuxer reads the file itself, as the ASF reader of DirectShow does: it
// is the source, and it has no input pin.
//
// Filter names are the elements' long-names ("Avi demuxer", "libav MPEG-4
// part 2 decoder", "Fake Sink"). A filter's pins are its input pins, then its
// output pins. An output pin of the splitter is connected when a decoder sits
// downstream of it (or, for a raw stream, the renderer); its media type is the
// caps of that pad: major type video, audio or MIDI, and a four-character-code
// subtype when the caps name a codec that has one.
//
// RenderFile answers S_OK when every stream reaches a decoder,
// VFW_S_PARTIAL_RENDER when some stream has none (the missing-plugin case),
// and a failure when nothing can be rendered, with GStreamer's own text
// (AMGetErrorText). A file that crashes or hangs the framework fails with
// MF_E_HOST_CRASHED or MF_E_HOST_TIMEOUT.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/mediatypes.h"
#include "platform/mediawire.h"

namespace platform {

class BaseFilter;
class GraphBuilder;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr std::size_t MAX_FILTER_NAME = 128;
constexpr std::size_t MAX_PIN_NAME = 128;

struct FILTER_INFO {
  char achName[MAX_FILTER_NAME];
};

struct PIN_INFO {
  const BaseFilter* pFilter;
  PIN_DIRECTION dir;
  char achName[MAX_PIN_NAME];
};

class Pin {
 public:
  // Owning filter, direction and name.
  HRESULT QueryPinInfo(PIN_INFO* info) const;
  // The pin this one is connected to; VFW_E_NOT_CONNECTED (and null) if none.
  HRESULT ConnectedTo(const Pin** pin) const;
  // The media type of the connection; VFW_E_NOT_CONNECTED if none.
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) const;

 private:
  friend class GraphBuilder;
  const GraphBuilder* graph_ = nullptr;
  std::size_t filter_ = 0;
  std::size_t index_ = 0;
};

class BaseFilter {
 public:
  HRESULT QueryFilterInfo(FILTER_INFO* info) const;
  // EnumPins and one Next call for at most max pins.
  std::vector<const Pin*> EnumPins(std::size_t max) const;

 private:
  friend class GraphBuilder;
  friend class Pin;
  const GraphBuilder* graph_ = nullptr;
  std::size_t index_ = 0;
  std::vector<Pin> pins_;
};

class GraphBuilder {
 public:
  GraphBuilder() = default;
  GraphBuilder(const GraphBuilder&) = delete;
  GraphBuilder& operator=(const GraphBuilder&) = delete;

  // Builds the playback graph of a file (see above). A graph renders once.
  HRESULT RenderFile(const std::string& fileName);
  // EnumFilters and one Next call for at most max filters, newest first.
  std::vector<const BaseFilter*> EnumFilters(std::size_t max) const;

 private:
  friend class Pin;
  friend class BaseFilter;
  const media::PinDesc& PinAt(std::size_t filter, std::size_t pin) const {
    return graph_.filters[filter].pins[pin];
  }

  bool rendered_ = false;
  media::RenderAnswer graph_;
  std::vector<std::unique_ptr<BaseFilter>> filters_;
};

}  // namespace platform
