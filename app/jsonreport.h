#pragma once
// The JSON report: "kelvidor --json PATH...", a headless run beside "/e" that
// prints one JSON document on standard output with an entry for every file
// it considered, in scan order, rejected files included (docs/json-report.md).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"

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

// Collects the entries of a run in the order the files are analysed.
class JsonCollector : public analysis::AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override;
  void AnalysisFailed(const std::string& fileName, const std::string& text, bool handedOn) override;
  std::vector<JsonEntry>& entries() { return entries_; }

 private:
  std::vector<JsonEntry> entries_;
  std::string pendingReaderError_;
};

// A JSON string literal of text: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 each given as U+FFFD.
std::string JsonString(std::string_view text);

// The entry of one file as a JSON object.
std::string JsonEntryObject(const JsonEntry& entry);

// The whole document.
std::string JsonDocument(const std::vector<JsonEntry>& entries, const std::string& version);

// The run: options parsed, settings and texts read (nothing written, nothing
// registered, no box shown), the files analysed and the document printed.
// Exit code 0 when every file was analysed, 1 when some were rejected, 2 for
// a usage error or a start-up that failed (the reason on standard error).
int RunJsonReport(const std::vector<std::string>& args, const std::string& version);

}  // namespace app
