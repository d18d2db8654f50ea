#include "platform/mediaclient.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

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

bool TimedOut(HRESULT code) { return code == MF_E_HOST_TIMEOUT || code == MF_E_OPEN_TIMEOUT; }

// A file that timed out is asked about once more, in a new helper: its
// discovery then runs in a fresh process, without what a stuck plugin of the
// first run holds.
template <typename Answer>
Answer AskWithRetry(Request request, const std::string& fileName) {
  Answer answer = Ask<Answer>(request, fileName);
  if (TimedOut(answer.status.code)) {
    StopHelper();
    answer = Ask<Answer>(request, fileName);
  }
  return answer;
}

// Answers about caps, kept for the run by request and caps text.
class CapsAnswers {
 public:
  // The disabling marks applied; the answers kept are dropped when the
  // disabled elements changed. The set the answers are for.
  std::set<std::string> Refresh() {
    codecs::ApplyDisablingMarks();
    std::set<std::string> disabled = DisabledElements();
    std::lock_guard<std::mutex> lock(mutex_);
    if (disabled != answeredFor_) {
      splitters_.clear();
      streams_.clear();
      answeredFor_ = disabled;
    }
    return disabled;
  }

  template <typename Answer>
  HRESULT Get(Request request, const std::string& caps, Answer& answer, std::map<std::string, Answer>& kept,
              const std::set<std::string>& disabled) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = kept.find(caps); it != kept.end()) {
        answer = it->second;
        return S_OK;
      }
    }
    Writer w;
    w.U8(static_cast<uint8_t>(request));
    w.Text(caps);
    std::vector<uint8_t> bytes;
    const HRESULT hr = Call(w.bytes(), &bytes);
    if (FAILED(hr)) return hr;
    Reader r(bytes);
    Answer decoded;
    if (!Decode(r, &decoded)) return MF_E_HOST_PROTOCOL;
    std::lock_guard<std::mutex> lock(mutex_);
    if (disabled == answeredFor_) kept[caps] = decoded;
    answer = std::move(decoded);
    return S_OK;
  }

  std::map<std::string, SplitterAnswer> splitters_;
  std::map<std::string, StreamCapsAnswer> streams_;

 private:
  std::mutex mutex_;
  std::set<std::string> answeredFor_;
};

CapsAnswers& TheCapsAnswers() {
  static CapsAnswers answers;
  return answers;
}

}  // namespace

RenderAnswer RenderGraph(const std::string& fileName) {
  codecs::ApplyDisablingMarks();
  RenderAnswer answer = AskWithRetry<RenderAnswer>(Request::Render, fileName);
  if (FAILED(answer.status.code)) answer.graph.filters.clear();
  return answer;
}

DetectAnswer DetectStreams(const std::string& fileName) {
  DetectAnswer answer = AskWithRetry<DetectAnswer>(Request::Detect, fileName);
  if (FAILED(answer.status.code)) answer.streams.clear();
  return answer;
}

HRESULT SplitterForCaps(const std::string& caps, SplitterAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  return all.Get(Request::Splitter, caps, answer, all.splitters_, all.Refresh());
}

HRESULT StreamCapsFor(const std::string& caps, StreamCapsAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  return all.Get(Request::StreamCaps, caps, answer, all.streams_, all.Refresh());
}

HRESULT FileCapsFor(const std::string& fileCaps, const std::vector<std::string>& streamCaps, FileCapsAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  const std::set<std::string> disabled = all.Refresh();
  answer = FileCapsAnswer{};
  HRESULT hr = all.Get(Request::Splitter, fileCaps, answer.splitter, all.splitters_, disabled);
  if (SUCCEEDED(hr) && answer.splitter.longName.empty())
    hr = all.Get(Request::StreamCaps, fileCaps, answer.file, all.streams_, disabled);
  answer.streams.resize(streamCaps.size());
  for (std::size_t i = 0; i < streamCaps.size() && SUCCEEDED(hr); ++i)
    hr = all.Get(Request::StreamCaps, streamCaps[i], answer.streams[i], all.streams_, disabled);
  return hr;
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
