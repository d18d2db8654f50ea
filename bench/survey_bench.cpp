// The installed codec survey with a warm registry (the codecs registered by
// an earlier run, the store's files cached): the survey alone, with the
// media helper's list of what is installed asked again, and with the helper
// started first, as the first survey of a program run does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "catalogue/survey.h"
#include "platform/media/codecreg.h"
#include "platform/media/installed.h"
#include "platform/media/mediahost.h"
#include "support/testutil.h"

namespace {

void RunSurvey(benchmark::State& state, bool askAgain, bool startHelper) {
  std::size_t entries = 0;
  for (auto _ : state) {
    if (startHelper) platform::media::StopHelper();
    if (askAgain) platform::codecs::UseInventory(nullptr);  // forgets the cached list
    catalogue::ForgetSurvey();
    catalogue::SystemInfo info;
    entries = static_cast<std::size_t>(info.VideoCodecCount() + info.AudioCodecCount() + info.FilterCount() +
                                       info.DmoCount());
  }
  state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

int main(int argc, char** argv) {
  testutil::LoadShippedTexts();
  testutil::TempDir dir;
  setenv("WINREG_DIR", dir.File("winreg").c_str(), 1);
  setenv("WINSYSDIR", dir.File("system").c_str(), 1);
  {
    catalogue::SystemInfo first;  // registers the codecs: the registry is warm from here on
    if (first.FilterCount() == 0) {
      std::fprintf(stderr, "the survey found no filters\n");
      return 1;
    }
  }
  benchmark::RegisterBenchmark("Survey/lists", RunSurvey, false, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Survey/lists+inventory", RunSurvey, true, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Survey/lists+inventory+helper start", RunSurvey, true, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  catalogue::ForgetSurvey();
  platform::media::StopHelper();
  return 0;
}
