// The installed codec survey: its four lists over a made-up installation
// (counts, orders, identifiers, the registry values it completes them from),
// the ACM driver cache matching, the run-once and DMO option rules, the
// failures, and the lists of this machine with the disabling marks end to end.
#include "catalogue/survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/store/clsid.h"
#include "platform/media/codecreg.h"
#include "platform/win32/files.h"
#include "platform/media/installed.h"
#include "platform/media/mediahost.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/system/textfield.h"
#include "support/inventory.h"
#include "support/recording.h"
#include "support/samples.h"
#include "support/scopedenv.h"
#include "support/testutil.h"
#include "support/registry.h"

using namespace catalogue;
using platform::HKEY;

namespace {

// Drivers32 and the driver cache are used under HKEY_LOCAL_MACHINE, the filter instances under
// HKEY_CLASSES_ROOT. None of the three ends in a backslash, so callers add it before a subkey.
constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const char* kCache = "SOFTWARE\\Microsoft\\AudioCompressionManager\\DriverCache";
constexpr const char* kInstances = "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";

// The identifier depends on the element name alone, so a test can address an element's registry
// keys before the registration has written them.
std::string Clsid(const char* element) { return platform::StringFromCLSID(platform::ElementClassId(element)); }

std::vector<uint8_t> Dword(uint32_t v) {
  std::vector<uint8_t> b;
  testutil::PutU32(b, v);
  return b;
}

// A list as its entries' identifiers.
std::vector<std::string> Ids(const std::vector<CodecInfo>& list) {
  std::vector<std::string> ids;
  for (const CodecInfo& c : list) ids.emplace_back(platform::GetText(c.id));
  return ids;
}

// Returns the first match, as a pointer into the list itself. It holds only until that list is
// rebuilt, so look an entry up again after another survey.
const CodecInfo* Find(const std::vector<CodecInfo>& list, const std::string& id) {
  for (const CodecInfo& c : list)
    if (platform::GetText(c.id) == id) return &c;
  return nullptr;
}

const CodecInfo* FindName(const std::vector<CodecInfo>& list, const std::string& name) {
  for (const CodecInfo& c : list)
    if (platform::GetText(c.name) == name) return &c;
  return nullptr;
}

// The call returns the length without the terminating zero, and the string is built from exactly
// that many characters. In these fixtures WINSYSDIR points below the temporary directory, so
// expected paths must be built through here and not written out.
std::string SystemDirectory() {
  char dir[platform::MAX_PATH];
  const platform::DWORD n = platform::GetSystemDirectoryA(dir, platform::MAX_PATH);
  return std::string(dir, n);
}

// Value initialization leaves name, file, version and company empty and the disabled state 0, so
// whatever a test later finds there was put in by the code it ran.
CodecInfo AudioEntry(const char* id, int32_t tag) {
  CodecInfo c{};
  platform::SetText(c.id, id);
  c.formatTag = tag;
  return c;
}

// Gives each test its own registry store and system directory below a temporary directory, and
// resets the process-wide state (survey lists, error text, option source, inventory, disabled
// elements) that would otherwise pass from one test to the next.
class Survey : public ::testing::Test {
 protected:
  Survey() : registry_("WINREG_DIR", dir_.File("winreg")), system_("WINSYSDIR", dir_.File("system")) {}
  void SetUp() override {
    testutil::LoadShippedTexts();
    // The survey runs once per process. Without this a test would get the lists of the test before
    // it.
    ForgetSurvey();
    texts::SetLastErrorText("");
  }
  // The option source may be a lambda that refers to a local of the finished test, so it must not
  // stay installed. The inventory and the set of disabled elements are process-wide as well.
  void TearDown() override {
    ForgetSurvey();
    SetDmoSearchDisabledSource(nullptr);
    platform::codecs::UseInventory(nullptr);
    platform::media::SetDisabledElements({});
  }

