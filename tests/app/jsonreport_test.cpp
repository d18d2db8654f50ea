// The JSON report: its strings and arguments, the program run over a folder
// of good and rejected files, and the missing decoder named with its package.
#include "app/jsonreport.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "app/missingdecoders.h"
#include "app/scan.h"
#include "platform/media/mediahost.h"
#include "platform/media/missingdecoder.h"
#include "support/analysisstate.h"
#include "support/decoders.h"
#include "support/testutil.h"
#include "texts/texts.h"

namespace fs = std::filesystem;

namespace {

// A strict JSON checker (RFC 8259, no extensions): true when text is one
// value with nothing but blanks around it.
class JsonChecker {
 public:
  // The checker keeps a reference to the text, so the string must outlive it. A temporary passed
  // in is fine as long as Valid() is called in the same expression.
  explicit JsonChecker(const std::string& text) : s_(text) {}
  bool Valid() {
    Blank();
    if (!Value()) return false;
    Blank();
    // Characters left after the value make the text invalid: "{} x" parses as an object, but i_
    // stops at the x.
    return i_ == s_.size();
  }

 private:
  // Recursive descent: the first character chooses the rule. On success i_ stands just behind the
  // value. On failure its position no longer matters, because each caller passes false straight up
  // to Valid().
  bool Value() {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') return Members('}', true);
    if (c == '[') return Members(']', false);
    if (c == '"') return String();
    // Only the word itself is consumed. In "[trueish]" the array then meets "i" where a comma or
    // bracket must stand, and fails there.
    for (const char* word : {"true", "false", "null"})
      if (s_.compare(i_, std::strlen(word), word) == 0) return (i_ += std::strlen(word)), true;
    return Number();
  }
  // Reads objects and arrays alike: named asks for a string and a colon before each value. On
  // entry i_ is at the opening bracket, on success just behind the closing one.
  bool Members(char close, bool named) {
    ++i_;
    Blank();
    // The empty object or array has to be taken here, since the loop below demands a member on
    // each round. That is also why "[1,]" fails: after the comma, "]" is no value.
    if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
    for (;;) {
      Blank();
      if (named) {
        if (!String()) return false;
        Blank();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        Blank();
      }
      if (!Value()) return false;
      Blank();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == close) return ++i_, true;
      if (s_[i_++] != ',') return false;
    }
  }
  // Checks the quotes, escapes and control characters, but not whether the bytes are valid UTF-8;
  // the exact comparisons in the string test cover that.
  bool String() {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    for (++i_; i_ < s_.size(); ++i_) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= s_.size()) return false;
        if (s_[i_] == 'u') {
          // Steps before it tests, so i_ goes from the "u" to the fourth hex digit, and the outer
          // loop then moves past it.
          for (int k = 0; k < 4; ++k)
            if (++i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
        } else if (std::string_view("\"\\/bfnrt").find(s_[i_]) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool Number() {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    // A leading zero stands alone: of "01" only the 0 is read, and the 1 left over makes the
    // caller fail.
    if (i_ < s_.size() && s_[i_] == '0') ++i_;
    else if (!Digits()) return false;
    // The comma operator steps over the point first, then asks for at least one digit, so "1." is
    // refused and "1.04" accepted.
    if (i_ < s_.size() && s_[i_] == '.' && (++i_, !Digits())) return false;
    return i_ > start;
  }
  bool Digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ > start;
  }
  void Blank() {
    while (i_ < s_.size() && std::string_view(" \t\r\n").find(s_[i_]) != std::string_view::npos) ++i_;
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

// Counts matches that do not overlap: "aa" occurs once in "aaa", because the search goes on behind
// each match. part must not be empty, or i would never advance and the loop never end.
std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = s.find(part, i)) != std::string::npos; i += part.size()) ++n;
  return n;
}

const std::string kSamples = std::string(KV_SOURCE_DIR) + "/samples";

// exitCode is -1 when the program did not end by a normal exit, for example when a signal killed
// it.
struct JsonRun {
  int exitCode;
  std::string out, errors;
};

