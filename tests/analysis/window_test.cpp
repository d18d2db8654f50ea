// A window loaded again at an offset inside what it holds keeps those bytes
// and reads the rest: it must hold what a window loaded afresh there holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/source.h"
#include "analysis/window.h"

namespace {

using analysis::CountingSource;
using analysis::MemorySource;
using analysis::ReadWindow;

TEST(ReadWindowTest, ALoadOverlappingTheLastHoldsWhatAFreshLoadHolds) {
  std::vector<uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const MemorySource source(bytes);
  // Each step from the window as the previous one left it: forward by less
  // than the window, by exactly its end, backward, the end of the source, a
  // last short window, and past the end (the window keeps what it held).
  // The larger window moves what it keeps in pieces of sixty-four bytes,
  // overlapping their source.
  const int64_t steps[] = {0, 1, 63, 100, 163, 164, 150, 936, 937, 990, 999, 995, 1000, 1200, 0, 40};
  for (const std::size_t capacity : {std::size_t{64}, std::size_t{300}}) {
    CountingSource counted(source);
    ReadWindow window(counted, capacity);
    ASSERT_TRUE(window.Allocated());
    for (const int64_t offset : steps) {
      SCOPED_TRACE(testing::Message() << "window of " << capacity << ", offset " << offset);
      const std::size_t requestedBefore = counted.requested();
      const int64_t heldFrom = window.Start(), heldTo = window.End();
      ReadWindow fresh(source, capacity);
      const std::size_t expected = fresh.Load(offset);
      ASSERT_EQ(window.Load(offset), expected);
      if (expected == 0) continue;
      ASSERT_EQ(window.Start(), offset);
      ASSERT_EQ(window.Count(), fresh.Count());
      EXPECT_EQ(std::vector<uint8_t>(window.Data(), window.Data() + window.Count()),
                std::vector<uint8_t>(fresh.Data(), fresh.Data() + fresh.Count()));
      // Only the bytes the window did not hold were asked for.
      const std::size_t kept = offset > heldFrom && offset < heldTo ? static_cast<std::size_t>(heldTo - offset) : 0;
      EXPECT_EQ(counted.requested() - requestedBefore, capacity - kept);
    }
  }
}

}  // namespace
