// Fuzz target: one container reader (KV_FUZZ_READER) on one file, the record
// primed as detection leaves it (KV_FUZZ_KIND), then completed.
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  auto mi = analysis::NewMediaInfo();
  analysis::CurrentMediaInfo = mi.get();
  mi->containerKind = analysis::KV_FUZZ_KIND;
  mi->fileSize = static_cast<uint32_t>(size);
  mi->fileSizeKiB = static_cast<uint32_t>(size >> 10);
  analysis::KV_FUZZ_READER(fuzz::WriteScratch(data, size));
  analysis::CompleteMediaInfo();
  analysis::CurrentMediaInfo = nullptr;
  return 0;
}
