#pragma once
// The JSON report: "kelvidor --json PATH...", a headless run beside "/e" that
// prints one JSON document on standard output with an entry for every file
// it considered, in scan order, rejected files included (docs/json-report.md).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "platform/media/decoders.h"

namespace app {

// The arguments after "--json".
struct JsonRunOptions {
  std::vector<std::string> paths;
  bool recursive = false;
  std::optional<bool> fast;  // --fast / --full; none: the stored option
};

// False with the reason for arguments that are no report's.
bool ParseJsonArguments(const std::vector<std::string>& args, JsonRunOptions* options, std::string* error);

// One file considered: a record, or the text of the box that rejected it.
struct JsonEntry {
  std::string path;
  std::unique_ptr<analysis::MediaInfo> record;  // null: rejected
  std::string error;        // the rejection's box text
  std::string readerError;  // the box text of a reader that failed (record kept)
  uint64_t size = 0;        // the file's size in bytes (the record holds 32 bits)
};

// Collects the entries of a run in the order the files are analysed: kept in
// entries(), or, with a sink, handed to it one by one as each file is done
// (the record then goes with the entry).
class JsonCollector : public analysis::AnalysisHost {
 public:
  JsonCollector() = default;
  explicit JsonCollector(std::function<void(JsonEntry&&)> sink) : sink_(std::move(sink)) {}
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override;
  void AnalysisFailed(const std::string& fileName, const std::string& text, bool handedOn) override;
  std::vector<JsonEntry>& entries() { return entries_; }

 private:
  void Take(JsonEntry&& entry);
  std::function<void(JsonEntry&&)> sink_;
  std::vector<JsonEntry> entries_;
  std::string pendingReaderError_;
};

// A JSON string literal of text: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 each given as U+FFFD.
std::string JsonString(std::string_view text);

// The decoders named in one document, each code asked once.
struct JsonDecoderCache {
  std::map<std::pair<bool, uint32_t>, platform::DecoderFor> known;  // (audio, code)
};

// The entry of one file as a JSON object; without a cache every decoder is
// asked of the media layer.
std::string JsonEntryObject(const JsonEntry& entry, JsonDecoderCache* cache = nullptr);

// The whole document, and its parts for a document written entry by entry:
// the opening, each entry's text (first: the first of the files), the end.
std::string JsonDocument(const std::vector<JsonEntry>& entries, const std::string& version);
std::string JsonDocumentStart(const std::string& version);
std::string JsonDocumentEntry(const JsonEntry& entry, bool first, JsonDecoderCache* cache);
std::string JsonDocumentEnd(bool empty);

// The run: options parsed, settings and texts read (nothing written, nothing
// registered, no box shown), the files analysed and the document printed.
// Exit code 0 when every file was analysed, 1 when some were rejected, 2 for
// a usage error or a start-up that failed (the reason on standard error).
int RunJsonReport(const std::vector<std::string>& args, const std::string& version);

}  // namespace app
