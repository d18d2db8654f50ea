// An opened file with its head kept gives the same bytes as reads of the file
// itself, for reads inside the head, across its end and past it, and for
// files shorter than the head, as long as it or longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/file.h"
#include "support/testutil.h"

namespace {

using analysis::InputFile;
constexpr std::size_t kHead = InputFile::kHeadBytes;

TEST(InputFileTest, ReadsWithTheHeadKeptGiveTheFileBytesAtTheHeadEdges) {
  testutil::TempDir dir;
  for (const std::size_t size : {std::size_t{1}, kHead - 1, kHead, kHead + 1, 3 * kHead + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    const std::string path = dir.File("f" + std::to_string(size));
    testutil::WriteFile(path, bytes);

    InputFile plain, kept;
    ASSERT_TRUE(plain.Open(path));
    ASSERT_TRUE(kept.Open(path));
    kept.KeepHead();
    const int64_t offsets[] = {-1, 0, 1, int64_t{kHead} - 1, int64_t{kHead}, int64_t{kHead} + 1,
                               static_cast<int64_t>(size) - 1, static_cast<int64_t>(size),
                               static_cast<int64_t>(size) + 1};
    for (const int64_t offset : offsets) {
      for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kHead, 2 * kHead + 5}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << n << " bytes");
        std::vector<uint8_t> a(n + 1, 0xEE), b(n + 1, 0xEE);
        const std::size_t got = kept.ReadAt(offset, a.data(), n);
        ASSERT_EQ(got, plain.ReadAt(offset, b.data(), n));
        EXPECT_EQ(a, b);  // the byte after the count untouched too
        const std::size_t expected =
            offset < 0 || offset >= static_cast<int64_t>(size) ? 0 : std::min(n, size - static_cast<std::size_t>(offset));
        ASSERT_EQ(got, expected);
        if (got) {
          EXPECT_EQ(0, std::memcmp(a.data(), bytes.data() + offset, got));
        }
      }
    }
    // Closed, the kept head is no longer read; opened again it is read afresh.
    kept.Close();
    uint8_t byte = 0;
    EXPECT_EQ(kept.ReadAt(0, &byte, 1), 0u);
    testutil::WriteFile(path, std::string(size, 'x'));
    ASSERT_TRUE(kept.Open(path));
    kept.KeepHead();
    ASSERT_EQ(kept.ReadAt(0, &byte, 1), 1u);
    EXPECT_EQ(byte, 'x');
  }
}

}  // namespace