  // Must stay declared before the two environment settings: their initializers ask it for paths,
  // and members are built in order of declaration and destroyed in reverse.
  testutil::TempDir dir_;
  testutil::ScopedEnv registry_, system_;
};

// Plugins alpha (4.0.0) and beta (5.1.10) both decode PCM and MP3 (with one
// decoder each); beta also WMA; msadpcm decodes MS ADPCM; gone's module file
// is missing.
class MadeUpSurvey : public Survey {
 protected:
  // The base set-up must run first, as it forgets the earlier survey. Plugin returns the index
  // that Element takes and ModuleOf accepts: alpha is 0, beta 1, msadpcm 2 and gone 3. Element in
  // turn returns the index that the video and audio entries list.
  void SetUp() override {
    Survey::SetUp();
    const uint32_t alpha = fake_.Plugin("alpha", "4.0.0");
    const uint32_t beta = fake_.Plugin("beta", "5.1.10");
    const uint32_t msadpcm = fake_.Plugin("msadpcm", "1.0.0");
    const uint32_t gone = fake_.Plugin("gone", "1.0.0", true);
    const uint32_t alphaDec = fake_.Element("alphadec", "Alpha decoder", "Codec/Decoder/Audio", alpha);
    const uint32_t betaDec = fake_.Element("betadec", "Beta decoder", "Codec/Decoder/Audio", beta);
    const uint32_t adpcmDec = fake_.Element("msadpcmdec", "MS ADPCM decoder", "Codec/Decoder/Audio", msadpcm);
    const uint32_t goneDec = fake_.Element("gonedec", "Gone decoder", "Codec/Decoder/Audio", gone);
    const uint32_t divx = fake_.Element("divxdec", "DivX decoder", "Codec/Decoder/Video", alpha);
    const uint32_t xvid = fake_.Element("xviddec", "Xvid decoder", "Codec/Decoder/Video", beta);
    fake_.Element("nameless", "Nameless demuxer", "Codec/Demuxer", alpha);
    fake_.Element("moved", "Moved source", "Source/File", beta);
    fake_.Element("fx", "Echo effect", "Filter/Effect/Audio", alpha);
    // Added in reverse of the code order, so a survey that merely kept the order of insertion
    // would fail the check for DIVX, DX50, XVID.
    fake_.Video("XVID", {xvid});
    fake_.Video("DX50", {divx});
    fake_.Video("DIVX", {divx});
    fake_.Audio(0x0001, {alphaDec, betaDec}, false, "PCM");
    // Beta's decoder comes first here while alpha's comes first for PCM. The expected list still
    // has alphadec before betadec, which shows that driver order decides and not the order within
    // a tag.
    fake_.Audio(0x0055, {betaDec, alphaDec}, false, "MPEG-1 Layer 3 (MP3)");
    fake_.Audio(0x0161, {betaDec}, false, "Windows Media Audio 8");
    fake_.Audio(0x0002, {adpcmDec}, false, "Microsoft ADPCM");
    // The only decoder of this tag sits in the plugin whose module is missing, so the tag must not
    // appear in the audio list at all.
    fake_.Audio(0x0031, {goneDec}, false, "MS GSM");
    platform::codecs::UseInventory(fake_.Take());
  }

