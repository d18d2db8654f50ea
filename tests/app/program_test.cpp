// The kelvidor program run without a window: "PATH /e".
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/utf8.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode;
  std::string export_, errors;
};

// Runs kelvidor in dir with its own registry folder; hive is the
// HKEY_LOCAL_MACHINE text to start from (empty: no hive).
RunResult RunKelvidor(const testutil::TempDir& dir, const std::string& args, const std::string& dataDir = KV_DATA_DIR) {
  const std::string cmd = "cd '" + dir.path().string() + "' && WINREG_DIR='" + dir.File("winreg") +
                          "' KELVIDOR_DATA_DIR='" + dataDir + "' LANG=C LC_ALL= LC_MESSAGES= '" KV_BIN_DIR
                          "/kelvidor' " + args + " 2>'" + dir.File("stderr.txt") + "'";
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fs::is_regular_file(dir.File("filelist.csv"))) {
    const auto out = testutil::ReadFile(dir.File("filelist.csv"));
    r.export_.assign(out.begin(), out.end());
  }
  const auto err = testutil::ReadFile(dir.File("stderr.txt"));
  r.errors.assign(err.begin(), err.end());
  return r;
}

void WriteHive(const testutil::TempDir& dir, const std::string& values) {
  fs::create_directories(dir.File("winreg"));
  testutil::WriteFile(dir.File("winreg/HKEY_LOCAL_MACHINE.reg"),
                      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n" + values);
}

int Lines(const std::string& s) {
  int n = 0;
  for (std::size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
  return n;
}

const std::string kSamples = std::string(KV_SOURCE_DIR) + "/samples";

}  // namespace

TEST(Program, ExportsOneFileAndEnds) {
  testutil::TempDir dir;
  const RunResult r = RunKelvidor(dir, "'" + kSamples + "/xvid-mp3.avi' /e");
  EXPECT_EQ(r.exitCode, 255);
  ASSERT_EQ(Lines(r.export_), 2) << r.export_;
  EXPECT_NE(r.export_.find(kSamples + "/xvid-mp3.avi;AVI;"), std::string::npos);
  EXPECT_NE(r.export_.find(";XVID;\"Xvid MPEG-4\";"), std::string::npos);
}

TEST(Program, ExportsAFolderInBothModes) {
  testutil::TempDir dir;
  // First run: the full export of every sample the filter takes, beside a
  // file that no reader can take.
  const std::string media = dir.File("media");
  fs::copy(kSamples, media);
  testutil::WriteFile(media + "/broken.mkv", std::string("\x1A\x45\xDF\xA3", 4) + std::string(60, '\0'));
  const RunResult full = RunKelvidor(dir, "'" + media + "' /e");
  EXPECT_EQ(full.exitCode, 255);
  EXPECT_GE(Lines(full.export_), 9) << full.export_;
  EXPECT_NE(full.export_.find("mpeg2-ac3.vob;MPG;"), std::string::npos);
  EXPECT_NE(full.errors.find("Kelvidor: "), std::string::npos);  // failures as lines on standard error

  // Column export of the stored columns.
  WriteHive(dir, "\"szFilter\"=\"*.avi\"\n\"ChExpCol\"=dword:00000001\n\"colId1\"=dword:00000001\n"
                 "\"colId2\"=dword:00000022\n\"colId3\"=dword:ffffffff\n");
  fs::remove(dir.File("filelist.csv"));
  const RunResult columns = RunKelvidor(dir, "'" + kSamples + "' /e");
  ASSERT_GE(Lines(columns.export_), 3);
  EXPECT_EQ(columns.export_.substr(0, columns.export_.find("\r\n")), "\"File name\";\"V. FourCC\";\"Quality\";");
  EXPECT_NE(columns.export_.find("/xvid-mp3.avi;\"XVID\";\""), std::string::npos);
}

TEST(Program, MissingDataEndsWithAMessage) {
  testutil::TempDir dir;
  fs::create_directories(dir.File("data/lang"));
  RunResult r = RunKelvidor(dir, "x /e", dir.File("data"));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.errors.find("Error on opening language file"), std::string::npos);
  fs::copy_file(std::string(KV_DATA_DIR) + "/lang/English.txt", dir.File("data/lang/English.txt"));
  r = RunKelvidor(dir, "x /e", dir.File("data"));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.errors.find("codecs.xml"), std::string::npos) << r.errors;
  EXPECT_TRUE(r.export_.empty());
}

TEST(Program, APathThatDoesNotExistExportsAnEmptyList) {
  testutil::TempDir dir;
  const RunResult r = RunKelvidor(dir, "'/no/such/file.avi' /e");
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.export_), 1);
}

