// Fuzz target: one of our readers of files without a container magic
// (KV_FUZZ_PARSED, a Describe function of KV_FUZZ_HEADER; without it every
// reader of the table in turn) on one input held in memory, then the
// framework's answers built from what it found, with a registry that knows
// every caps. A reader must stay within a bounded read budget: its blocks,
// never the input over and over.
#ifdef KV_FUZZ_HEADER
#include KV_FUZZ_HEADER
#endif

#include "analysis/parsedgraph.h"
#include "analysis/parsedreaders.h"
#include "analysis/source.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const analysis::MemorySource memory({data, size}, "input.bin");
  const analysis::CountingSource source(memory);
  analysis::ParsedFile file;
  analysis::ReaderReport report;
#ifdef KV_FUZZ_PARSED
  const int result = analysis::KV_FUZZ_PARSED(source, file, report);
#else
  const int result = analysis::DescribeParsed(source, file, report);
#endif
  if (source.requested() > 4 * size + (1u << 20)) fuzz::Fault("more bytes read than the budget");
  if (result != 0) return 0;
  analysis::RegistryAnswers registry;
  registry.splitter = {"splitter", "Splitter", false};
  for (const analysis::ParsedStream& s : file.streams) {
    platform::media::StreamCapsAnswer a;
    a.parsed = true;
    a.major = s.major;
    a.decoder = s.caps.size() % 2 ? "decoder" : "";
    a.missing = "missing";
    registry.streams.push_back(a);
  }
  const platform::media::RenderAnswer graph = analysis::ParsedGraph(file, registry);
  const platform::media::DetectAnswer streams = analysis::ParsedStreams(file, registry, static_cast<int64_t>(size));
  if (platform::SUCCEEDED(graph.status.code) && graph.graph.filters.empty()) fuzz::Fault("a graph without filters");
  if (streams.streams.size() > file.streams.size()) fuzz::Fault("more streams than the parse");
  return 0;
}