  // Built on the base fixture's directory, which exists by then because base members are
  // constructed before those of the derived class.
  testutil::FakeInstall fake_{dir_};
};

// Marks and odd values are put into the registry around the registration, then one survey is
// checked list by list. A leading ':' in a value is the mark for disabled; it must show up as
// state and never as part of a file name.
TEST_F(MadeUpSurvey, FourListsInTheirOrdersCompletedFromTheRegistry) {
  // Values that exist before the registration: a disabled codec, a codec
  // with a full path, a disabled filter.
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", ":xvid.dll");
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DX50", "/opt/codecs/dx50.so");
  // The mark goes on the CLSID value of the instance key and not on the key's name, so the entry
  // is still found under its own identifier and only reads as disabled.
  testutil::PutRegText(platform::HKEY_CLASSES_ROOT, std::string(kInstances) + "\\" + Clsid("betadec"), "CLSID", ":" + Clsid("betadec"));
  ASSERT_TRUE(platform::codecs::Registered());
  // A filter whose name is no text (the registration brings names up to date:
  // it is written after it).
  testutil::PutRegValue(platform::HKEY_CLASSES_ROOT, std::string(kInstances) + "\\" + Clsid("nameless"), "FriendlyName",
           platform::REG_DWORD, Dword(1));
  // A class whose module path is gone.
  ASSERT_EQ(platform::RegDeleteTree(platform::HKEY_CLASSES_ROOT, ("CLSID\\" + Clsid("moved") + "\\InprocServer32").c_str()),
            platform::ERROR_SUCCESS);

  // Constructing the object runs the survey. Registry changes made below this line would not reach
  // the lists.
  SystemInfo info;
  ASSERT_TRUE(surveyDone);
  const std::string& noVersion = texts::LangStrings[42];
  // If this text were empty, the company checks below could not tell a module that cannot be read
  // from an entry with no company at all.
  ASSERT_FALSE(noVersion.empty());

  // Video: code order; the driver value decides state and file.
  ASSERT_EQ(Ids(InstalledVideoCodecs), (std::vector<std::string>{"DIVX", "DX50", "XVID"}));
  const CodecInfo& divx = InstalledVideoCodecs[0];
  EXPECT_EQ(divx.disabled, 0);
  // No value was written for DIVX beforehand, so this is the one the registration made, pointing
  // at alpha's module.
  EXPECT_EQ(platform::GetText(divx.filename), fake_.ModuleOf(0));
  EXPECT_EQ(platform::GetText(divx.name), "DivX decoder");  // its decoder's, not the module's description
  EXPECT_EQ(platform::GetText(divx.version), "4.0.0");
  EXPECT_EQ(platform::GetText(divx.company), "alpha package");
  const CodecInfo& dx50 = InstalledVideoCodecs[1];
  EXPECT_EQ(platform::GetText(dx50.filename), "/opt/codecs/dx50.so");
  EXPECT_EQ(platform::GetText(dx50.name), "DivX 5 MPEG-4");  // codecs.xml
  EXPECT_EQ(platform::GetText(dx50.version), "");  // even after a codec that had one
  EXPECT_EQ(platform::GetText(dx50.company), noVersion);
  const CodecInfo& xvid = InstalledVideoCodecs[2];
  EXPECT_EQ(xvid.disabled, 1);
  // The mark is taken off and a bare name is placed in the system directory: ":xvid.dll" becomes
  // that directory plus "/xvid.dll". The value of DX50 is a full path and stays as it is. Neither
  // file exists, hence the substitute text for the company.
  EXPECT_EQ(platform::GetText(xvid.filename), SystemDirectory() + "/xvid.dll");
  EXPECT_EQ(platform::GetText(xvid.company), noVersion);

  // Audio: a driver per decoder, in driver order, tag order within a driver,
  // one PCM entry, the unopenable driver left out, suffixes and files from
  // the driver cache; each tag named by its format.
  ASSERT_EQ(Ids(InstalledAudioCodecs), (std::vector<std::string>{"0x0001", "0x0055.alphadec", "0x0055.betadec",
                                                                  "0x0161.betadec", "0x0002.msadpcmdec"}));
  const CodecInfo& pcm = InstalledAudioCodecs[0];
  EXPECT_EQ(pcm.formatTag, 1);
  EXPECT_EQ(platform::GetText(pcm.name), "PCM");
  EXPECT_EQ(platform::GetText(pcm.company), "alpha");
  // Audio entries write versions differently from video and filter entries: "4.0.0" reads "4.0 .0"
  // here, and beta's "5.1.10" reads "5.1 .10". The company is likewise the plugin's name and not
  // its package.
  EXPECT_EQ(platform::GetText(pcm.version), "4.0 .0");
  EXPECT_EQ(platform::GetText(pcm.filename), "");
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[1].filename), fake_.ModuleOf(0));
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[2].name), "MPEG-1 Layer 3 (MP3)");
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[2].version), "5.1 .10");
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[2].filename), fake_.ModuleOf(1));
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[4].filename), fake_.ModuleOf(2));
  // The marked filter betadec decodes nothing now: its tags show that.
  for (const CodecInfo& c : InstalledAudioCodecs)
    EXPECT_EQ(c.disabled, platform::GetText(c.id).ends_with(".betadec") ? 1 : 0) << c.id;

  // Filters: enumeration order; the mark shown as state; unreadable names left out.
  ASSERT_EQ(Ids(InstalledFilters), (std::vector<std::string>{Clsid("alphadec"), Clsid("betadec"), Clsid("divxdec"),
                                                              Clsid("gonedec"), Clsid("moved"), Clsid("msadpcmdec"),
                                                              Clsid("xviddec")}));
  const CodecInfo& alphaDec = InstalledFilters[0];
  EXPECT_EQ(platform::GetText(alphaDec.name), "Alpha decoder");  // not the module's description
  EXPECT_EQ(platform::GetText(alphaDec.filename), fake_.ModuleOf(0));
  EXPECT_EQ(platform::GetText(alphaDec.version), "4.0.0");
  EXPECT_EQ(platform::GetText(alphaDec.company), "alpha package");
  EXPECT_EQ(InstalledFilters[1].disabled, 1);
  EXPECT_EQ(InstalledFilters[0].disabled, 0);
  // With no module path there is no file to ask, so company and version stay empty. This differs
  // from the entry checked next, which has a path whose file is missing and gets the substitute
  // text.
  const CodecInfo& moved = InstalledFilters[4];
  EXPECT_EQ(platform::GetText(moved.filename), "");
  EXPECT_EQ(platform::GetText(moved.version), "");
  EXPECT_EQ(platform::GetText(moved.company), "");
  const CodecInfo& gone = InstalledFilters[3];
  EXPECT_EQ(platform::GetText(gone.company), noVersion);  // its module file is missing

  // Media objects.
  ASSERT_EQ(Ids(InstalledDmos), std::vector<std::string>{Clsid("fx")});
  EXPECT_EQ(platform::GetText(InstalledDmos[0].name), "Echo effect");
  EXPECT_EQ(platform::GetText(InstalledDmos[0].filename), fake_.ModuleOf(0));
  EXPECT_EQ(InstalledDmos[0].disabled, 0);
  EXPECT_STREQ(texts::LastErrorText, "");

  // Counts and fetches.
  EXPECT_EQ(info.VideoCodecCount(), 3);
  EXPECT_EQ(info.AudioCodecCount(), 5);
  EXPECT_EQ(info.FilterCount(), 7);
  EXPECT_EQ(info.DmoCount(), 1);
  // Indexes start at 0 and success returns 0, with the entry placed in CurrentCodecInfo. With
  // seven filters the valid range is 0 to 6, so 7 is the first index refused.
  ASSERT_EQ(info.GetAudioCodec(3), 0);
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.id), "0x0161.betadec");
  EXPECT_EQ(info.GetFilter(7), -1);
  EXPECT_EQ(info.GetDmo(-1), -1);
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.id), "0x0161.betadec");  // untouched
  ASSERT_EQ(info.GetVideoCodec(2), 0);
  EXPECT_EQ(CurrentCodecInfo.disabled, 1);
}

