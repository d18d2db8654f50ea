// The framework's answers about its registry, kept between runs: used while
// the plugins are the ones they came from, never for others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/decoders.h"
#include "platform/media/mediaclient.h"
#include "platform/media/mediahost.h"
#include "platform/media/registryanswers.h"
#include "platform/system/paths.h"
#include "platform/wire/mediawire.h"
#include "support/testutil.h"

namespace media = platform::media;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> AudioQuestion(uint16_t tag) {
  media::Writer w;
  w.U8(static_cast<uint8_t>(media::Request::AudioDecoders));
  w.U16(tag);
  return w.Take();
}

std::string FirstDecoder(const std::vector<uint8_t>& answer) {
  media::Reader r(answer);
  media::DecodersAnswer decoded;
  if (!media::Decode(r, &decoded) || decoded.decoders.empty()) return "";
  return decoded.decoders.front().element;
}

class RegistryAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // GStreamer's registry is a copy of the one the other tests use, so
    // that a plugin folder of this test's own changes nobody else's.
    const fs::path shared = fs::path(platform::CacheHome()) / "gstreamer-1.0";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(shared, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("registry.", 0) == 0) {
        fs::copy_file(entry.path(), dir_.path() / name, error);
        setenv("GST_REGISTRY_1_0", (dir_.path() / name).c_str(), 1);
      }
    }
    fs::create_directories(plugins_);
    setenv("GST_PLUGIN_PATH", plugins_.c_str(), 1);
    setenv("XDG_CACHE_HOME", dir_.path().c_str(), 1);
    media::StopHelper();
    media::ReadRegistryAnswersAnew();
  }
  void TearDown() override {
    media::StopHelper();
    media::SetDisabledElements({});
    unsetenv("GST_PLUGIN_PATH");
    unsetenv("GST_REGISTRY_1_0");
    media::ReadRegistryAnswersAnew();
  }

  // The answer as a later run of the program gets it: from the file, or
  // from a helper started for it (started reports which).
  std::vector<uint8_t> AskAsALaterRun(bool* held, bool* started) {
    media::StopHelper();
    media::ReadRegistryAnswersAnew();
    *held = media::KeptRegistryAnswersHold();
    std::vector<uint8_t> answer;
    EXPECT_EQ(media::AskRegistry(AudioQuestion(0x55), &answer), media::StatusCode::Ok);
    *started = media::HelperProcessId() > 0;
    return answer;
  }

  std::string File() const { return (dir_.path() / "kelvidor" / "framework-answers").string(); }

  testutil::TempDir dir_;
  const fs::path plugins_ = dir_.path() / "plugins";
};

TEST_F(RegistryAnswers, LaterRunsNeedNoHelperUntilAPluginComesOrGoes) {
  std::vector<uint8_t> first;
  ASSERT_EQ(media::AskRegistry(AudioQuestion(0x55), &first), media::StatusCode::Ok);
  ASSERT_FALSE(FirstDecoder(first).empty());
  media::SaveRegistryAnswers();
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  bool held = false, started = true;
  EXPECT_EQ(AskAsALaterRun(&held, &started), first);
  EXPECT_TRUE(held);
  EXPECT_FALSE(started);

  // A plugin put into a folder that GStreamer takes plugins from.
  testutil::WriteFile((plugins_ / "libgstlater.so").string(), std::string("not a plugin"));
  AskAsALaterRun(&held, &started);
  EXPECT_FALSE(held);
  EXPECT_TRUE(started);
  media::SaveRegistryAnswers();  // for the plugins as they are now
  AskAsALaterRun(&held, &started);
  EXPECT_TRUE(held);
  EXPECT_FALSE(started);

  // And taken away again.
  fs::remove(plugins_ / "libgstlater.so");
  AskAsALaterRun(&held, &started);
  EXPECT_FALSE(held);
  EXPECT_TRUE(started);
}

TEST_F(RegistryAnswers, DisabledDecodersAndAnotherEnvironmentGetAnswersOfTheirOwn) {
  std::vector<uint8_t> first;
  ASSERT_EQ(media::AskRegistry(AudioQuestion(0x55), &first), media::StatusCode::Ok);
  const std::string chosen = FirstDecoder(first);
  ASSERT_FALSE(chosen.empty());
  media::SaveRegistryAnswers();

  media::SetDisabledElements({chosen});
  std::vector<uint8_t> without;
  ASSERT_EQ(media::AskRegistry(AudioQuestion(0x55), &without), media::StatusCode::Ok);
  EXPECT_NE(FirstDecoder(without), chosen);
  media::SetDisabledElements({});

  // Ranks set from the environment change what autoplugging picks.
  setenv("GST_PLUGIN_FEATURE_RANK", (chosen + ":NONE").c_str(), 1);
  bool held = true, started = false;
  AskAsALaterRun(&held, &started);
  unsetenv("GST_PLUGIN_FEATURE_RANK");
  EXPECT_FALSE(held);
  EXPECT_TRUE(started);
}

TEST_F(RegistryAnswers, DamagedOrForgottenFileIsNotUsed) {
  std::vector<uint8_t> first;
  ASSERT_EQ(media::AskRegistry(AudioQuestion(0x55), &first), media::StatusCode::Ok);
  media::SaveRegistryAnswers();
  const std::string whole = testutil::ReadText(File());
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flipped = whole;
  flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x40);
  const Damage damages[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"cut in its sources", whole.substr(0, 40)},
      {"another format", std::string("KVRA\x02") + whole.substr(5)},
      {"a byte more", whole + "x"},
      {"a bit changed in an answer", flipped},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    testutil::WriteFile(File(), d.bytes);
    bool held = true, started = false;
    EXPECT_EQ(AskAsALaterRun(&held, &started), first);
    EXPECT_FALSE(held);
    EXPECT_TRUE(started);
  }

  // Forgotten after decoders were installed: the file goes too.
  testutil::WriteFile(File(), whole);
  media::ForgetRegistryAnswers();
  EXPECT_FALSE(fs::exists(File()));
}

// After decoders were installed, what the run kept of the caps answers goes
// too: the next question is asked again (and so is kept on disk again).
TEST_F(RegistryAnswers, InstalledDecodersDropTheRunsCapsAnswers) {
  const std::string caps = "audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)true";
  media::StreamCapsAnswer answer;
  ASSERT_EQ(media::StreamCapsFor(caps, answer), media::StatusCode::Ok);
  media::SaveRegistryAnswers();
  ASSERT_TRUE(fs::exists(File()));
  platform::ForgetDecoderAnswers();
  EXPECT_FALSE(fs::exists(File()));
  ASSERT_EQ(media::StreamCapsFor(caps, answer), media::StatusCode::Ok);
  media::SaveRegistryAnswers();
  EXPECT_TRUE(fs::exists(File()));
}

}  // namespace