// Runs the built program through the shell with dir as working directory, and with home, settings,
// data and registry folders inside it, so whatever a run writes can be looked for there. The C
// locale gives the English texts that the tests compare. args goes into the command unquoted, so
// callers put paths in single quotes. Each run overwrites the output files of the one before.
JsonRun RunJson(const testutil::TempDir& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.File("home") + "' XDG_CONFIG_HOME='" +
                          dir.File("home/config") + "' XDG_DATA_HOME='" + dir.File("home/data") + "' WINREG_DIR='" +
                          dir.File("winreg") + "' KELVIDOR_DATA_DIR='" KV_DATA_DIR
                          "' LANG=C LC_ALL= LC_MESSAGES= '" KV_BIN_DIR "/kelvidor' --json " + args + " >'" +
                          dir.File("out.json") + "' 2>'" + dir.File("stderr.txt") + "'";
  // system() returns a wait status, not the exit code; the macros below take it apart.
  const int status = std::system(cmd.c_str());
  const auto out = testutil::ReadFile(dir.File("out.json"));
  const auto err = testutil::ReadFile(dir.File("stderr.txt"));
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end()),
          std::string(err.begin(), err.end())};
}

}  // namespace

TEST(JsonReport, StringsAreValidUtf8WithEverythingEscaped) {
  // Literals are split after some hex escapes because the escape would otherwise take a following
  // "a" as another digit. The text with a NUL gives its length, 5, since it would end after "nul"
  // without it.
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" c\\d", "\"a \\\"b\\\" c\\\\d\""},
      {"line\r\nend\ttab\x01\x7F", "\"line\\r\\nend\\ttab\\u0001\\u007f\""},
      {"Fran\xC3\xA7" "ais \xE2\x82\xAC", "\"Fran\xC3\xA7" "ais \xE2\x82\xAC\""},  // UTF-8 stays
      {"bad \xFF\xC3 end", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""},              // stray bytes: U+FFFD each
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::JsonString(c.text), c.json) << c.text;
    EXPECT_TRUE(JsonChecker(app::JsonString(c.text)).Valid()) << c.text;
  }
}

TEST(JsonReport, ArgumentsTakePathsAndTheRunsOptions) {
  // The same options object serves the calls in turn, which shows that a parse replaces the
  // earlier result: the second call leaves neither the old paths nor recursive set.
  app::JsonRunOptions o;
  std::string error;
  ASSERT_TRUE(app::ParseJsonArguments({"--recursive", "a", "--fast", "b"}, &o, &error));
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.recursive);
  EXPECT_EQ(o.fast, true);
  // After "--" everything is a path, even "--fast"; the fast option therefore stays false, as
  // --full set it.
  ASSERT_TRUE(app::ParseJsonArguments({"--full", "--", "--fast", "-"}, &o, &error));
  EXPECT_EQ(o.paths, (std::vector<std::string>{"--fast", "-"}));
  EXPECT_EQ(o.fast, false);
  EXPECT_FALSE(o.recursive);
  EXPECT_FALSE(app::ParseJsonArguments({"--fast"}, &o, &error));  // no path
  EXPECT_FALSE(app::ParseJsonArguments({"--colour", "a"}, &o, &error));
  EXPECT_NE(error.find("--colour"), std::string::npos);
}

