// The missing decoder's request and answer on the wire, and the helper's
// answer for codes it knows, codes it does not, and package lists it cannot
// read.
#include "platform/media/missingdecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/decoders.h"
#include "platform/media/mediahost.h"
#include "platform/wire/mediawire.h"
#include "support/testutil.h"

namespace media = platform::media;

namespace {

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  media::Writer w;
  media::Encode(w, value);
  return w.Take();
}

// Cuts an encoded message at three places and passes only when Decode fails at each one. T appears
// in no argument, so the caller has to name it. The message must be longer than two bytes, or the
// last cut would not shorten it.
template <typename T>
bool Refuses(const std::vector<uint8_t>& good) {
  // The reader gets a smaller length over the same buffer: a 40-byte message is tried as 39, 20
  // and 2 bytes. One byte short tests the end of the last field, the others stop earlier.
  for (std::size_t cut : {good.size() - 1, good.size() / 2, std::size_t{2}}) {
    media::Reader r(good.data(), cut);
    T back;
    if (media::Decode(r, &back)) return false;
  }
  return true;
}

// Runs one query against package lists made for it alone. The folder is found through the
// environment, so dir must live until the query is done and the variable is cleared.
media::MissingDecoder AskWith(const std::string& lists, bool audio, uint32_t code) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("x_main_binary-amd64_Packages"), lists);
  setenv("KELVIDOR_APT_LISTS", dir.path().c_str(), 1);
  // Two calls may ask for the same code with different lists, as the helper test does with 0x0055,
  // so no answer may carry over from one to the next.
  media::ForgetMissingDecoders();
  // Audio codes are 16-bit format tags and video codes 32-bit FOURCCs, so only the audio branch
  // narrows the code.
  const media::MissingDecoder d = audio ? media::MissingAudioDecoder(static_cast<uint16_t>(code))
                                        : media::MissingVideoDecoder(code);
  unsetenv("KELVIDOR_APT_LISTS");
  media::ForgetMissingDecoders();
  return d;
}

}  // namespace

TEST(MissingDecoderWire, RequestAndAnswerGoThroughWholeAndCutOnesAreRefused) {
  media::MissingDecoderQuery q;
  q.audio = true;
  q.code = 0x0055;
  // The second package has no caps, so that a list of length zero is sent as well.
  q.packages = {{"gstreamer1.0-plugins-ugly", {"audio/mpeg, mpegversion=(int)1", "audio/x-ac3"}}, {"empty", {}}};
  const std::vector<uint8_t> qb = Bytes(q);
  media::Reader qr(qb);
  media::MissingDecoderQuery qback;
  ASSERT_TRUE(media::Decode(qr, &qback));
  EXPECT_TRUE(qback.audio);
  EXPECT_EQ(qback.code, 0x0055u);
  ASSERT_EQ(qback.packages.size(), 2u);
  EXPECT_EQ(qback.packages[0].name, "gstreamer1.0-plugins-ugly");
  EXPECT_EQ(qback.packages[0].caps, q.packages[0].caps);
  EXPECT_TRUE(qback.packages[1].caps.empty());
  EXPECT_TRUE(Refuses<media::MissingDecoderQuery>(qb));

  const media::MissingDecoderAnswer a{"MPEG-1 Layer 3 (MP3) decoder", "gstreamer|1.0|kelvidor|...", "audio/mpeg",
                                      {"a", "b"}};
  const std::vector<uint8_t> ab = Bytes(a);
  media::Reader ar(ab);
  media::MissingDecoderAnswer aback;
  ASSERT_TRUE(media::Decode(ar, &aback));
  EXPECT_EQ(aback.description, a.description);
  EXPECT_EQ(aback.installerDetail, a.installerDetail);
  EXPECT_EQ(aback.caps, a.caps);
  EXPECT_EQ(aback.packages, a.packages);
  EXPECT_TRUE(Refuses<media::MissingDecoderAnswer>(ab));
  // A count the rest of the message cannot hold.
  std::vector<uint8_t> huge = qb;
  // Only this byte differs from the message that decoded above, so the refusal is due to it alone.
  huge[5] = 0xFF;
  media::Reader hr(huge);
  EXPECT_FALSE(media::Decode(hr, &qback));
}

TEST(MissingDecoderWire, HelperNamesTheDecoderAndThePackagesWhoseCapsMeet) {
  // MP3 is layer 3. "zeta-mp3" names no layer and so meets it, "other-layer" fixes layer 2 and
  // does not, and "mp3" meets it through the range 1 to 3 in the second of its two caps. "damaged"
  // has an unclosed range and must drop out without spoiling the packages after it. "zeta-mp3"
  // stands first, so file order would give a different result from name order.
  const std::string lists =
      "Package: zeta-mp3\nGstreamer-Decoders: audio/mpeg, mpegversion=(int)1\n\n"
      "Package: damaged\nGstreamer-Decoders: audio/mpeg, mpegversion=(int)[ 1\n\n"
      "Package: other-layer\nGstreamer-Decoders: audio/mpeg, mpegversion=(int)1, layer=(int)2\n\n"
      "Package: mp3\nGstreamer-Decoders: audio/x-flac; audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]\n";
  const media::MissingDecoder mp3 = AskWith(lists, true, 0x0055);
  EXPECT_EQ(mp3.description, "MPEG-1 Layer 3 (MP3) decoder");
  // Every package that serves, in name order, the first named.
  EXPECT_EQ(mp3.packages, (std::vector<std::string>{"mp3", "zeta-mp3"}));
  EXPECT_EQ(mp3.package, "mp3");
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(mp3.installerDetail.rfind("gstreamer|1.0|kelvidor|MPEG-1 Layer 3 (MP3) decoder|decoder-audio/mpeg", 0), 0u)
      << mp3.installerDetail;
  EXPECT_NE(mp3.caps.find("layer=(int)3"), std::string::npos);

  // A code no caps stand for: nothing is known.
  const media::MissingDecoder unknown = AskWith(lists, false, platform::MakeFourcc('Q', 'Z', '9', '7'));
  EXPECT_TRUE(unknown.description.empty());
  EXPECT_TRUE(unknown.installerDetail.empty());
  EXPECT_TRUE(unknown.package.empty());
  // No lists: the decoder without a package.
  const media::MissingDecoder alone = AskWith("", true, 0x0055);
  // The list file exists here but is empty; the description must not depend on finding a package.
  EXPECT_EQ(alone.description, "MPEG-1 Layer 3 (MP3) decoder");
  EXPECT_TRUE(alone.package.empty());
}
