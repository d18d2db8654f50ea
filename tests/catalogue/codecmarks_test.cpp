// The disabling marks of the codecs page in the registry store.
#include "catalogue/codecmarks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/scopedenv.h"
#include "support/testutil.h"

namespace {

using namespace platform;
using catalogue::PutDisablingMark;
using catalogue::RemoveDisablingMark;

constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const char* kId = "{1D2E3F40-0000-4A4B-8C8D-000000000001}";
const std::string kInstance = std::string("CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\") + kId;
const std::string kClass = std::string("CLSID\\") + kId;

void Put(HKEY root, const std::string& key, const char* name, const std::string& text, DWORD type = REG_SZ) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

struct Value {
  DWORD type = REG_NONE;
  std::string bytes;  // with the terminator
};

std::optional<Value> Get(HKEY root, const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
  std::vector<BYTE> data(1024);
  DWORD type = 0, size = static_cast<DWORD>(data.size());
  const LONG rc = RegQueryValueEx(k, name, nullptr, &type, data.data(), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return Value{type, std::string(reinterpret_cast<const char*>(data.data()), size)};
}

std::string Text(HKEY root, const std::string& key, const char* name) {
  const std::optional<Value> v = Get(root, key, name);
  if (!v) return "<missing>";
  std::string text = v->bytes;
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

class CodecMarks : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
  testutil::ScopedEnv env_{"WINREG_DIR", dir_.path().string()};
};

TEST_F(CodecMarks, VideoDriverGetsOneMarkAndLosesIt) {
  Put(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll");
  PutDisablingMark(catalogue::kVideoList, "XVID");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), ":xvid.dll");
  PutDisablingMark(catalogue::kVideoList, "XVID");  // a second Disable adds no second mark
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), ":xvid.dll");
  RemoveDisablingMark(catalogue::kVideoList, "XVID");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");
  RemoveDisablingMark(catalogue::kVideoList, "XVID");  // nothing to remove
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");

  // Only one mark is removed; a full path is kept as it is.
  Put(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3", "::/usr/lib/div3.so");
  RemoveDisablingMark(catalogue::kVideoList, "DIV3");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3"), ":/usr/lib/div3.so");
  // Written back as a text value with its terminator.
  const std::optional<Value> v = Get(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIV3");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_SZ);
  EXPECT_EQ(v->bytes, std::string(":/usr/lib/div3.so", 18));
}

TEST_F(CodecMarks, MissingVideoDriverValueIsNotCreated) {
  // Without the Drivers32 key nothing is created.
  PutDisablingMark(catalogue::kVideoList, "XVID");
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_READ, &k), ERROR_SUCCESS);
  // Nor is a value that is missing.
  Put(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll");
  PutDisablingMark(catalogue::kVideoList, "MJPG");
  EXPECT_FALSE(Get(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.MJPG"));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), "xvid.dll");
}

TEST_F(CodecMarks, FilterMarksInstanceAndClassName) {
  Put(HKEY_CLASSES_ROOT, kInstance, "CLSID", kId);
  Put(HKEY_CLASSES_ROOT, kInstance, "FriendlyName", "Some decoder");
  Put(HKEY_CLASSES_ROOT, kClass, "", "Some decoder");
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), std::string(":") + kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "FriendlyName"), "Some decoder");
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), std::string(":") + kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  RemoveDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some decoder");
}

TEST_F(CodecMarks, FilterWithoutInstanceKeyStillMarksItsClass) {
  Put(HKEY_CLASSES_ROOT, kClass, "", "Some decoder");
  PutDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some decoder");
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, kInstance.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  RemoveDisablingMark(catalogue::kFilterList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some decoder");
}

TEST_F(CodecMarks, MediaObjectMarksItsClassNameOnly) {
  Put(HKEY_CLASSES_ROOT, kInstance, "CLSID", kId);
  Put(HKEY_CLASSES_ROOT, kClass, "", "Some effect");
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":Some effect");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kInstance, "CLSID"), kId);
  RemoveDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), "Some effect");
}

TEST_F(CodecMarks, AudioListAndValuesTooLongOrNotTextAreLeftAlone) {
  Put(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.0x0055", "mp3.dll");
  PutDisablingMark(catalogue::kAudioList, "0x0055");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.0x0055"), "mp3.dll");

  // A registered name of 198 bytes still fits behind the mark; one of 199
  // does not fit the read buffer and stays as it is.
  const std::string fits(198, 'n'), tooLong(199, 'n');
  Put(HKEY_CLASSES_ROOT, kClass, "", fits);
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":" + fits);
  RemoveDisablingMark(catalogue::kDmoList, kId);  // 200 bytes with the terminator
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), fits);
  Put(HKEY_CLASSES_ROOT, kClass, "", tooLong);
  PutDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), tooLong);
  Put(HKEY_CLASSES_ROOT, kClass, "", ":" + tooLong);  // 201 bytes
  RemoveDisablingMark(catalogue::kDmoList, kId);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kClass, ""), ":" + tooLong);

  // A value that is not a text is not touched.
  Put(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll", REG_BINARY);
  PutDisablingMark(catalogue::kVideoList, "XVID");
  const std::optional<Value> v = Get(HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_BINARY);
  EXPECT_EQ(v->bytes, std::string("xvid.dll", 9));
}

}  // namespace
