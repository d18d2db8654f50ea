// shimwarden with a clock whose waits take no real time, for the end-to-end
// tests. Only this test build reads these variables:
//   SHIMWARDEN_TEST_TRACE  file that gets one line "sleep <ms>" per wait
//   SHIMWARDEN_TEST_GATE   folder: before the Nth wait of a second or more the
//                          program creates "wait.N" there and goes on once the
//                          test has created "go.N" (at most a minute later)
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/clock.h"
#include "shimwarden/installer.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class FakeClock final : public platform::Clock {
 public:
  FakeClock() {
    if (const char* trace = std::getenv("SHIMWARDEN_TEST_TRACE")) trace_ = std::fopen(trace, "ae");
    if (const char* gate = std::getenv("SHIMWARDEN_TEST_GATE")) gate_ = gate;
  }
  ~FakeClock() override {
    if (trace_) std::fclose(trace_);
  }

  std::uint64_t NowMs() override { return now_; }

  void SleepMs(platform::DWORD ms) override {
    now_ += ms;
    if (trace_) {
      std::fprintf(trace_, "sleep %u\n", ms);
      std::fflush(trace_);
    }
    if (ms < 1000 || gate_.empty()) return;
    const std::string n = std::to_string(++pauses_);
    if (std::FILE* f = std::fopen((gate_ + "/wait." + n).c_str(), "w")) std::fclose(f);
    const timespec tick{0, 5000000};
    for (int i = 0; i < 12000 && !Exists(gate_ + "/go." + n); ++i) nanosleep(&tick, nullptr);
  }

 private:
  std::uint64_t now_ = 0;
  std::FILE* trace_ = nullptr;
  std::string gate_;
  int pauses_ = 0;
};

}  // namespace

int main(int argc, char**) {
  FakeClock clock;
  platform::SetClock(&clock);
  const int rc = shimwarden::RunDeferredInstall(argc > 1);
  platform::SetClock(nullptr);
  return rc;
}