// A mark takes a decoder away from everything it serves; the page shows all
// of that as disabled, and nothing else.
TEST_F(Survey, EveryEntryAMarkTakesTheDecoderFromShowsDisabled) {
  testutil::FakeInstall fake(dir_);
  const uint32_t alpha = fake.Plugin("alpha", "1.0.0");
  // This one decoder serves XVID, FMP4 and MP4V, so a mark on any single code has to reach the
  // others through the decoder they share.
  const uint32_t mpeg4 = fake.Element("mpeg4dec", "MPEG-4 decoder", "Codec/Decoder/Video", alpha);
  const uint32_t other = fake.Element("otherdec", "Other MPEG-4 decoder", "Codec/Decoder/Video", alpha);
  const uint32_t divx = fake.Element("divxdec", "DivX decoder", "Codec/Decoder/Video", alpha);
  const uint32_t mp3 = fake.Element("mp3dec", "MP3 decoder", "Codec/Decoder/Audio", alpha);
  fake.Element("fx", "Echo effect", "Filter/Effect/Audio", alpha);
  fake.Video("XVID", {mpeg4});
  fake.Video("FMP4", {mpeg4});
  fake.Video("MP4V", {mpeg4, other});  // a second decoder serves it still
  fake.Video("DX50", {divx});
  fake.Audio(0x0055, {mp3}, false, "MPEG-1 Layer 3 (MP3)");
  platform::codecs::UseInventory(fake.Take());
  ASSERT_TRUE(platform::codecs::Registered());
  // Written after the registration, as a user's change would be. The mark stands on one code only,
  // yet it disables the decoder behind it.
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", ":" + fake.ModuleOf(alpha));
  // A second place for the mark: the class's default value, its name, where the other tests mark
  // the CLSID value of the instance key. The survey must honour both.
  testutil::PutRegText(platform::HKEY_CLASSES_ROOT, "CLSID\\" + Clsid("mp3dec"), "", ":MP3 decoder");
  testutil::PutRegText(platform::HKEY_CLASSES_ROOT, "CLSID\\" + Clsid("fx"), "", ":Echo effect");

  SystemInfo info;
  ASSERT_EQ(Ids(InstalledVideoCodecs), (std::vector<std::string>{"DX50", "FMP4", "MP4V", "XVID"}));
  std::vector<int> video;
  for (const CodecInfo& c : InstalledVideoCodecs) video.push_back(c.disabled);
  // In the order DX50, FMP4, MP4V, XVID. XVID carries the mark itself and FMP4 has lost its only
  // decoder, so both are 1. MP4V still has the other decoder and DX50 never used the marked one,
  // so both are 0.
  EXPECT_EQ(video, (std::vector<int>{0, 1, 0, 1}));
  ASSERT_EQ(InstalledAudioCodecs.size(), 1u);
  EXPECT_EQ(InstalledAudioCodecs[0].disabled, 1);
  EXPECT_EQ(Find(InstalledFilters, Clsid("mpeg4dec"))->disabled, 1);
  EXPECT_EQ(Find(InstalledFilters, Clsid("mp3dec"))->disabled, 1);  // its class name carries the mark
  EXPECT_EQ(Find(InstalledFilters, Clsid("otherdec"))->disabled, 0);
  EXPECT_EQ(Find(InstalledFilters, Clsid("divxdec"))->disabled, 0);
  ASSERT_EQ(InstalledDmos.size(), 1u);
  EXPECT_EQ(InstalledDmos[0].disabled, 1);
}

