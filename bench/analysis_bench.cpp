// Full analysis (the check-mode playback test included) against fast
// analysis, per file, with the media helper already running and warm; and
// what one playback graph, one detector run and the decoder checks cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "analysis/pipeline.h"
#include "platform/media/decoders.h"
#include "platform/media/mediaclient.h"
#include "platform/media/mediahost.h"
#include "platform/system/msgbox.h"
#include "support/samples.h"
#include "support/testutil.h"

namespace {

class DropHost : public analysis::AnalysisHost {
 public:
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo>, const std::string&) override {}
};

DropHost g_host;

void Analyze(benchmark::State& state, std::string file, bool fast) {
  analysis::FastAnalyze = fast;
  analysis::AnalyzeFile(file, 0, &g_host);  // warm: the helper runs, the plugins are loaded
  for (auto _ : state) benchmark::DoNotOptimize(analysis::AnalyzeFile(file, 0, &g_host));
  state.SetLabel(fast ? "fast" : "full");
}

// One playback graph (what the check-mode test costs), and one detector run.
void Render(benchmark::State& state, std::string file) {
  platform::media::RenderGraph(file);
  for (auto _ : state) benchmark::DoNotOptimize(platform::media::RenderGraph(file));
}

void Detect(benchmark::State& state, std::string file) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::media::DetectStreams(file));
}

// The decoder checks of completion: one video code, one wave format tag.
void DecoderChecks(benchmark::State& state) {
  platform::VideoDecoderFor(platform::MakeFourcc('X', 'V', 'I', 'D'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::VideoDecoderFor(platform::MakeFourcc('X', 'V', 'I', 'D')));
    benchmark::DoNotOptimize(platform::AudioDecoderFor(0x0055));
  }
}

}  // namespace

int main(int argc, char** argv) {
  testutil::LoadShippedTexts();
  analysis::SilentMode = true;  // readers still being written report failures
  platform::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return 1; });

  const samples::Sample* all[] = {&samples::kAvi, &samples::kMpeg, &samples::kOgg, &samples::kReal,
                                  &samples::kAsf, &samples::kMatroska, &samples::kMp3, &samples::kWav,
                                  &samples::kMp4};
  for (const samples::Sample* s : all) {
    const std::string file = samples::Make(*s);
    if (file.empty()) {
      std::fprintf(stderr, "ffmpeg cannot make %s\n", s->name);
      return 1;
    }
    for (bool fast : {true, false}) {
      const std::string name = std::string("Analyze/") + s->name + (fast ? "/fast" : "/full");
      benchmark::RegisterBenchmark(name.c_str(), Analyze, file, fast)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((std::string("RenderGraph/") + s->name).c_str(), Render, file)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("DetectStreams/") + s->name).c_str(), Detect, file)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("DecoderChecks", DecoderChecks)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  platform::media::StopHelper();
  return 0;
}
