// Fuzz target: detection and the whole pipeline on one file, the header
// capture included. The support test, which hands every file to the media
// helper, is slow: it runs for inputs whose last byte is odd. Without a host
// the finished record is dropped. A crash of the helper on the input stops
// the run as a crash here would.
#include "analysis/pipeline.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::SendHelperReportsToFile();
  analysis::FastAnalyze = size == 0 || (data[size - 1] & 1) == 0;
  analysis::AnalyzeFile(fuzz::WriteScratch(data, size), 1, nullptr);
  fuzz::CheckHelperReports();
  return 0;
}