TEST_F(MadeUpSurvey, RunsOnceAndTheDmoOptionCountsOnlyAtTheFirstRun) {
  bool dmoSearchOff = true;
  // The lambda refers to the local flag, so changing the flag later changes what the source would
  // answer. That lets the test show that a second SystemInfo does not act on it.
  SetDmoSearchDisabledSource([&] { return dmoSearchOff; });
  {
    SystemInfo first;
    EXPECT_EQ(first.DmoCount(), 0);
    EXPECT_EQ(first.VideoCodecCount(), 3);
  }
  // Neither the option nor a mark written since changes the lists of this run.
  dmoSearchOff = false;
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.DIVX", ":" + fake_.ModuleOf(0));
  SystemInfo again;
  EXPECT_EQ(again.DmoCount(), 0);
  EXPECT_EQ(InstalledVideoCodecs[0].disabled, 0);

  // Only now are the registry and the option read again. Both changes made above then appear
  // together: the media object is listed and DIVX, first in code order, is disabled.
  ForgetSurvey();
  SystemInfo next;  // a new run
  EXPECT_EQ(next.DmoCount(), 1);
  EXPECT_EQ(InstalledVideoCodecs[0].disabled, 1);
}

TEST_F(Survey, DriverCacheMatchingByTagInSubkeyOrder) {
  // Stores one cache subkey: the tags packed as pairs of 32-bit numbers with the tag first, and
  // the count as a separate value, so that a test can make the count disagree with the pairs.
  const auto cache = [&](const std::string& alias, std::vector<uint32_t> tags, uint32_t count) {
    std::vector<uint8_t> pairs;
    for (uint32_t t : tags) {
      testutil::PutU32(pairs, t);
      testutil::PutU32(pairs, 18);
    }
    testutil::PutRegValue(platform::HKEY_LOCAL_MACHINE, std::string(kCache) + "\\" + alias, "cFormatTags", platform::REG_DWORD,
             Dword(count));
    testutil::PutRegValue(platform::HKEY_LOCAL_MACHINE, std::string(kCache) + "\\" + alias, "aFormatTagCache", platform::REG_BINARY,
             pairs);
  };
  // Fills the global list by hand, without a survey, because the matching works on that list
  // directly. It is called before each run since matching changes identifiers and files in place.
  // Two entries share tag 0x55 so that two drivers can each claim one.
  const auto entries = [] {
    InstalledAudioCodecs = {AudioEntry("0x0001", 1), AudioEntry("0x0055", 0x55), AudioEntry("0x0055", 0x55),
                            AudioEntry("0x0002", 2), AudioEntry("0x0161", 0x161), AudioEntry("0x0031", 0x31)};
  };

  // Without the cache key the entries keep their plain identifiers.
  entries();
  MatchAcmDriverCache();
  EXPECT_EQ(Ids(InstalledAudioCodecs), (std::vector<std::string>{"0x0001", "0x0055", "0x0055", "0x0002", "0x0161", "0x0031"}));

  cache("msacm.l3codec", {1, 0x55}, 2);
  cache("msacm.lame", {0x55}, 1);
  cache("msacm.msadpcm", {1, 2}, 2);
  // The count says 40 but a single pair is stored. The reader must stop at the end of the data and
  // still match 0x161.
  cache("msacm.wide", {0x161}, 40);  // a count beyond the pairs stored
  std::vector<uint32_t> many;
  // The loop gives 25 tags, 0x1000 to 0x1018, none of which is in the list. If the 26th were read,
  // the entry for 0x0031 would come out as "0x0031.many".
  for (uint32_t t = 0x1000; t < 0x1000 + 25; ++t) many.push_back(t);
  many.push_back(0x31);  // the 26th pair: past what is read
  cache("msacm.many", many, 26);
  cache("nodot", {0x31}, 1);
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "msacm.l3codec", "l3codecp.acm");
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "msacm.lame", "/opt/acm/lame.acm");
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "nodot", "nodot.acm");

  entries();
  MatchAcmDriverCache();
  // Subkeys in the store's order: L3CODEC, LAME, MANY, MSADPCM, WIDE, NODOT.
  EXPECT_EQ(Ids(InstalledAudioCodecs), (std::vector<std::string>{"0x0001", "0x0055.l3codec", "0x0055.lame",
                                                                  "0x0002.msadpcm", "0x0161.wide", "0x0031"}));
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[1].filename), SystemDirectory() + "/l3codecp.acm");
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[2].filename), "/opt/acm/lame.acm");
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[3].filename), "");  // no Drivers32 value
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[0].filename), "");  // PCM is never matched
  // An alias without a '.' completes the file but adds no suffix.
  EXPECT_EQ(platform::GetText(InstalledAudioCodecs[5].filename), SystemDirectory() + "/nodot.acm");
  InstalledAudioCodecs.clear();
}

