// Fuzz target: detection and the whole pipeline on one file.
#include <memory>

#include "analysis/pipeline.h"
#include "fuzz/fuzz_common.h"

namespace {

class DropHost : public analysis::AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo>, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  static DropHost host;
  analysis::SetAnalysisHost(&host);
  analysis::AnalyzeFile(fuzz::WriteScratch(data, size), 0);
  return 0;
}
