#include "platform/media/mediaclient.h"

#include <cstdio>

#include "platform/media/codecreg.h"
#include "platform/media/mediahost.h"
#include "platform/wire/mediawire.h"

namespace platform::media {
namespace {

std::string Seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

Status StatusOf(StatusCode code) { return Status{code, StatusText(code)}; }

// Asks the helper about a file; the answer, or the status of a request that
// failed. Every status has its text.
template <typename Answer>
Answer Ask(Request request, const std::string& fileName) {
  Writer w;
  w.U8(static_cast<uint8_t>(request));
  w.Text(fileName);
  std::vector<uint8_t> bytes;
  Answer answer;
  const StatusCode sent = Call(w.bytes(), &bytes);
  Reader r(bytes);
  if (IsFailure(sent)) {
    answer.status = StatusOf(sent);
  } else if (!Decode(r, &answer)) {
    answer = Answer{};
    answer.status = StatusOf(StatusCode::HostProtocol);
  } else if (answer.status.text.empty()) {
    answer.status.text = StatusText(answer.status.code);
  }
  return answer;
}

}  // namespace

RenderAnswer RenderGraph(const std::string& fileName) {
  codecs::ApplyDisablingMarks();
  RenderAnswer answer = Ask<RenderAnswer>(Request::Render, fileName);
  if (IsFailure(answer.status.code)) answer.graph.filters.clear();
  return answer;
}

DetectAnswer DetectStreams(const std::string& fileName) {
  DetectAnswer answer = Ask<DetectAnswer>(Request::Detect, fileName);
  if (IsFailure(answer.status.code)) answer.streams.clear();
  return answer;
}

std::string StatusText(StatusCode code) {
  switch (code) {
    case StatusCode::Ok: return "No error.";
    case StatusCode::NoEntries: return "The enumeration has no entries.";
    case StatusCode::PartialRender: return "Some of the streams in this file are in an unsupported format.";
    case StatusCode::Failed: return "Unspecified error.";
    case StatusCode::NotFound: return "The requested object was not found.";
    case StatusCode::HostUnavailable: return "The media framework helper cannot be started.";
    case StatusCode::HostTimeout:
      return "The media framework did not answer within " + Seconds(RequestTimeLimit()) + " seconds.";
    case StatusCode::HostCrashed: return "The media framework stopped while handling this file.";
    case StatusCode::HostProtocol: return "The media framework gave a malformed answer.";
    case StatusCode::OpenTimeout: return "The media framework could not open the file in time.";
  }
  // The rest are GStreamer's own (FrameworkStatus): the wire refuses any
  // other value.
  return "The media framework reported an error.";
}

}  // namespace platform::media