TEST_F(Survey, UnavailableFrameworkGivesEmptyListsAndItsText) {
  // A helper that is already running would go on answering, so it is stopped before the variable
  // points to a file that does not exist.
  platform::media::StopHelper();
  {
    testutil::ScopedEnv helper("KELVIDOR_MEDIA_HELPER", dir_.File("no-helper"));
    // Drops any made-up inventory, so that the survey has to ask the helper and meets the failure.
    platform::codecs::UseInventory(nullptr);
    SystemInfo info;
    EXPECT_EQ(info.VideoCodecCount(), 0);
    EXPECT_EQ(info.AudioCodecCount(), 0);
    EXPECT_EQ(info.FilterCount(), 0);
    EXPECT_EQ(info.DmoCount(), 0);
    EXPECT_STREQ(texts::LastErrorText, "The media framework helper cannot be started.");
  }
  // Runs after the scope has ended, so the next start of the helper no longer sees the path that
  // does not exist.
  platform::media::StopHelper();

  // An empty filter category: its status's text.
  ForgetSurvey();
  testutil::FakeInstall empty(dir_);
  platform::codecs::UseInventory(empty.Take());
  // The text of the failure above is still set. Clearing it makes sure that the text checked below
  // comes from this survey.
  texts::SetLastErrorText("");
  // With the media object search switched off, the text checked below is the one the filter list
  // leaves.
  SetDmoSearchDisabledSource([] { return true; });
  SystemInfo info;
  EXPECT_EQ(info.FilterCount(), 0);
  EXPECT_STREQ(texts::LastErrorText, "The enumeration has no entries.");
}

TEST_F(Survey, ReadVersionInfoOfTheWorkingRecord) {
  CurrentCodecInfo = CodecInfo{};
  // The working record has no file name at this point, and that is reported as a failure.
  EXPECT_EQ(ReadVersionInfo(), -1);
  platform::SetText(CurrentCodecInfo.id, "0x0055.x");
  platform::SetText(CurrentCodecInfo.name, "Kept");
  platform::SetText(CurrentCodecInfo.filename, platform::ExecutableFolder() + "/kelvidor-media-helper");
  ASSERT_EQ(ReadVersionInfo(), 0);
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.name), "Kept");  // only video codecs take the description
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.version), "1.0.0");
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.company), "No company info");
  // The identifier alone decides whether the name is replaced. With "0x0055.x" the record counts
  // as audio and keeps its name; with a four-character code it counts as video and takes the
  // module's description.
  platform::SetText(CurrentCodecInfo.id, "ABCD");
  ASSERT_EQ(ReadVersionInfo(), 0);
  EXPECT_EQ(platform::GetText(CurrentCodecInfo.name), "Kelvidor media framework helper");
}

