// Fuzz target: the Matroska reader on one input held in memory, the record
// primed as detection leaves it, then completed. The reader must keep to its
// read budget.
#include <algorithm>

#include "analysis/matroska.h"
#include "analysis/mediainfo.h"
#include "analysis/complete.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const auto mi = fuzz::DetectedRecord(analysis::Matroska, size);
  const analysis::MemorySource memory(std::span<const uint8_t>(data, size));
  const analysis::CountingSource source(memory);
  analysis::ReaderReport report;
  analysis::DescribeMatroska(source, *mi, report);
  // The head in at most two reads, and the further reads.
  if (source.reads() > 2 + analysis::kMatroskaFurtherReads) fuzz::Fault("more reads than the budget");
  if (source.requested() >
      analysis::kMatroskaHeadSize + analysis::kMatroskaFurtherReads * analysis::kMatroskaFurtherReadSize)
    fuzz::Fault("more bytes read than the budget");
  if (source.largest() > std::max(analysis::kMatroskaHeadSize, analysis::kMatroskaFurtherReadSize))
    fuzz::Fault("a read larger than the budget");
  analysis::Complete(*mi);
  return 0;
}
