#include "platform/win32/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  }
  void SleepMs(DWORD ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

SystemClock g_system;
std::atomic<Clock*> g_clock{&g_system};

}  // namespace

Clock& CurrentClock() { return *g_clock.load(); }

Clock* SetClock(Clock* clock) { return g_clock.exchange(clock ? clock : &g_system); }

void Sleep(DWORD dwMilliseconds) { CurrentClock().SleepMs(dwMilliseconds); }

std::uint64_t GetTickCount64() { return CurrentClock().NowMs(); }

}  // namespace platform