// This machine: the decoders its packages install, and marks end to end.
class InstalledSurvey : public Survey {
 protected:
  // Returns the record that the host received last. The result code is checked with EXPECT because
  // ASSERT can only be used in functions that return void.
  const analysis::MediaInfo& Analyze(const std::string& file) {
    EXPECT_EQ(analysis::AnalyzeFile(file, 0, &host_), 0) << texts::LastErrorText;
    return *host_.records.back();
  }
  testutil::RecordingHost host_;
  testutil::MessageRecorder messages_;
};

TEST_F(InstalledSurvey, ListsHoldTheInstalledDecodersWithModulesVersionsAndCompanies) {
  SystemInfo info;
  // The plugin pointer found below points into this inventory, so the catalogue has to be held as
  // long as the pointer is used.
  const auto cat = platform::codecs::Installed();
  ASSERT_TRUE(cat);
  const platform::media::PluginDesc* libav = nullptr;
  for (const auto& p : cat->inventory->plugins)
    if (p.name == "libav") libav = &p;
  ASSERT_NE(libav, nullptr);

  const CodecInfo* xvid = Find(InstalledVideoCodecs, "XVID");
  ASSERT_NE(xvid, nullptr);
  EXPECT_EQ(xvid->disabled, 0);
  EXPECT_EQ(platform::GetText(xvid->filename), libav->filename);
  EXPECT_EQ(platform::GetText(xvid->version), libav->version);
  EXPECT_EQ(platform::GetText(xvid->company), libav->package);
  EXPECT_EQ(platform::GetText(xvid->name), "libav MPEG-4 part 2 decoder");  // the decoder's long-name
  EXPECT_NE(Find(InstalledVideoCodecs, "DX50"), nullptr);
  EXPECT_NE(Find(InstalledVideoCodecs, "FMP4"), nullptr);  // a code only codecs.xml names

  EXPECT_EQ(std::count_if(InstalledAudioCodecs.begin(), InstalledAudioCodecs.end(),
                          [](const CodecInfo& c) { return c.formatTag == 1; }),
            1);
  const CodecInfo* vorbis = Find(InstalledAudioCodecs, "0x674F.vorbisdec");
  ASSERT_NE(vorbis, nullptr);
  EXPECT_EQ(platform::GetText(vorbis->name), "Vorbis");  // the format's name
  // Only the part after the last '/' is compared, since the plugin directory differs between
  // systems.
  EXPECT_EQ(platform::GetText(vorbis->filename).substr(platform::GetText(vorbis->filename).rfind('/') + 1),
            "libgstvorbis.so");
  const CodecInfo* mp3 = Find(InstalledAudioCodecs, "0x0055.avdec_mp3");
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(platform::GetText(mp3->name), "MPEG-1 Layer 3 (MP3)");
  EXPECT_EQ(platform::GetText(mp3->company), "libav");
  EXPECT_EQ(platform::GetText(mp3->filename), libav->filename);
  EXPECT_EQ(Find(InstalledAudioCodecs, "0x704F.opus"), nullptr);  // no RIFF demuxer feeds Opus

  for (const char* name : {"libav MPEG-4 part 2 decoder", "Vorbis audio decoder", "Avi demuxer"}) {
    const CodecInfo* f = FindName(InstalledFilters, name);
    ASSERT_NE(f, nullptr) << name;
    // A class identifier in text form has 32 hexadecimal digits, 4 hyphens and 2 braces, 38
    // characters together.
    EXPECT_EQ(platform::GetText(f->id).size(), 38u);
    EXPECT_FALSE(platform::GetText(f->version).empty()) << name;
    EXPECT_FALSE(platform::GetText(f->company).empty()) << name;
    EXPECT_EQ(platform::GetText(f->filename).front(), '/') << name;
  }
  // A loose lower bound, because the exact number depends on the packages installed.
  ASSERT_GT(InstalledDmos.size(), 10u);
  for (const CodecInfo& d : InstalledDmos) EXPECT_FALSE(platform::GetText(d.filename).empty()) << d.name;
  EXPECT_NE(FindName(InstalledDmos, "Audio converter"), nullptr);
}

