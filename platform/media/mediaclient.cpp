/*
 * Turns questions about a file or about caps text into wire requests and decodes the replies into
 * plain answer structures. File questions go through Ask to the helper, with one retry after a
 * timeout, and a failure comes back inside the answer's own status. Caps questions go through one
 * process-wide CapsAnswers, which returns a status code and remembers decoded answers. Refresh has
 * to run before Get there, since Get keeps an answer only while the disabled set it was given is
 * still the current one.
 */
#include "platform/media/mediaclient.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "platform/media/codecreg.h"
#include "platform/media/mediahost.h"
#include "platform/media/registryanswers.h"
#include "platform/wire/mediawire.h"

namespace platform::media {
namespace {

// Rounded to one decimal: 5000 ms gives "5.0".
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
    // A failed decode may have filled part of the answer, so it starts over empty and carries only
    // the protocol status.
    answer = Answer{};
    answer.status = StatusOf(StatusCode::HostProtocol);
  } else if (answer.status.text.empty()) {
    answer.status.text = StatusText(answer.status.code);
  }
  return answer;
}

bool TimedOut(StatusCode code) { return code == StatusCode::HostTimeout || code == StatusCode::OpenTimeout; }

// A file that timed out is asked about once more, in a new helper: its
// discovery then runs in a fresh process, without what a stuck plugin of the
// first run holds.
template <typename Answer>
Answer AskWithRetry(Request request, const std::string& fileName) {
  Answer answer = Ask<Answer>(request, fileName);
  if (TimedOut(answer.status.code)) {
    // After HostTimeout the host has already killed the helper; after OpenTimeout the helper did
    // answer and is still running, so it has to be ended here for the second request to get a new
    // process. A second timeout is returned as it is.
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
    // Both maps depend on the disabled set and on the registry generation, so a change in either
    // empties them together.
    if (disabled != answeredFor_ || RegistryAnswersGeneration() != generation_) {
      splitters_.clear();
      streams_.clear();
      answeredFor_ = disabled;
      generation_ = RegistryAnswersGeneration();
    }
    return disabled;
  }

  // The mutex covers the map accesses but not the request, so two threads may ask about the same
  // caps at once. kept must be one of this object's own maps, which the mutex guards. On failure
  // answer is left untouched and nothing is kept, so the next call asks again.
  template <typename Answer>
  StatusCode Get(Request request, const std::string& caps, Answer& answer, std::map<std::string, Answer>& kept,
                 const std::set<std::string>& disabled) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = kept.find(caps); it != kept.end()) {
        answer = it->second;
        return StatusCode::Ok;
      }
    }
    Writer w;
    w.U8(static_cast<uint8_t>(request));
    w.Text(caps);
    std::vector<uint8_t> bytes;
    const StatusCode sent = AskRegistry(w.bytes(), &bytes);
    if (IsFailure(sent)) return sent;
    Reader r(bytes);
    Answer decoded;
    if (!Decode(r, &decoded)) return StatusCode::HostProtocol;
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread's Refresh may have switched to a different disabled set during the request;
    // the answer is then returned but not kept.
    if (disabled == answeredFor_) kept[caps] = decoded;
    answer = std::move(decoded);
    return StatusCode::Ok;
  }

  std::map<std::string, SplitterAnswer> splitters_;
  std::map<std::string, StreamCapsAnswer> streams_;

 private:
  std::mutex mutex_;
  std::set<std::string> answeredFor_;
  uint64_t generation_ = 0;
};

CapsAnswers& TheCapsAnswers() {
  static CapsAnswers answers;
  return answers;
}

}  // namespace

RenderAnswer RenderGraph(const std::string& fileName) {
  codecs::ApplyDisablingMarks();
  RenderAnswer answer = AskWithRetry<RenderAnswer>(Request::Render, fileName);
  if (IsFailure(answer.status.code)) answer.graph.filters.clear();
  return answer;
}

DetectAnswer DetectStreams(const std::string& fileName) {
  DetectAnswer answer = AskWithRetry<DetectAnswer>(Request::Detect, fileName);
  if (IsFailure(answer.status.code)) answer.streams.clear();
  return answer;
}

StatusCode SplitterForCaps(const std::string& caps, SplitterAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  // The set from Refresh lives until Get returns, and clearing splitters_ leaves the reference to
  // it valid, whichever argument is evaluated first.
  return all.Get(Request::Splitter, caps, answer, all.splitters_, all.Refresh());
}

StatusCode StreamCapsFor(const std::string& caps, StreamCapsAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  return all.Get(Request::StreamCaps, caps, answer, all.streams_, all.Refresh());
}

StatusCode FileCapsFor(const std::string& fileCaps, const std::vector<std::string>& streamCaps,
                       FileCapsAnswer& answer) {
  CapsAnswers& all = TheCapsAnswers();
  const std::set<std::string> disabled = all.Refresh();
  answer = FileCapsAnswer{};
  StatusCode code = all.Get(Request::Splitter, fileCaps, answer.splitter, all.splitters_, disabled);
  // Without a splitter long-name, the same caps are asked about again as a single stream.
  if (!IsFailure(code) && answer.splitter.longName.empty())
    code = all.Get(Request::StreamCaps, fileCaps, answer.file, all.streams_, disabled);
  // Sized before the loop so that streams[i] belongs to streamCaps[i] even after a failure: with
  // three caps and the second failing, entries 1 and 2 stay default-constructed.
  answer.streams.resize(streamCaps.size());
  for (std::size_t i = 0; i < streamCaps.size() && !IsFailure(code); ++i)
    code = all.Get(Request::StreamCaps, streamCaps[i], answer.streams[i], all.streams_, disabled);
  return code;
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
      // RequestTimeLimit takes the host's mutex, so this text must not be asked for while that
      // mutex is held.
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
