// Fuzz target: detection and the whole pipeline on one file, the header
// capture included. Without a host the finished record is dropped.
#include "analysis/pipeline.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  analysis::AnalyzeFile(fuzz::WriteScratch(data, size), 1);
  return 0;
}