// Takes the mark through its whole course: decodable before, not decodable while marked, shown as
// disabled in the survey, and decodable again once the old values are back.
TEST_F(InstalledSurvey, MarkTakesTheDecoderAwayFromTheNextAnalysisAndShowsInTheNextSurvey) {
  const std::string avi = samples::Make(samples::kAvi);
  const std::string ogg = samples::Make(samples::kOgg);
  if (avi.empty() || ogg.empty()) GTEST_SKIP() << "ffmpeg cannot make the samples";
  analysis::FastAnalyze = false;
  analysis::SilentMode = true;
  // Both files must be decodable before anything is marked. Otherwise the later result of not
  // decodable would prove nothing.
  ASSERT_EQ(Analyze(avi).videoSupported, analysis::kDecodable);
  ASSERT_EQ(Analyze(ogg).audio[0].supported, analysis::kDecodable);

  // The page's marks: the video code's driver value, the Vorbis decoders' filter entries.
  ASSERT_TRUE(platform::codecs::Registered());
  // The value exists only once the registration has run. It is kept unmarked for two uses: the
  // file name expected from the survey and the restoring at the end.
  const std::optional<std::string> driver = testutil::GetRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID");
  ASSERT_TRUE(driver);
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", ":" + *driver);
  const auto cat = platform::codecs::Installed();
  ASSERT_TRUE(cat);
  std::vector<std::string> vorbisDecoders;
  for (const auto& c : cat->inventory->audioTags)
    if (c.code == 0x674F)
      for (uint32_t e : c.elements) vorbisDecoders.push_back(cat->inventory->elements[e].name);
  ASSERT_FALSE(vorbisDecoders.empty());
  for (const std::string& d : vorbisDecoders) {
    const std::string id = Clsid(d.c_str());
    testutil::PutRegText(platform::HKEY_CLASSES_ROOT, std::string(kInstances) + "\\" + id, "CLSID", ":" + id);
  }

  const analysis::MediaInfo& markedAvi = Analyze(avi);
  EXPECT_EQ(markedAvi.videoSupported, analysis::kNotDecodable);
  // Read before the next analysis adds a record. It shows that a mark on the video decoder leaves
  // the sound of the same file alone.
  EXPECT_EQ(markedAvi.audio[0].supported, analysis::kDecodable);  // MP3 is untouched
  EXPECT_EQ(Analyze(ogg).audio[0].supported, analysis::kNotDecodable);
  {
    SystemInfo info;
    const CodecInfo* xvid = Find(InstalledVideoCodecs, "XVID");
    ASSERT_NE(xvid, nullptr);
    EXPECT_EQ(xvid->disabled, 1);
    // The file name comes back without the ':', equal to the value read before the mark was
    // written.
    EXPECT_EQ(platform::GetText(xvid->filename), driver);
    // The codes that lost the same decoder show it too; others do not.
    for (const char* code : {"DX50", "FMP4", "MP4V"}) {
      // No value of these three codes was marked. They are disabled only because the decoder they
      // depend on is gone, while H264 below uses another one and stays enabled.
      const CodecInfo* c = Find(InstalledVideoCodecs, code);
      ASSERT_NE(c, nullptr) << code;
      EXPECT_EQ(c->disabled, 1) << code;
    }
    const CodecInfo* h264 = Find(InstalledVideoCodecs, "H264");
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(h264->disabled, 0);
    const CodecInfo* vorbis = FindName(InstalledFilters, "Vorbis audio decoder");
    ASSERT_NE(vorbis, nullptr);
    EXPECT_EQ(vorbis->disabled, 1);
  }

  // Enabled again: decodable in the next analysis.
  testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", *driver);
  for (const std::string& d : vorbisDecoders) {
    const std::string id = Clsid(d.c_str());
    testutil::PutRegText(platform::HKEY_CLASSES_ROOT, std::string(kInstances) + "\\" + id, "CLSID", id);
  }
  EXPECT_EQ(Analyze(avi).videoSupported, analysis::kDecodable);
  EXPECT_EQ(Analyze(ogg).audio[0].supported, analysis::kDecodable);
}

}  // namespace
