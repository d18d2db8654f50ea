// The disabling marks of the codecs page in the registry store.
#include "catalogue/codecmarks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/store/registry.h"
#include "support/scopedenv.h"
#include "support/testutil.h"
#include "support/registry.h"

namespace {

using namespace platform;
using catalogue::PutDisablingMark;
using catalogue::RemoveDisablingMark;

constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const char* kId = "{1D2E3F40-0000-4A4B-8C8D-000000000001}";
// Both paths end in the same id and are used below HKEY_CLASSES_ROOT: one is the registration of
// the filter, the other the class whose default value holds its name.
const std::string kInstance = std::string("CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\") + kId;
const std::string kClass = std::string("CLSID\\") + kId;

// A missing value becomes a visible text, so a comparison fails with a readable message instead of
// reading an empty optional.
std::string Text(HKEY root, const std::string& key, const char* name) {
  return testutil::GetRegText(root, key, name).value_or("<missing>");
}

class CodecMarks : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  // Each test gets a store in its own temporary folder, so keys written by one test are not there
  // for the next. dir_ has to be declared first because its path is used here.
  testutil::ScopedEnv env_{"WINREG_DIR", dir_.path().string()};
};

// For the video list the code is turned into the value name "vidc." plus code, and the mark is a
// single colon in front of the driver's file name. Disabling and enabling can both be repeated
// without changing the text further.
TEST_F(CodecMarks, VideoDriverGetsOneMarkAndLosesIt) {
  testutil::PutRegText(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll");
  PutDisablingMark(catalogue::kVideoList, "XVID");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), ":xvid.dll");
  PutDisablingMark(catalogue::kVideoList, "XVID");  // a second Disable adds no second mark
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), ":xvid.dll");
  RemoveDisablingMark(catalogue::kVideoList, "XVID");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");
  RemoveDisablingMark(catalogue::kVideoList, "XVID");  // nothing to remove
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");

  // Only one mark is removed; a full path is kept as it is.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3", "::/usr/lib/div3.so");
  // Exactly one of the two colons goes, so a text that had a colon of its own before it was marked
  // gets that text back.
  RemoveDisablingMark(catalogue::kVideoList, "DIV3");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3"), ":/usr/lib/div3.so");
  // Written back as a text value with its terminator.
  const std::optional<testutil::RegData> v = testutil::GetRegValue(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_SZ);
  // The text has 17 characters; the length 18 takes in the literal's terminating zero, which the
  // stored value must have too.
  EXPECT_EQ(v->bytes, std::string(":/usr/lib/div3.so", 18));
}

TEST_F(CodecMarks, MissingVideoDriverValueIsNotCreated) {
  // Without the Drivers32 key nothing is created.
  PutDisablingMark(catalogue::kVideoList, "XVID");
  HKEY k = nullptr;
  // Opening a key does not create it, so a failure here proves that PutDisablingMark left no empty
  // key behind.
  EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_READ, &k), ERROR_SUCCESS);
  // Nor is a value that is missing.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll");
  // Now the key exists but holds only vidc.XVID, which separates the case of a missing value from
  // that of a missing key.
  PutDisablingMark(catalogue::kVideoList, "MJPG");
  EXPECT_FALSE(testutil::GetRegValue(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.MJPG"));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");
}

// A filter is marked in two places: the CLSID value of its instance key and the default value of
// its class key, which the empty name stands for. FriendlyName holds the same text as the class
// name but must stay unmarked.
TEST_F(CodecMarks, FilterMarksInstanceAndClassName) {
  testutil::PutRegText(HKEY_CLASSES_ROOT, kInstance, "CLSID", kId);
  testutil::PutRegText(HKEY_CLASSES_ROOT, kInstance, "FriendlyName", "Some decoder");
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", "Some decoder");
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), std::string(":") + kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "FriendlyName"), "Some decoder");
  // The check for an existing mark has to work in both places, otherwise one of them would end up
  // with two colons.
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), std::string(":") + kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  RemoveDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some decoder");
}

// The two places are handled independently: a missing instance key neither stops the class name
// from being marked nor gets created on the way.
TEST_F(CodecMarks, FilterWithoutInstanceKeyStillMarksItsClass) {
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", "Some decoder");
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, kInstance.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RemoveDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some decoder");
}

TEST_F(CodecMarks, MediaObjectMarksItsClassNameOnly) {
  // The instance key is present on purpose: the filter list would mark its CLSID value, the media
  // object list must not.
  testutil::PutRegText(HKEY_CLASSES_ROOT, kInstance, "CLSID", kId);
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", "Some effect");
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some effect");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), kId);
  RemoveDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some effect");
}

TEST_F(CodecMarks, AudioListAndValuesTooLongOrNotTextAreLeftAlone) {
  // The value has just the name that the video list would build from this code, so a mark would
  // appear here if audio entries were treated like video drivers.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.0x0055", "mp3.dll");
  PutDisablingMark(catalogue::kAudioList, "0x0055");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.0x0055"), "mp3.dll");

  // A registered name of 198 bytes still fits behind the mark; one of 199
  // does not fit the read buffer and stays as it is.
  const std::string fits(198, 'n'), tooLong(199, 'n');
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", fits);
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":" + fits);
  // The marked text is 1 + 198 characters plus the terminator, so removal has to accept one byte
  // more than marking does; otherwise a name could be disabled but never enabled again.
  RemoveDisablingMark(catalogue::kDmoList, kId);  // 200 bytes with the terminator
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), fits);
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", tooLong);
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), tooLong);
  // One colon, 199 characters and the terminator make 201 bytes, one more than removal accepts, so
  // the colon stays.
  testutil::PutRegText(HKEY_CLASSES_ROOT, kClass, "", ":" + tooLong);  // 201 bytes
  RemoveDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":" + tooLong);

  // A value that is not a text is not touched.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll", REG_BINARY);
  PutDisablingMark(catalogue::kVideoList, "XVID");
  const std::optional<testutil::RegData> v = testutil::GetRegValue(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_BINARY);
  // Eight characters and the terminator, unchanged.
  EXPECT_EQ(v->bytes, std::string("xvid.dll", 9));
}

}  // namespace
