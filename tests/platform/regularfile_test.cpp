// Every file the programs read whole is opened only when it is a regular
// file: a FIFO would block the open until a writer came, a device may never
// end. Each reader refuses them at once.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "analysis/file.h"
#include "analysis/pipeline.h"
#include "app/language.h"
#include "catalogue/codecnames.h"
#include "platform/store/ini.h"
#include "platform/system/regularfile.h"
#include "support/recording.h"
#include "support/testutil.h"

TEST(RegularFiles, FifosAndDevicesAreRefusedWithoutWaiting) {
  testutil::TempDir dir;
  const std::string fifo = dir.File("codecs.xml");  // also the name LoadCodecNames looks for
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(platform::OpenRegularFile(path), -1);
    EXPECT_EQ(errno, EINVAL);
    analysis::InputFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(app::ReadLanguageFile(path));
    EXPECT_EQ(platform::ProfileSection::Read("Quality", path).GetInt("Video", 7), 7);
  }
  EXPECT_EQ(platform::OpenRegularFile(dir.path().string()), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(catalogue::LoadCodecNames(dir.path().string()), -1);

  // The analysis of a FIFO fails like that of a file that cannot be opened.
  testutil::LoadShippedTexts();
  testutil::MessageRecorder messages;
  analysis::SilentMode = true;
  testutil::RecordingHost host;
  EXPECT_EQ(analysis::AnalyzeFile(fifo, 0, &host), 2);
  EXPECT_TRUE(host.records.empty());

  // A regular file opens and reads as usual.
  testutil::WriteFile(dir.File("a.txt"), "abc");
  const int fd = platform::OpenRegularFile(dir.File("a.txt"));
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  EXPECT_EQ(read(fd, buf, sizeof buf), 3);
  close(fd);
}
