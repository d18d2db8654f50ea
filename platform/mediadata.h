#pragma once
// What the media layer answers about a file, as plain data: a status with
// its own text, the rendered playback graph, and the streams the detector
// found. The helper process builds these; the analysis reads them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mediatypes.h"

namespace platform::media {

// A status and what it means: GStreamer's own message for a failure it
// reported, else the layer's text for the code (StatusText).
struct Status {
  HRESULT code = E_FAIL;
  std::string text;
};

// The kind of data a connection or a stream carries.
enum class MajorType : uint8_t { None = 0, Video = 1, Audio = 2, Midi = 3, Text = 4 };

enum class PinDirection : uint8_t { Input = 0, Output = 1 };

struct Pin {
  PinDirection direction = PinDirection::Input;
  // The pin this one is connected to, as indexes into PlaybackGraph::filters
  // and that filter's pins; -1 when not connected.
  int32_t peerFilter = -1;
  int32_t peerPin = -1;
  // The media type of the connection (the caps of the output pad): its major
  // type and, for a subtype that carries one, its four-character code (a
  // video code, or for audio the wave format tag); 0 for any other subtype.
  MajorType major = MajorType::None;
  uint32_t subtypeCode = 0;

  bool connected() const { return peerFilter >= 0; }
};

// What a filter does in the graph.
enum class FilterRole : uint8_t { Other = 0, Source = 1, Splitter = 2, Decoder = 3, Renderer = 4 };

struct Filter {
  std::string name;        // element long-name, e.g. "Avi demuxer"
  std::vector<Pin> pins;   // input pins first, then output pins
  FilterRole role = FilterRole::Other;
};

// The filters of a rendered graph, newest first, as a DirectShow graph lists
// them: for each stream from the last to the first its renderer, then its
// decoder (none for a raw stream); then the splitter (demuxer or parser);
// then the source. A splitter that reads the file itself (ASF) is the source
// as well: it has no input pin, and no source follows it.
struct PlaybackGraph {
  std::vector<Filter> filters;
};

// The header a stream's format begins with: VideoInfo when the frame time is
// known (then frameTime is set), VideoInfo2 when only the bit rate is; a wave
// format for audio.
enum class StreamFormat : uint8_t { None = 0, VideoInfo = 1, VideoInfo2 = 2, WaveFormat = 3 };

// One stream as the media detector describes it.
struct StreamFacts {
  MajorType major = MajorType::None;
  StreamFormat format = StreamFormat::None;
  double length = 0;  // seconds
  // Video.
  int32_t width = 0, height = 0;
  int64_t frameTime = 0;  // 100-ns units per frame (VideoInfo)
  uint32_t bitRate = 0;   // bits per second (VideoInfo2)
  // Audio (WaveFormat).
  uint16_t formatTag = 0;  // wave format tag; 0 when none stands for the caps
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
};

// RenderFile's answer: S_OK when every stream reaches a decoder,
// VFW_S_PARTIAL_RENDER when some stream has none, a failure when nothing can
// be rendered (the graph is then empty).
struct RenderAnswer {
  Status status;
  PlaybackGraph graph;
};

// The detector's answer: S_OK with the streams once it opened the file.
struct DetectAnswer {
  Status status;
  std::vector<StreamFacts> streams;
};

}  // namespace platform::media