// Two good files, an MP4, an AVI of zeros and an empty MPEG file: five
// entries in scan order, two of them rejected with the box's text; exit 1.
TEST(JsonReport, FolderGivesEveryFileAndEndsWithOneWhenSomeWereRejected) {
  testutil::TempDir dir;
  // The prefixes a to e fix the expected scan order, whatever order the files are created in. The
  // song in the sub-folder must stay out of the first run.
  const std::string media = dir.File("media");
  fs::create_directories(media + "/sub");
  fs::copy_file(kSamples + "/xvid-mp3.avi", media + "/b-good.avi");
  fs::copy_file(kSamples + "/mjpeg-pcm.avi", media + "/c-good.avi");
  fs::copy_file(kSamples + "/h264-aac.mp4", media + "/d-movie.mp4");
  testutil::WriteFile(media + "/a-zeros.avi", std::string(5000, '\0'));
  testutil::WriteFile(media + "/e-empty.mpg", "");
  fs::copy_file(kSamples + "/sine.mp3", media + "/sub/song.mp3");

  const JsonRun r = RunJson(dir, "--full '" + media + "'");
  EXPECT_EQ(r.exitCode, 1) << r.errors;
  ASSERT_TRUE(JsonChecker(r.out).Valid()) << r.out;
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(r.out.rfind("{\"program\": \"Kelvidor\", \"version\": \"", 0), 0u);
  EXPECT_EQ(Count(r.out, "{\"path\": "), 5u) << r.out;
  EXPECT_EQ(Count(r.out, "\"error\": "), 2u);
  const auto at = [&](const char* name) { return r.out.find(std::string("/media/") + name); };
  EXPECT_LT(at("a-zeros.avi"), at("b-good.avi"));
  EXPECT_LT(at("d-movie.mp4"), at("e-empty.mpg"));
  EXPECT_NE(r.out.find("e-empty.mpg\", \"error\": \"Error: The file is empty. - File: "), std::string::npos);
  EXPECT_NE(r.out.find("a-zeros.avi\", \"error\": \"Error: "), std::string::npos);
  EXPECT_NE(r.out.find("\"container\": \"AVI\""), std::string::npos);
  EXPECT_NE(r.out.find("\"fourcc\": \"XVID\""), std::string::npos);
  EXPECT_NE(r.out.find("\"duration\": 1.04"), std::string::npos);  // 26 frames at 25 fps
  EXPECT_NE(r.out.find("\"decodable\": true, \"decoder\": {\"element\": \""), std::string::npos);
  EXPECT_EQ(r.out.find("song.mp3"), std::string::npos);
  // Nothing written: no settings, no registrations, no export.
  EXPECT_FALSE(fs::exists(dir.File("winreg")));
  EXPECT_FALSE(fs::exists(dir.File("home/data")));
  EXPECT_FALSE(fs::exists(dir.File("filelist.csv")));
  // No box's text on standard error either (a sanitizer build may report there).
  EXPECT_EQ(r.errors.find("Error: "), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("Kelvidor"), std::string::npos) << r.errors;

  // Sub-folders with --recursive; files and folders mixed; every file
  // analysed, one of them by a reader that failed (its record kept): 0.
  const std::string broken = dir.File("broken.mkv");
  // The length 4 is given for the leading bytes, and 60 zeros follow: the file is still reported
  // as MKV, but its reader fails.
  testutil::WriteFile(broken, std::string("\x1A\x45\xDF\xA3", 4) + std::string(60, '\0'));
  const JsonRun rec =
      RunJson(dir, "--recursive --fast '" + media + "/sub' '" + media + "/b-good.avi' '" + broken + "'");
  EXPECT_EQ(rec.exitCode, 0) << rec.out;
  ASSERT_TRUE(JsonChecker(rec.out).Valid()) << rec.out;
  EXPECT_EQ(Count(rec.out, "{\"path\": "), 3u);
  // The entries follow the order of the arguments: the folder was named before the single file.
  EXPECT_LT(rec.out.find("/sub/song.mp3"), rec.out.find("b-good.avi"));
  // The search includes the opening quote, so "readerError" does not count as a match.
  EXPECT_EQ(Count(rec.out, "\"error\": "), 0u);
  EXPECT_NE(rec.out.find("\"container\": \"MKV\""), std::string::npos);
  EXPECT_NE(rec.out.find("\"readerError\": \"Error: "), std::string::npos) << rec.out;
  // A path that does not exist still gets an entry with its error, and counts as a rejected file.
  const JsonRun missing = RunJson(dir, "'" + dir.File("nothing-here.avi") + "'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.out.find("nothing-here.avi\", \"error\": \"Error: "), std::string::npos);
  // Unusable arguments end with 2, which tells them apart from the 1 for rejected files.
  EXPECT_EQ(RunJson(dir, "").exitCode, 2);
  EXPECT_EQ(RunJson(dir, "--bogus x").exitCode, 2);
}

// Gives the lookup of missing decoders a package list of its own, so the result does not depend on
// the package lists of the machine running the test.
class MissingDecoderReport : public ::testing::Test {
 protected:
  testutil::AnalysisState state_;
  testutil::TempDir lists_;
  void SetUp() override {
    testutil::LoadShippedTexts();
    // Two package entries, separated by a blank line. Each lists one type the sample does not use
    // before the one that fits, so a match has to look past the first caps.
    testutil::WriteFile(lists_.File("deb.example_dists_bookworm_main_binary-amd64_Packages"),
                        "Package: gstreamer1.0-fake-video\n"
                        "Gstreamer-Decoders: video/x-h265; video/mpeg, mpegversion=(int)4, systemstream=(boolean)false\n"
                        "\n"
                        "Package: gstreamer1.0-fake-audio\n"
                        "Gstreamer-Decoders: audio/x-flac; audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]\n");
    setenv("KELVIDOR_APT_LISTS", lists_.path().c_str(), 1);
    // Earlier lookups are dropped once the list and the variable are in place, so the next one
    // reads this list.
    platform::media::ForgetMissingDecoders();
    analysis::SilentMode = true;
    analysis::FastAnalyze = false;
  }
  // Disabled elements, the environment variable and remembered lookups belong to the whole process
  // and would reach later tests. This runs before the members are destroyed, while the list folder
  // still exists.
  void TearDown() override {
    platform::media::SetDisabledElements({});
    unsetenv("KELVIDOR_APT_LISTS");
    platform::media::ForgetMissingDecoders();
  }
};

