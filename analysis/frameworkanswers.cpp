#include "analysis/frameworkanswers.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "analysis/file.h"
#include "analysis/parsedgraph.h"
#include "analysis/report.h"
#include "analysis/parsedreaders.h"
#include "analysis/pipeline.h"
#include "platform/media/mediaclient.h"

namespace analysis {
namespace {

// One file as our readers read it, for as long as it is as it was.
struct Reading {
  std::string fileName;
  int64_t size = 0;
  int64_t modified = 0;
  bool known = false;  // a reader of ours knows the file (it may have failed)
  bool read = false;   // ... and read it
  ParsedFile parsed;
  ReaderReport report;
  bool reportShown = false;
};

// The file being analysed and those the look-ahead read before their turn.
constexpr std::size_t kMaxReadings = 96;

std::mutex g_mutex;
std::deque<Reading> g_readings;
// The file detection has open, read by ReadForFramework; empty when none.
std::string g_openFile;

// The reading kept of a file, looked for from the newest, or end. Under g_mutex.
std::deque<Reading>::iterator KeptAt(const std::string& fileName) {
  for (auto it = g_readings.end(); it != g_readings.begin();)
    if ((--it)->fileName == fileName) return it;
  return g_readings.end();
}

Reading* Kept(const std::string& fileName) {
  const auto it = KeptAt(fileName);
  return it == g_readings.end() ? nullptr : &*it;
}

bool StatOf(const std::string& fileName, int64_t* size, int64_t* modified) {
  struct stat st {};
  if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  *modified = st.st_mtim.tv_sec;
  return true;
}

Reading ReadWith(const ByteSource& source, const std::string& fileName, int64_t size, int64_t modified) {
  Reading r;
  r.fileName = fileName;
  r.size = size;
  r.modified = modified;
  const ParsedReaderEntry* used = nullptr;
  // The readers of the table each look at the head and the tail for their
  // signatures: those two blocks are read once for all of them.
  const BlockCachedSource cached(source);
  r.read = DescribeParsed(cached, r.parsed, r.report, &used) == 0;
  r.known = used != nullptr;
  // Streams without caps are not exposed by the demuxer.
  std::erase_if(r.parsed.streams, [](const ParsedStream& s) { return s.caps.empty(); });
  return r;
}

// Keeps a reading in place of an older one of the same file. Under g_mutex.
Reading& Keep(Reading r) {
  if (const auto old = KeptAt(r.fileName); old != g_readings.end()) g_readings.erase(old);
  if (g_readings.size() >= kMaxReadings) g_readings.pop_front();
  g_readings.push_back(std::move(r));
  return g_readings.back();
}

// The reading of a file as it is now, read now when none is kept. Under g_mutex.
Reading* Find(const std::string& fileName) {
  if (!g_openFile.empty() && fileName == g_openFile) {
    if (Reading* r = Kept(fileName)) return r;
  }
  int64_t size = 0, modified = 0;
  if (!StatOf(fileName, &size, &modified)) return nullptr;
  if (Reading* r = Kept(fileName); r && r->size == size && r->modified == modified) return r;
  InputFile file;
  if (!file.Open(fileName)) return nullptr;
  const FileSource source(file, fileName);
  return &Keep(ReadWith(source, fileName, file.Size(), file.ModifiedTime()));
}

// What the reader reported beside its failure, once per analysis of the
// file. Under g_mutex.
std::optional<ReaderReport> TakeReport(Reading& r) {
  if (r.reportShown) return std::nullopt;
  r.reportShown = true;
  // The failure is the answer's: only the notices and the want of memory.
  ReaderReport report;
  report.notices = r.report.notices;
  report.outOfMemory = r.report.outOfMemory;
  return report;
}

// The failure of a reader that knows the file but cannot read it.
platform::media::Status ReaderFailure(const Reading& r) {
  return {platform::media::StatusCode::Failed, r.report.error ? ErrorTextOf(r.report) : "The file cannot be read."};
}

std::atomic<bool> g_turnedOff{false};

}  // namespace

bool OwnReadersEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("KELVIDOR_OWN_READERS");
    return !(v && std::strcmp(v, "0") == 0);
  }();
  return enabled && !g_turnedOff;
}

void UseOwnReaders(bool on) { g_turnedOff = !on; }

void ReadForFramework(const ByteSource& source, const std::string& fileName, int64_t size, int64_t modified) {
  if (!OwnReadersEnabled()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_openFile = fileName;
  if (Reading* r = Kept(fileName); r && r->size == size && r->modified == modified) {
    r->reportShown = false;  // a new analysis of the file
    return;
  }
  Keep(ReadWith(source, fileName, size, modified));
}

void EndOfOpenFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_openFile.clear();
}

bool KnownToOwnReaders(const std::string& fileName) {
  if (!OwnReadersEnabled()) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  const Reading* r = Find(fileName);
  return r && r->known;
}

platform::media::RenderAnswer FrameworkGraph(const std::string& fileName) {
  if (OwnReadersEnabled()) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Reading* r = Find(fileName);
    if (r && r->known) {
      if (!r->read) {
        // Detection fails with the reader's text: what it reported is shown now.
        const platform::media::Status failure = ReaderFailure(*r);
        const std::optional<ReaderReport> report = TakeReport(*r);
        lock.unlock();
        if (report) ShowReaderReport(*report);
        return {failure, {}};
      }
      const ParsedFile parsed = r->parsed;
      lock.unlock();
      return ParsedGraph(parsed, AskRegistry(parsed));
    }
  }
  return platform::media::RenderGraph(fileName);
}

platform::media::DetectAnswer FrameworkStreams(const std::string& fileName) {
  if (OwnReadersEnabled()) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Reading* r = Find(fileName);
    if (r && r->known) {
      const std::optional<ReaderReport> report = TakeReport(*r);
      const bool read = r->read;
      const platform::media::Status failure = read ? platform::media::Status{} : ReaderFailure(*r);
      const ParsedFile parsed = r->parsed;
      const int64_t size = r->size;
      lock.unlock();
      if (report) ShowReaderReport(*report);
      if (!read) return {failure, {}};
      return ParsedStreams(parsed, AskRegistry(parsed), size);
    }
  }
  return platform::media::DetectStreams(fileName);
}

void ForgetFrameworkReads() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_readings.clear();
  g_openFile.clear();
}

}  // namespace analysis
