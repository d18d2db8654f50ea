// Files written anew: a link planted under the name is replaced, never
// followed, for the export (see tests/app/export_test.cpp) and the header
// capture alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/system/newfile.h"
#include "support/recording.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

// Counts the direct entries of a folder, a link as one whatever it points to, so a leftover file
// shows up as a higher number.
std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(NewFileTest, LinksUnderTheNameAreReplacedNotFollowed) {
  testutil::TempDir dir, elsewhere;
  const std::string victim = elsewhere.File("victim"), missing = elsewhere.File("missing");
  testutil::WriteFile(victim, std::string("precious"));
  // Following the link would do different harm in each case: overwrite the victim, create the
  // missing file, or reach into the other folder.
  struct Case {
    const char* name;
    std::string target;
  } cases[] = {{"to-file", victim}, {"dangling", missing}, {"to-folder", elsewhere.path().string()}};
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    fs::create_symlink(c.target, path);
    ASSERT_TRUE(platform::WriteNewFile(path, "new", 3)) << c.name;
    EXPECT_FALSE(fs::is_symlink(path)) << c.name;
    EXPECT_EQ(testutil::ReadText(path), "new") << c.name;
  }
  EXPECT_EQ(testutil::ReadText(victim), "precious");
  EXPECT_FALSE(fs::exists(missing));
  // Only the victim may be there; this also catches a file written under another name through the
  // folder link.
  EXPECT_EQ(Entries(elsewhere.path()), 1u);
  EXPECT_EQ(Entries(dir.path()), 3u);  // no temporary file left
}

TEST(NewFileTest, FailureLeavesNothingBehind) {
  testutil::TempDir dir;
  EXPECT_FALSE(platform::WriteNewFile(dir.File("no/such/folder"), "x", 1));
  fs::create_directory(dir.File("folder"));
  // The name is taken by a folder, which must neither be replaced nor leave a partly written file
  // beside it.
  EXPECT_FALSE(platform::WriteNewFile(dir.File("folder"), "x", 1));
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
  EXPECT_EQ(Entries(dir.path()), 1u);
  // An existing file is replaced whole.
  testutil::WriteFile(dir.File("old"), std::string(100, 'o'));
  // Starting from 100 bytes, a write that did not drop the old content would leave a size other
  // than 0.
  ASSERT_TRUE(platform::WriteNewFile(dir.File("old"), "", 0));
  EXPECT_EQ(fs::file_size(dir.File("old")), 0u);
}

// Detecting the container also writes the header capture beside the clip, under its name with
// ".hdr" added, which is where the link is planted.
TEST(NewFileTest, HeaderCaptureReplacesAPlantedLink) {
  testutil::LoadShippedTexts();
  testutil::MessageRecorder messages;
  testutil::TempDir dir, elsewhere;
  const std::string victim = elsewhere.File("victim"), path = dir.File("clip.avi");
  testutil::WriteFile(victim, std::string("precious"));
  std::vector<uint8_t> avi(5000, 0x11);
  // The literal holds zero bytes, so the length is given: 4 for "RIFF", 4 for the size field and 4
  // for "AVI ". A copy that stopped at the first zero would lose the form type.
  std::copy_n("RIFF\0\0\0\0AVI ", 12, avi.begin());
  testutil::WriteFile(path, avi);
  fs::create_symlink(victim, path + ".hdr");
  auto mi = analysis::NewMediaInfo();
  // The global only borrows the object that mi owns. It is set before detection and cleared
  // afterwards, so it does not point to a destroyed object once the test ends.
  analysis::CurrentMediaInfo = mi.get();
  EXPECT_EQ(analysis::DetectContainer(path, 1), analysis::Avi);
  analysis::CurrentMediaInfo = nullptr;
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_FALSE(fs::is_symlink(path + ".hdr"));
  // For this 5000-byte clip the capture is the whole file, byte for byte.
  EXPECT_EQ(testutil::ReadFile(path + ".hdr"), avi);
  EXPECT_EQ(testutil::ReadText(victim), "precious");
}