// With the MPEG-4 video and MP3 decoders disabled, both streams are not
// decodable, and each names the decoder GStreamer misses and the package of
// the lists whose decoders' caps meet the stream's.
TEST_F(MissingDecoderReport, StreamsWithoutDecoderNameTheMissingDecoderAndItsPackage) {
  std::set<std::string> off = testutil::AllVideoDecoders(platform::MakeFourcc('X', 'V', 'I', 'D'));
  for (const std::string& name : testutil::AllAudioDecoders(0x0055)) off.insert(name);
  // With nothing to disable, the streams would not become undecodable through this test, so it
  // stops here.
  ASSERT_FALSE(off.empty());
  platform::media::SetDisabledElements(off);

  app::JsonCollector collector;
  app::RunAnalysis(collector, {kSamples + "/xvid-mp3.avi"}, 0);
  ASSERT_EQ(collector.entries().size(), 1u);
  // A reference into the collector, which therefore has to stay alive; the entry is used again
  // after the package list has changed.
  const app::JsonEntry& e = collector.entries()[0];
  ASSERT_TRUE(e.record);
  EXPECT_EQ(e.record->videoSupported, analysis::kNotDecodable);
  EXPECT_EQ(e.record->audio[0].supported, analysis::kNotDecodable);

  const std::vector<app::MissingStream> missing = app::MissingStreams(*e.record);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_FALSE(missing[0].audio);
  EXPECT_NE(missing[0].decoder.description.find("MPEG-4"), std::string::npos) << missing[0].decoder.description;
  EXPECT_EQ(missing[0].decoder.installerDetail.rfind("gstreamer|1.0|", 0), 0u) << missing[0].decoder.installerDetail;
  EXPECT_NE(missing[0].decoder.installerDetail.find("|decoder-video/mpeg"), std::string::npos);
  // The stream's MPEG version 4 meets the second caps of this package, video/mpeg with mpegversion
  // 4.
  EXPECT_EQ(missing[0].decoder.package, "gstreamer1.0-fake-video");
  EXPECT_TRUE(missing[1].audio);
  EXPECT_EQ(missing[1].decoder.description, "MPEG-1 Layer 3 (MP3) decoder");
  // MP3 is MPEG version 1, layer 3, and layer 3 lies within the range 1 to 3 that the package
  // offers.
  EXPECT_EQ(missing[1].decoder.package, "gstreamer1.0-fake-audio");
  EXPECT_EQ(app::MissingNote(missing[1].decoder), "Missing: MPEG-1 Layer 3 (MP3) decoder (package gstreamer1.0-fake-audio)");

  const std::string json = app::JsonEntryObject(e);
  ASSERT_TRUE(JsonChecker(json).Valid()) << json;
  EXPECT_NE(json.find("\"decodable\": false, \"decoder\": null"), std::string::npos);
  EXPECT_NE(json.find("\"missing\": [{\"stream\": \"video\", \"description\": \""), std::string::npos) << json;
  // Audio entries carry their track number, counted from 0; the video entry has none.
  EXPECT_NE(json.find("{\"stream\": \"audio\", \"track\": 0, \"description\": \"MPEG-1 Layer 3 (MP3) decoder\""),
            std::string::npos);
  EXPECT_NE(json.find("\"package\": \"gstreamer1.0-fake-audio\""), std::string::npos);

  // A package list that serves nothing of the stream names none.
  testutil::WriteFile(lists_.File("deb.example_dists_bookworm_main_binary-amd64_Packages"),
                      "Package: other\nGstreamer-Decoders: audio/x-flac\n");
  // Needed after rewriting the list, or the answer remembered from the first one could come back.
  // The record itself is reused without a new analysis.
  platform::media::ForgetMissingDecoders();
  const std::vector<app::MissingStream> unserved = app::MissingStreams(*e.record);
  ASSERT_EQ(unserved.size(), 2u);
  EXPECT_TRUE(unserved[1].decoder.package.empty());
  EXPECT_EQ(app::MissingNote(unserved[1].decoder), "Missing: MPEG-1 Layer 3 (MP3) decoder");
  // In the JSON an unknown package is null, not an empty string.
  EXPECT_NE(app::JsonEntryObject(e).find("\"package\": null"), std::string::npos);

  // A decodable stream names nothing.
  platform::media::SetDisabledElements({});
  // A second analysis is needed because the first record still says that its streams are not
  // decodable.
  app::JsonCollector again;
  app::RunAnalysis(again, {kSamples + "/xvid-mp3.avi"}, 0);
  ASSERT_EQ(again.entries().size(), 1u);
  EXPECT_TRUE(app::MissingStreams(*again.entries()[0].record).empty());
}
