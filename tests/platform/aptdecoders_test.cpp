/*
 * Checks how APT's package lists become pairs of a package name and its caps strings: first from
 * text in memory, then from a folder of list files, then from the lists of the machine. One
 * constant text feeds the first two tests, so a change to its stanzas changes what both expect.
 * The folder test writes into a temporary folder of its own, while the last one depends on the
 * machine and skips itself where APT or its lists are absent.
 */
#include "platform/media/aptdecoders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using platform::packages::DecoderPackage;
using platform::packages::ParseDecoderPackages;
using platform::packages::ReadDecoderPackages;
using platform::packages::SplitDecoderField;

// Two stanzas with the field (one continued on a second line, CR LF line
// ends in the second), one without it, and a last one without a final
// newline.
constexpr const char* kList =
    "Package: gstreamer1.0-plugins-ugly\n"
    "Version: 1.22.0-2\n"
    "Gstreamer-Decoders: audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]; audio/x-ac3;\n"
    " audio/x-private1-ac3; video/mpeg, mpegversion=(int){ 1, 2 }, systemstream=(boolean)false\n"
    "Description: ugly\n"
    "\n"
    "Package: gstreamer1.0-libav\r\n"
    "gstreamer-decoders: video/x-h264; audio/x-alac\r\n"
    "\r\n"
    "Package: hello\n"
    "Version: 2.10\n"
    "\n"
    "Package: last\n"
    "Gstreamer-Decoders: audio/x-flac";

TEST(AptDecoders, StanzasWithTheFieldGiveTheirPackageAndCaps) {
  const std::vector<DecoderPackage> p = ParseDecoderPackages(kList);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].package, "gstreamer1.0-plugins-ugly");
  // Only semicolons part the caps: commas, ranges and braces stay inside one entry. The
  // continuation line simply carries on the field, so audio/x-private1-ac3 is the third entry and
  // not a new field.
  EXPECT_EQ(p[0].caps, (std::vector<std::string>{"audio/mpeg, mpegversion=(int)1, layer=(int)[ 1, 3 ]", "audio/x-ac3",
                                                 "audio/x-private1-ac3",
                                                 "video/mpeg, mpegversion=(int){ 1, 2 }, systemstream=(boolean)false"}));
  EXPECT_EQ(p[1].package, "gstreamer1.0-libav");
  // The field name matches in lower case too, and the CR before the line end is not part of the
  // last caps.
  EXPECT_EQ(p[1].caps, (std::vector<std::string>{"video/x-h264", "audio/x-alac"}));
  EXPECT_EQ(p[2].package, "last");
  EXPECT_EQ(p[2].caps, std::vector<std::string>{"audio/x-flac"});

  EXPECT_TRUE(ParseDecoderPackages("").empty());
  EXPECT_TRUE(ParseDecoderPackages("Gstreamer-Decoders: audio/x-flac\n\n").empty());  // no package name
  EXPECT_EQ(SplitDecoderField(" ; a ;;b; "), (std::vector<std::string>{"a", "b"}));
}

TEST(AptDecoders, ReadsThePackagesListsOfAFolderOnceEach) {
  testutil::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& text) { testutil::WriteFile(dir.File(name), text); };
  write("b_main_binary-amd64_Packages", kList);
  // Both lists hold gstreamer1.0-libav with different caps. The name that sorts first wins whole:
  // the H.264 and ALAC entries of the other list are not merged in.
  write("a_updates_binary-amd64_Packages", "Package: gstreamer1.0-libav\nGstreamer-Decoders: video/x-h265\n");
  write("a_updates_InRelease", "Package: not-a-list\nGstreamer-Decoders: video/x-vp8\n");
  write("a_main_binary-amd64_Packages.diff_Index", "Package: nor-this\nGstreamer-Decoders: video/x-vp9\n");
  const std::vector<DecoderPackage> p = ReadDecoderPackages(dir.path().string());
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].package, "gstreamer1.0-libav");  // from the list that sorts first
  EXPECT_EQ(p[0].caps, std::vector<std::string>{"video/x-h265"});
  EXPECT_EQ(p[1].package, "gstreamer1.0-plugins-ugly");
  EXPECT_EQ(p[2].package, "last");
  EXPECT_TRUE(ReadDecoderPackages(dir.File("missing")).empty());
}

// The lists APT keeps are compressed: they are read through APT's helper.
TEST(AptDecoders, ReadsTheCompressedListsOfThisMachine) {
  if (access("/usr/lib/apt/apt-helper", X_OK) != 0) GTEST_SKIP() << "no APT on this machine";
  const std::vector<DecoderPackage> p = ReadDecoderPackages("/var/lib/apt/lists");
  bool base = false;
  for (const DecoderPackage& d : p) base = base || d.package == "gstreamer1.0-plugins-base";
  // An empty result skips before the base package is demanded, so only a filled list without it
  // fails.
  if (p.empty()) GTEST_SKIP() << "APT's lists are empty here (apt-get update has not run)";
  EXPECT_TRUE(base);
}

}  // namespace
