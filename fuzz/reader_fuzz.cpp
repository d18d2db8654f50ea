// Fuzz target: one container reader (KV_FUZZ_READER, a Describe function of
// KV_FUZZ_HEADER) on one input held in memory, the record primed as detection
// leaves it (KV_FUZZ_KIND), then completed.
#include KV_FUZZ_HEADER

#include "analysis/mediainfo.h"
#include "analysis/complete.h"
#include "analysis/report.h"
#include "analysis/source.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const auto mi = fuzz::DetectedRecord(analysis::KV_FUZZ_KIND, size);
  const analysis::MemorySource source({data, size}, "input.bin");
  analysis::ReaderReport report;
  analysis::KV_FUZZ_READER(source, *mi, report);
  analysis::ShowReaderReport(report);
  analysis::Complete(*mi);
  return 0;
}