// The media helper runs in the interface language, whatever the session's
// locale (here none): GStreamer's own messages come translated where it has
// the translation.
TEST(Program, FrameworkMessagesFollowTheInterfaceLanguage) {
  if (!fs::exists("/usr/share/locale/de/LC_MESSAGES/gstreamer-1.0.mo")) GTEST_SKIP() << "no German GStreamer messages";
  struct Case {
    const char* language;
    const char* message;
  } const cases[] = {
      {"Deutsch", "Die Art des Datenstroms konnte nicht ermittelt werden."},
      {"English", "Could not determine type of stream."},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    std::string noise(5000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    testutil::WriteFile(dir.File("noise.mp4"), noise);
    WriteHive(dir, std::string("\"szLang\"=\"") + c.language + "\"\n\"szFilter\"=\"x\"\n");
    const RunResult r = RunKelvidor(dir, "'" + dir.File("noise.mp4") + "' /e");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.language << ": " << r.errors;
  }
}

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// An ASF object: its GUID (the first four bytes tell the kinds used here
// apart; the rest are those of the real GUIDs), its size and its body.
Bytes AsfObject(uint32_t d1, uint16_t d2, uint16_t d3, const char* d4, const Bytes& body) {
  Bytes b;
  testutil::PutU32(b, d1);
  testutil::PutU16(b, d2);
  testutil::PutU16(b, d3);
  b.insert(b.end(), d4, d4 + 8);
  const uint64_t size = 24 + body.size();
  testutil::PutU32(b, static_cast<uint32_t>(size));
  testutil::PutU32(b, 0);
  Append(b, body);
  return b;
}

// The header object of an ASF file with one WMV3 video and one audio
// stream, whose codec list names them video and audio.
Bytes AsfWithCodecNames(const std::u16string& video, const std::u16string& audio) {
  const char kCodecListTail[] = "\xA3\xA4\x00\xA0\xC9\x03\x48\xF6";
  Bytes list(16, 0);  // reserved GUID
  testutil::PutU32(list, 2);
  const auto entry = [&](uint16_t type, const std::u16string& name, const Bytes& info) {
    testutil::PutU16(list, type);
    testutil::PutU16(list, static_cast<uint16_t>(name.size() + 1));
    for (char16_t c : name) testutil::PutU16(list, c);
    testutil::PutU16(list, 0);
    testutil::PutU16(list, 0);  // no description
    testutil::PutU16(list, static_cast<uint16_t>(info.size()));
    Append(list, info);
  };
  entry(1, video, {'W', 'M', 'V', '3'});
  entry(2, audio, {0x61, 0x01});
  Bytes children = AsfObject(0x86D15240, 0x311D, 0x11D0, kCodecListTail, list);
  Bytes header;
  testutil::PutU32(header, 1);
  header.push_back(1);
  header.push_back(2);
  Append(header, children);
  const char kHeaderTail[] = "\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
  return AsfObject(0x75B22630, 0x668E, 0x11CF, kHeaderTail, header);
}

}  // namespace

// Codec names from a crafted file start no formula in any cell, in either
// mode, and a name that is not UTF-8 is written with U+FFFD for its byte.
TEST(Program, TextsFromAFileStartNoFormulaAndTheExportIsUtf8) {
  testutil::TempDir dir;
  const std::string media = dir.File("media");
  fs::create_directories(media);
  testutil::WriteFile(media + "/crafted\xff.asf", AsfWithCodecNames(u"=1+2", u"@SUM(1+1)"));
  WriteHive(dir, "\"szFilter\"=\"*.asf\"\n");
  RunResult r = RunKelvidor(dir, "'" + media + "' /e");
  EXPECT_EQ(r.exitCode, 255);
  ASSERT_EQ(Lines(r.export_), 2) << r.export_;
  EXPECT_TRUE(platform::ValidUtf8(r.export_));
  EXPECT_NE(r.export_.find("/crafted\xEF\xBF\xBD.asf;ASF;"), std::string::npos) << r.export_;
  EXPECT_NE(r.export_.find(";\"'=1+2\";"), std::string::npos) << r.export_;
  EXPECT_NE(r.export_.find(";\"'@SUM(1+1)\";"), std::string::npos) << r.export_;

  WriteHive(dir, "\"szFilter\"=\"*.asf\"\n\"ChExpCol\"=dword:00000001\n\"colId1\"=dword:00000002\n"
                 "\"colId2\"=dword:0000000e\n\"colId3\"=dword:ffffffff\n");
  r = RunKelvidor(dir, "'" + media + "' /e");
  ASSERT_EQ(Lines(r.export_), 2) << r.export_;
  EXPECT_TRUE(platform::ValidUtf8(r.export_));
  EXPECT_NE(r.export_.find(".asf;\"'=1+2\";\"'@SUM(1+1)\";\r\n"), std::string::npos) << r.export_;
}

// An export that cannot be written ends with 1 and says why, whatever the
// cause: here the name is taken by a folder.
TEST(Program, AnExportThatCannotBeWrittenEndsWithOneAndAMessage) {
  testutil::TempDir dir;
  fs::create_directories(dir.File("filelist.csv"));
  const RunResult r = RunKelvidor(dir, "'" + kSamples + "/xvid-mp3.avi' /e");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("Kelvidor: the list cannot be exported to filelist.csv: Is a directory"), std::string::npos)
      << r.errors;
  EXPECT_TRUE(fs::is_directory(dir.File("filelist.csv")));
  for (const auto& e : fs::directory_iterator(dir.path()))  // no temporary left beside
    EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos) << e.path();
}
