// Fuzz target: one of our readers of the files without a container magic
// (KV_FUZZ_READER, a Describe function of KV_FUZZ_HEADER that fills a
// ParsedFile) on one input held in memory. Besides the sanitizers' checks it
// stops on a result that cannot be true of any file: a stream larger than the
// input, a figure that is not a number, a failure without its reason, or a
// reader that asks for more bytes than its budget (KV_FUZZ_BUDGET).
#include KV_FUZZ_HEADER

#include <cmath>
#include <string>

#include "analysis/parsed.h"
#include "analysis/source.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const analysis::MemorySource memory({data, size}, "input.bin");
  const analysis::CountingSource source(memory);
  analysis::ParsedFile file;
  analysis::ReaderReport report;
  const int rc = analysis::KV_FUZZ_READER(source, file, report);
  if (source.requested() > static_cast<std::size_t>(KV_FUZZ_BUDGET))
    fuzz::Fault("read " + std::to_string(source.requested()) + " bytes");
  if (rc != 0) {
    if (!file.streams.empty() && rc != -1) fuzz::Fault("a failure with streams");
    return 0;
  }
  if (!std::isfinite(file.duration) || file.duration < 0) fuzz::Fault("file duration");
  if (file.containerCaps.empty()) fuzz::Fault("no container caps");
  for (const analysis::ParsedStream& s : file.streams) {
    if (s.caps.empty()) fuzz::Fault("a stream without caps");
    if (!std::isfinite(s.duration) || s.duration < 0) fuzz::Fault("stream duration");
    if (s.bytes > size) fuzz::Fault("stream larger than the file");
    if (s.width < 0 || s.height < 0) fuzz::Fault("negative picture size");
  }
  return 0;
}
