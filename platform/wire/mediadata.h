#pragma once
// What the media layer answers about a file, as plain data: a status with
// its own text, the rendered playback graph, and the streams the detector
// found. The helper process builds these; the analysis reads them.
#include <cstdint>
#include <string>
#include <vector>


namespace platform::media {

// What the media layer says of a request. The values are those the wire
// between the program and the helper carries; a value below zero is a
// failure.
enum class StatusCode : int32_t {
  Ok = 0,
  NoEntries = 1,                     // a list the layer gave is empty
  PartialRender = 0x00040242,        // some streams have no decoder
  Failed = int32_t(0x80004005u),     // any other failure, GStreamer's text aside
  NotFound = int32_t(0x80040216u),   // a filter index names no filter of the graph
  // The host's own: the helper process and its answers.
  HostUnavailable = int32_t(0x8A470001u),  // the helper cannot be started
  HostTimeout = int32_t(0x8A470002u),      // no answer within the time limit
  HostCrashed = int32_t(0x8A470003u),      // the helper ended during the request
  HostProtocol = int32_t(0x8A470004u),     // a malformed answer
  OpenTimeout = int32_t(0x8A470005u),      // GStreamer gave up opening the file
};

// A failure reported by GStreamer itself: its error domain (1 core, 2 library,
// 3 resource, 4 stream, 0 any other) and code, 0x8A48DDCC.
constexpr StatusCode FrameworkStatus(unsigned domain, unsigned code) {
  return static_cast<StatusCode>(0x8A480000u | (domain & 0xFFu) << 8 | (code & 0xFFu));
}
constexpr bool IsFrameworkStatus(StatusCode code) {
  return (static_cast<uint32_t>(code) & 0xFFFF0000u) == 0x8A480000u;
}

constexpr bool IsFailure(StatusCode code) { return static_cast<int32_t>(code) < 0; }

// One of the values above, or a framework status.
constexpr bool IsKnownStatus(StatusCode code) {
  switch (code) {
    case StatusCode::Ok:
    case StatusCode::NoEntries:
    case StatusCode::PartialRender:
    case StatusCode::Failed:
    case StatusCode::NotFound:
    case StatusCode::HostUnavailable:
    case StatusCode::HostTimeout:
    case StatusCode::HostCrashed:
    case StatusCode::HostProtocol:
    case StatusCode::OpenTimeout:
      return true;
  }
  return IsFrameworkStatus(code);
}

// A status and what it means: GStreamer's own message for a failure it
// reported, else the layer's text for the code (StatusText).
struct Status {
  StatusCode code = StatusCode::Failed;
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

// RenderFile's answer: Ok when every stream reaches a decoder, PartialRender
// when some stream has none, a failure when nothing can be rendered (the
// graph is then empty).
struct RenderAnswer {
  Status status;
  PlaybackGraph graph;
};

// The detector's answer: Ok with the streams once it opened the file.
struct DetectAnswer {
  Status status;
  std::vector<StreamFacts> streams;
};

}  // namespace platform::media
