#pragma once
// Time for the waits of the platform layer: Sleep and the time-outs of
// WaitForSingleObject. Programs use the system clock; a test build of a
// program may install a clock of its own before it starts, so that long
// waits pass without taking real time.
#include <cstdint>

#include "platform/win32/wintypes.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that never goes backwards.
  virtual std::uint64_t NowMs() = 0;
  // Waits ms milliseconds on this clock.
  virtual void SleepMs(DWORD ms) = 0;
};

// The clock every wait goes through.
Clock& CurrentClock();

// Installs clock (nullptr: the system clock again); returns the previous one.
// The clock must outlive its use.
Clock* SetClock(Clock* clock);

void Sleep(DWORD dwMilliseconds);
std::uint64_t GetTickCount64();

}  // namespace platform
