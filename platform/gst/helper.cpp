// The media helper's request loop: one request at a time, answered in order;
// and the loop of a discovery process that it starts for files ahead.
#include "platform/gst/helper.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/gst/capsmap.h"
#include "platform/gst/discovery.h"
#include "platform/gst/filecache.h"
#include "platform/gst/gstlayer.h"
#include "platform/gst/missingdecoder.h"
#include "platform/wire/mediachannel.h"

namespace platform::gst {
namespace {

media::Fault g_fault = media::Fault::None;

bool WriteMessage(int fd, const std::vector<uint8_t>& body) {
  return media::SendMessage(fd, body, media::kNoDeadline) == media::Transfer::Done;
}

// The next message and the descriptors that came with it; false when the
// other end closed the pipe or sent an empty or oversized message.
bool ReadMessage(int fd, std::vector<uint8_t>* body, std::vector<media::UniqueFd>* files = nullptr) {
  return media::ReceiveMessage(fd, body, media::kNoDeadline, files) == media::Transfer::Done && !body->empty();
}

// The descriptor of a request's file: the one that came with it, or -1 (the
// program could not open the file; its graph then fails to start).
int FileOf(const std::vector<media::UniqueFd>& files) { return files.size() == 1 ? files[0].get() : -1; }

// The fault a test armed, made to happen where a plugin would fail.
void TriggerArmedFault() {
  const media::Fault fault = g_fault;
  g_fault = media::Fault::None;
  if (fault == media::Fault::Crash) {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    _exit(139);
  }
  if (fault == media::Fault::Hang) {
    for (;;) pause();
  }
}

std::vector<uint8_t> Answer(media::Reader& r, media::Request request, std::vector<media::UniqueFd>& files) {
  media::Writer w;
  switch (request) {
    case media::Request::Render: {
      const std::string path = r.Text();
      if (r.failed()) break;
      TriggerArmedFault();
      Encode(w, RenderFile(path, FileOf(files)));
      break;
    }
    case media::Request::Detect: {
      const std::string path = r.Text();
      if (r.failed()) break;
      TriggerArmedFault();
      Encode(w, DetectStreams(path, FileOf(files)));
      break;
    }
    case media::Request::VideoDecoders: {
      const uint32_t fourcc = r.U32();
      if (r.failed()) break;
      Encode(w, VideoDecodersFor(fourcc));
      break;
    }
    case media::Request::AudioDecoders: {
      const uint16_t tag = r.U16();
      if (r.failed()) break;
      media::DecodersAnswer answer = AudioDecodersFor(tag);
      answer.formatName = WaveTagFormatName(tag);
      Encode(w, answer);
      break;
    }
    case media::Request::SetDisabled: {
      const auto names = r.TextList<std::set<std::string>>();
      if (r.failed()) break;
      // Runs ahead saw the old ranks, and so did the graph kept.
      if (names != DisabledNames()) StopPrefetcher();
      SetDisabled(names);
      ForgetLastFile();
      break;
    }
    case media::Request::Inventory: {
      const uint32_t n = r.Count(4);
      std::vector<uint32_t> codes(n);
      for (uint32_t& c : codes) c = r.U32();
      if (r.failed()) break;
      Encode(w, ListInstalled(codes));
      break;
    }
    case media::Request::Prefetch: {
      // One descriptor for each path, in order.
      const auto paths = r.TextList<std::vector<std::string>>();
      if (!r.failed() && paths.size() == files.size()) PrefetchFiles(paths, std::move(files));
      break;
    }
    case media::Request::Splitter: {
      const std::string caps = r.Text();
      if (r.failed()) break;
      Encode(w, SplitterFor(caps));
      break;
    }
    case media::Request::StreamCaps: {
      const std::string caps = r.Text();
      if (r.failed()) break;
      Encode(w, StreamCapsFor(caps));
      break;
    }
    case media::Request::MissingDecoder: {
      media::MissingDecoderQuery query;
      if (Decode(r, &query)) Encode(w, DescribeMissingDecoder(query));
      break;
    }
    case media::Request::PluginSources: {
      w.TextList(PluginSources());
      break;
    }
    case media::Request::ArmFault: {
      const uint8_t fault = r.U8();
      if (!r.failed() && fault <= static_cast<uint8_t>(media::Fault::Hang)) g_fault = static_cast<media::Fault>(fault);
      break;
    }
  }
  return w.Take();  // empty for a malformed request: the program refuses it
}

}  // namespace

int ServeDiscoveries(int fd) {
  // Several of these run at once: one malloc arena each rather than one per
  // streaming thread keeps each small, at no cost in speed here.
  mallopt(M_ARENA_MAX, 1);
  // The disabled elements first, then one path per message.
  std::vector<uint8_t> body;
  if (!ReadMessage(fd, &body)) return 1;
  media::Reader d(body);
  const auto names = d.TextList<std::set<std::string>>();
  const bool ok = !d.failed() && Initialize(nullptr);
  if (ok) SetDisabled(names);
  media::Writer ready;
  ready.I32(static_cast<int32_t>(ok ? media::StatusCode::Ok : media::StatusCode::Failed));
  if (!WriteMessage(fd, ready.bytes()) || !ok) return ok ? 0 : 1;
  WarmDiscoverer();  // while the helper hands out the first files
  std::vector<media::UniqueFd> files;
  while (ReadMessage(fd, &body, &files)) {
    media::Reader r(body);
    const std::string path = r.Text();
    if (r.failed()) break;
    Discovery found;
    media::Writer w;
    const bool discovered = DiscoverFile(path, FileOf(files), &found);
    files.clear();
    w.U8(discovered ? 1 : 0);
    if (discovered) {  // each answer whole, as its own block
      media::Writer graph, streams;
      Encode(graph, found.graph);
      Encode(streams, found.streams);
      w.Bytes(graph.bytes());
      w.Bytes(streams.bytes());
    }
    if (!WriteMessage(fd, w.bytes())) break;
  }
  FinishRetiredGraphs();
  return 0;
}

int ServeRequests(int fd, bool warm) {
  std::string error;
  const bool ok = Initialize(&error);
  media::Writer ready;
  ready.I32(static_cast<int32_t>(ok ? media::StatusCode::Ok : media::StatusCode::Failed));
  ready.Text(error);
  if (!WriteMessage(fd, ready.bytes()) || !ok) return ok ? 0 : 1;
  std::vector<uint8_t> body;
  std::vector<media::UniqueFd> files;
  while (ReadMessage(fd, &body, &files)) {  // until the program closes the pipe
    media::Reader r(body);
    const auto request = static_cast<media::Request>(r.U8());
    if (warm && (request == media::Request::Render || request == media::Request::Detect)) {
      // The first file without a container magic: the discovery processes
      // are copies of this process once it has set up what they use, made
      // before it starts its first thread; they wait to be taken by the
      // first look-ahead.
      warm = false;
      WarmUp();
      ForkDiscoveryProcesses(ServeDiscoveries);
    }
    const std::vector<uint8_t> answer = Answer(r, request, files);
    files.clear();
    if (!WriteMessage(fd, answer)) break;
  }
  FinishRetiredGraphs();
  return 0;
}

}  // namespace platform::gst
