/*
 * Exercises the helpers that change a user's own text files: splitting text into lines and joining
 * it again, finding the file behind a link, writing only on a difference, and editing through a
 * callback. The tests that touch files work in a temporary folder of their own. Those that write
 * compare the returned result with what is then on disk, so a wrong report and a wrong write both
 * show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/system/userfiles.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;
using testutil::ReadText;

TEST(UserFiles, LinesKeepTheirEndsAndTheLastLineItsLackOfOne) {
  // A lone \r and a missing last line end must come back too, or an edit would alter bytes it
  // never meant to touch.
  for (const char* bytes : {"", "a", "a\n", "a\r\nb\nc", "a\r\n\r\n", "\n\n", "x\ry\r\n", "a\r"}) {
    const TextLines text = TextLines::Parse(bytes);
    EXPECT_EQ(text.Join(), bytes) << bytes;
  }
  const TextLines crlf = TextLines::Parse("a\r\nb");
  ASSERT_EQ(crlf.lines.size(), 2u);
  EXPECT_EQ(crlf.lines[0].text, "a");
  EXPECT_EQ(crlf.lines[1].end, "");
  // The last line has no end of its own, so the \r\n comes from the line before; text without any
  // end falls back to \n.
  EXPECT_EQ(crlf.NewLineEnd(), "\r\n");
  EXPECT_EQ(TextLines::Parse("a").NewLineEnd(), "\n");
}

TEST(UserFiles, EditTargetFollowsLinks) {
  testutil::TempDir dir;
  fs::create_directories(dir.path() / "dots" / "sub");
  testutil::WriteFile(dir.File("dots/sub/real"), std::string("x"));
  // A relative target counts from the link's own folder: link leads to dots/hop, and that to
  // dots/sub/real, not to sub/real.
  fs::create_symlink("sub/real", dir.path() / "dots" / "hop");
  fs::create_symlink("dots/hop", dir.path() / "link");
  fs::create_symlink(dir.File("nowhere/new"), dir.path() / "dangling");
  fs::create_symlink("loop", dir.path() / "loop");
  EXPECT_EQ(fs::canonical(EditTarget(dir.File("link"))), fs::canonical(dir.File("dots/sub/real")));
  // A dangling link gives the path it names, though nothing exists there; a loop gives back the
  // path asked for.
  EXPECT_EQ(EditTarget(dir.File("dangling")), dir.File("nowhere/new"));
  EXPECT_EQ(EditTarget(dir.File("loop")), dir.File("loop"));
  EXPECT_EQ(EditTarget(dir.File("plain")), dir.File("plain"));
}

TEST(UserFiles, WriteIfChangedLeavesTheFileAloneAndKeepsLinks) {
  testutil::TempDir dir;
  const std::string path = dir.File("apps/entry.desktop");
  EXPECT_EQ(WriteFileIfChanged(path, "one\n", 0755), WriteResult::kWritten);
  struct stat first;
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 07777, 0755u);
  EXPECT_EQ(WriteFileIfChanged(path, "one\n", 0755), WriteResult::kUnchanged);
  struct stat again;
  ASSERT_EQ(::stat(path.c_str(), &again), 0);
  // The same inode shows that no new file took the old one's place.
  EXPECT_EQ(again.st_ino, first.st_ino);
  // The same bytes with another mode: only the mode changes.
  EXPECT_EQ(WriteFileIfChanged(path, "one\n", 0644), WriteResult::kWritten);
  ASSERT_EQ(::stat(path.c_str(), &again), 0);
  EXPECT_EQ(again.st_mode & 07777, 0644u);

  fs::create_directories(dir.path() / "dots");
  testutil::WriteFile(dir.File("dots/list"), std::string("old"));
  fs::create_symlink("dots/list", dir.path() / "list");
  EXPECT_EQ(WriteFileIfChanged(dir.File("list"), "new", 0644), WriteResult::kWritten);
  // Renaming a new file over the link would leave a regular file here and the old bytes in
  // dots/list.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "list"));
  EXPECT_EQ(ReadText(dir.File("dots/list")), "new");
}

TEST(UserFiles, EditOfAReadOnlyOrMissingFileWritesNothing) {
  testutil::TempDir dir;
  // Returning true asks for the write; the added line takes the text's own line end.
  const auto append = [](TextLines& text) {
    text.lines.push_back({"added", text.NewLineEnd()});
    return true;
  };
  EXPECT_EQ(EditUserFile(dir.File("missing"), append), EditResult::kUnchanged);
  EXPECT_FALSE(fs::exists(dir.File("missing")));

  testutil::WriteFile(dir.File("list"), std::string("a\r\n"));
  fs::permissions(dir.File("list"), fs::perms::owner_read);
  EXPECT_EQ(EditUserFile(dir.File("list"), append), EditResult::kReadOnly);
  EXPECT_EQ(ReadText(dir.File("list")), "a\r\n");
  fs::permissions(dir.File("list"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EditUserFile(dir.File("list"), append), EditResult::kWritten);
  EXPECT_EQ(ReadText(dir.File("list")), "a\r\nadded\r\n");
  EXPECT_EQ(EditUserFile(dir.File("list"), [](TextLines&) { return false; }), EditResult::kUnchanged);
}
