#include "platform/mediaclient.h"

#include <cstdio>

#include "platform/codecreg.h"
#include "platform/mediahost.h"
#include "platform/mediawire.h"

namespace platform::media {
namespace {

std::string Seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

Status StatusOf(HRESULT code) { return Status{code, StatusText(code)}; }

// Asks the helper about a file; the answer, or the status of a request that
// failed. Every status has its text.
template <typename Answer>
Answer Ask(Request request, const std::string& fileName) {
  Writer w;
  w.U8(static_cast<uint8_t>(request));
  w.Text(fileName);
  std::vector<uint8_t> bytes;
  Answer answer;
  const HRESULT hr = Call(w.bytes(), &bytes);
  Reader r(bytes);
  if (FAILED(hr)) {
    answer.status = StatusOf(hr);
  } else if (!Decode(r, &answer)) {
    answer = Answer{};
    answer.status = StatusOf(MF_E_HOST_PROTOCOL);
  } else if (answer.status.text.empty()) {
    answer.status.text = StatusText(answer.status.code);
  }
  return answer;
}

}  // namespace

RenderAnswer RenderGraph(const std::string& fileName) {
  codecs::ApplyDisablingMarks();
  RenderAnswer answer = Ask<RenderAnswer>(Request::Render, fileName);
  if (FAILED(answer.status.code)) answer.graph.filters.clear();
  return answer;
}

DetectAnswer DetectStreams(const std::string& fileName) {
  DetectAnswer answer = Ask<DetectAnswer>(Request::Detect, fileName);
  if (FAILED(answer.status.code)) answer.streams.clear();
  return answer;
}

std::string StatusText(HRESULT code) {
  switch (code) {
    case S_OK: return "No error.";
    case S_FALSE: return "The enumeration has no entries.";
    case E_NOINTERFACE: return "No such interface supported.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case VFW_S_PARTIAL_RENDER: return "Some of the streams in this file are in an unsupported format.";
    case E_FAIL: return "Unspecified error.";
    case E_INVALIDARG: return "An invalid parameter was passed.";
    case E_POINTER: return "An invalid pointer was passed.";
    case VFW_E_NOT_CONNECTED: return "The operation cannot be performed because the pins are not connected.";
    case VFW_E_NOT_FOUND: return "The requested object was not found.";
    case MF_E_HOST_UNAVAILABLE: return "The media framework helper cannot be started.";
    case MF_E_HOST_TIMEOUT:
      return "The media framework did not answer within " + Seconds(RequestTimeLimit()) + " seconds.";
    case MF_E_HOST_CRASHED: return "The media framework stopped while handling this file.";
    case MF_E_HOST_PROTOCOL: return "The media framework gave a malformed answer.";
    case MF_E_OPEN_TIMEOUT: return "The media framework could not open the file in time.";
    default: break;
  }
  if (IsFrameworkStatus(code)) return "The media framework reported an error.";
  char text[48];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X.", static_cast<unsigned>(code));
  return text;
}

}  // namespace platform::media
