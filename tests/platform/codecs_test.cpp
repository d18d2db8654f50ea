// The installed-codec stand-ins: class identifiers, the catalogue of what
// GStreamer has installed, its registration in the registry store, what
// module files say about themselves, and the disabling marks.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/store/clsid.h"
#include "platform/media/codecreg.h"
#include "platform/media/decoders.h"
#include "platform/media/installed.h"
#include "platform/media/mediahost.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/media/moduleinfo.h"
#include "support/inventory.h"
#include "support/scopedenv.h"
#include "support/testutil.h"
#include "support/registry.h"

using namespace platform;

namespace {

uint32_t Code(const char* c) { return MakeFourcc(c[0], c[1], c[2], c[3]); }

// A value that is absent reads as "<missing>", which keeps it apart from one that is stored but
// empty. An empty name asks for the default value of the key.
std::string Text(HKEY root, const std::string& key, const char* name) {
  return testutil::GetRegText(root, key, name).value_or("<missing>");
}

// What a hive file is: a change replaces it.
struct FileState {
  // A file renamed into place has another inode, and one written over in place has another
  // modification time, so the pair notices both ways of changing a hive.
  ino_t ino = 0;
  long long mtime = 0;
  bool operator==(const FileState&) const = default;
};

// The time is kept in nanoseconds, since two writes in a test can fall within one second: 2 s and
// 5 ns give 2000000005. A file that cannot be examined gives the zero state, so two missing files
// compare equal.
FileState StateOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// A registry of its own for each test.
class CodecStore : public ::testing::Test {
 protected:
  CodecStore() : registry_("WINREG_DIR", dir_.File("winreg")), system_("WINSYSDIR", dir_.File("system")) {}
  // The inventory and the disabled elements are set through free functions and outlive the
  // fixture, so they are reset here, or the next test in the process would start with what this
  // one left.
  void TearDown() override {
    codecs::UseInventory(nullptr);
    media::SetDisabledElements({});
  }
  std::string Hive(HKEY root) const { return RegHiveFile(root); }

  // Declared before the environment variables because their values are paths inside it.
  // Destruction runs the other way round: the variables go first and the folder last.
  testutil::TempDir dir_;
  testutil::ScopedEnv registry_, system_;
};

TEST(ClassIds, TextFormsAndNameBasedIdentifiers) {
  // RFC 4122's example of a version 5 identifier in the DNS namespace.
  const CLSID dns{0x6BA7B810, 0x9DAD, 0x11D1, {0x80, 0xB4, 0x00, 0xC0, 0x4F, 0xD4, 0x30, 0xC8}};
  EXPECT_EQ(StringFromCLSID(NameBasedClsid(dns, "www.example.com")), "{2ED6657D-E927-568B-95E1-2665A8AEA6A2}");
  // An element's identifier never changes: registrations of earlier runs stay valid.
  EXPECT_EQ(StringFromCLSID(ElementClassId("avdec_mpeg4")), "{68AAC05C-03A2-53FC-846C-E3A551DD6369}");
  EXPECT_NE(ElementClassId("avdec_mpeg4"), ElementClassId("avdec_mpeg2video"));

  // Lower-case digits are accepted, while the text form made from the identifier is in upper case.
  const std::optional<CLSID> back = CLSIDFromString("{083863f1-70de-11d0-bd40-00a0c911ce86}");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (CLSID{0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}}));
  EXPECT_EQ(StringFromCLSID(*back), "{083863F1-70DE-11D0-BD40-00A0C911CE86}");
  // Each text breaks one rule: nothing at all, one digit short, the right length of 38 characters
  // but no braces, a plus sign for a hyphen, and a G among the hex digits.
  for (const char* bad : {"", "{083863F1-70DE-11D0-BD40-00A0C911CE8}", "083863F1-70DE-11D0-BD40-00A0C911CE86XX",
                          "{083863F1+70DE-11D0-BD40-00A0C911CE86}", "{083863G1-70DE-11D0-BD40-00A0C911CE86}"}) {
    EXPECT_FALSE(CLSIDFromString(bad)) << bad;
  }
}

// The helper's list is checked before use: cut answers and indexes that
// name no plugin or element are refused.
TEST(CodecCatalogue, DamagedInventoryAnswersAreRefused) {
  // With one plugin and one element in the lists, 0 is the only index that names anything. The
  // faults below rely on this: 1 and 7 both point past the end.
  media::InventoryAnswer inv;
  inv.plugins.push_back({"libav", "/usr/lib/libgstlibav.so", "1.22.0", "libav", "GStreamer FFMPEG", "origin", "LGPL"});
  inv.elements.push_back({"avdec_mpeg4", "libav MPEG-4 part 2 decoder", "Codec/Decoder/Video", 0, 256});
  inv.videoCodes.push_back({Code("XVID"), false, {0}, {}});
  inv.audioTags.push_back({0x0055, false, {0}, "MPEG-1 Layer 3 (MP3)"});
  media::Writer w;
  media::Encode(w, inv);
  const std::vector<uint8_t> good = w.bytes();
  media::InventoryAnswer back;
  media::Reader r(good);
  ASSERT_TRUE(media::Decode(r, &back));
  EXPECT_EQ(back.elements[0].longName, "libav MPEG-4 part 2 decoder");
  EXPECT_EQ(back.videoCodes[0].code, Code("XVID"));
  // The cuts leave out the last byte, the second half, and everything but two bytes. A short
  // answer has to fail as a whole, not yield the part that could be read.
  for (std::size_t cut : {good.size() - 1, good.size() / 2, std::size_t{2}}) {
    media::Reader shortReader(good.data(), cut);
    EXPECT_FALSE(media::Decode(shortReader, &back)) << cut;
  }
  // These answers are encoded in full, so the reader does not run out of bytes and only the check
  // of the indexes can refuse them.
  for (int fault = 0; fault < 2; ++fault) {
    media::InventoryAnswer bad = inv;
    if (fault == 0) bad.elements[0].plugin = 1;
    else bad.audioTags[0].elements = {7};
    media::Writer bw;
    media::Encode(bw, bad);
    media::Reader br(bw.bytes());
    EXPECT_FALSE(media::Decode(br, &back)) << fault;
  }
}

TEST(CodecCatalogue, KlassDecidesFilterOrMediaObject) {
  // The two answers exclude each other, and some classes get neither. A parser that is also a
  // converter counts as a filter, an encoder as a media object and a muxer as nothing. The
  // trailing blank in one decoder class must not change its answer.
  struct Case {
    const char* klass;
    bool filter, dmo;
  } cases[] = {
      {"Codec/Decoder/Video", true, false},       {"Codec/Demuxer", true, false},
      {"Codec/Parser/Converter/Video", true, false}, {"Source/File", true, false},
      {"Sink/Audio", true, false},                {"Codec/Decoder/Audio ", true, false},
      {"Filter/Effect/Video", false, true},       {"Filter/Converter/Audio", false, true},
      {"Codec/Encoder/Video", false, true},       {"Codec/Muxer", false, false},
      {"Generic", false, false},                  {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codecs::IsPlaybackElement(c.klass), c.filter) << c.klass;
    EXPECT_EQ(codecs::IsTransformElement(c.klass), c.dmo) << c.klass;
  }
  // The first part fills the top byte, the second the next byte and the third the low 16 bits: 22
  // is 0x16, so 1.22.0 gives 0x01160000. Missing parts count as 0. Parts too large stop at the
  // maximum instead of wrapping: 300 becomes 0xFF and 70000 becomes 0xFFFF.
  EXPECT_EQ(codecs::PackAcmVersion("1.22.0"), 0x01160000u);
  EXPECT_EQ(codecs::PackAcmVersion("4.0.0"), 0x04000000u);
  EXPECT_EQ(codecs::PackAcmVersion("5.1.10"), 0x0501000Au);
  EXPECT_EQ(codecs::PackAcmVersion("1.2"), 0x01020000u);
  EXPECT_EQ(codecs::PackAcmVersion(""), 0u);
  EXPECT_EQ(codecs::PackAcmVersion("300.1.70000"), 0xFF01FFFFu);  // each part within its bits
}

TEST_F(CodecStore, BatchWritesTheHiveOnceAndNotAtAllWhenNothingChanges) {
  // The data are raw bytes as the registry holds them: texts carry their closing zero, and the
  // number 7 is four bytes with the lowest first. The entry with the empty name is the default
  // value of its key.
  const std::vector<RegBatchValue> batch = {
      {"Software\\Test\\A", "one", REG_SZ, {'1', 0}},
      {"Software\\Test\\A", "", REG_SZ, {'d', 0}},
      {"Software\\Test\\B\\C", "n", REG_DWORD, {7, 0, 0, 0}},
  };
  // Starts at a count this batch of three cannot give, so the check below also shows that the call
  // fills it in.
  DWORD written = 99;
  ASSERT_EQ(RegSetValueBatch(HKEY_LOCAL_MACHINE, batch, true, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "Software\\Test\\A", "one"), "1");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "Software\\Test\\A", ""), "d");
  const FileState before = StateOf(Hive(HKEY_LOCAL_MACHINE));
  ASSERT_EQ(RegSetValueBatch(HKEY_LOCAL_MACHINE, batch, true, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 0u);
  // A count of 0 alone would still allow the same content to be written again. The unchanged inode
  // and time show that the file was left alone.
  EXPECT_EQ(StateOf(Hive(HKEY_LOCAL_MACHINE)), before);

  // Kept values stay whatever they hold; without keeping, changed ones are stored.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, "Software\\Test\\A", "one", ":1");
  ASSERT_EQ(RegSetValueBatch(HKEY_LOCAL_MACHINE, batch, true, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "Software\\Test\\A", "one"), ":1");
  // Only "one" differs from the batch by now, so one value of the three is written, and the mark
  // is lost. Callers that must preserve marks therefore pass true.
  ASSERT_EQ(RegSetValueBatch(HKEY_LOCAL_MACHINE, batch, false, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "Software\\Test\\A", "one"), "1");

  // A bad name stores nothing of the batch; a read-only key stores nothing.
  std::vector<RegBatchValue> bad = {{"Software\\Test\\New", "x", REG_SZ, {'x', 0}}, {"Software\\Test", "a\nb", REG_SZ, {0}}};
  // The valid entry comes first on purpose: if names were checked while storing, "x" would already
  // be there when the second name, with its line break, is refused.
  EXPECT_EQ(RegSetValueBatch(HKEY_LOCAL_MACHINE, bad, true, &written), ERROR_INVALID_NAME);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, "Software\\Test\\New", "x"), "<missing>");
  HKEY readOnly = nullptr;
  // The key exists and opens, so the refusal that follows comes from the read-only access and not
  // from a missing key.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueBatch(readOnly, batch, true, &written), ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);
}

// What the packages of this machine install (scripts/packages.txt).
TEST_F(CodecStore, CatalogueHoldsTheDecodersOfTheInstalledPackages) {
  const auto cat = codecs::Installed();
  ASSERT_TRUE(cat) << std::hex << static_cast<uint32_t>(cat.status);
  // The pointer leads into the catalogue's own list and is good only as long as cat lives.
  auto video = [&](const char* code) -> const codecs::VideoCodec* {
    for (const codecs::VideoCodec& v : cat->video)
      if (v.code == Code(code)) return &v;
    return nullptr;
  };
  for (const char* code : {"XVID", "DIVX", "DX50", "MP4V"}) {
    const codecs::VideoCodec* v = video(code);
    ASSERT_NE(v, nullptr) << code;
    EXPECT_EQ(v->element, "avdec_mpeg4") << code;
    EXPECT_EQ(v->module.substr(v->module.rfind('/') + 1), "libgstlibav.so");
    EXPECT_EQ(v->module.front(), '/');
  }
  const codecs::VideoCodec* raw = video("I420");  // raw video: the converter stands in
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->element, "videoconvert");
  // Gives the four characters in memory order, because the list is sorted as text and not by
  // number. On a little-endian machine DIVX is 0x58564944 and XVID is 0x44495658, so comparing the
  // numbers would put XVID first.
  auto text = [](uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); };
  // The strict comparison of neighbours rules out duplicates as well as disorder.
  for (std::size_t i = 1; i < cat->video.size(); ++i) EXPECT_LT(text(cat->video[i - 1].code), text(cat->video[i].code));

  auto driver = [&](const std::string& alias) -> const codecs::AcmDriver* {
    for (const codecs::AcmDriver& d : cat->drivers)
      if (d.alias == alias) return &d;
    return nullptr;
  };
  const codecs::AcmDriver* vorbis = driver("msacm.vorbisdec");
  ASSERT_NE(vorbis, nullptr);
  ASSERT_FALSE(vorbis->tags.empty());
  EXPECT_EQ(vorbis->tags[0].tag, 0x674F);
  EXPECT_EQ(vorbis->tags[0].name, "Vorbis");
  EXPECT_EQ(vorbis->shortName, "vorbis");
  const codecs::AcmDriver* mp3 = driver("msacm.avdec_mp3");
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(mp3->longName, "libav MP3 (MPEG audio layer 3) decoder");
  EXPECT_EQ(mp3->version >> 24, 1u);
  const codecs::AcmDriver* pcm = driver("msacm.audioconvert");
  ASSERT_NE(pcm, nullptr);
  EXPECT_TRUE(pcm->converter);
  // One driver per decoder keeps every tag of every decoder within the
  // driver cache's 25 pairs: nothing is lost.
  std::set<std::pair<uint32_t, std::string>> decoded, listed;
  // One set is built from the tags of the inventory and the other from the drivers of the
  // catalogue, both as pairs of tag and alias. Their equality below means that no pair was dropped
  // on the way and none was invented.
  for (const media::CodeDecoders& c : cat->inventory->audioTags)
    for (uint32_t e : c.elements) decoded.emplace(c.code, "msacm." + cat->inventory->elements[e].name);
  for (const codecs::AcmDriver& d : cat->drivers) {
    EXPECT_LE(d.tags.size(), 25u) << d.alias;
    EXPECT_TRUE(std::is_sorted(d.tags.begin(), d.tags.end(),
                               [](const codecs::AcmFormatTag& a, const codecs::AcmFormatTag& b) { return a.tag < b.tag; }));
    for (const codecs::AcmFormatTag& t : d.tags) {
      listed.emplace(t.tag, d.alias);
      EXPECT_FALSE(t.name.empty()) << t.tag;
    }
  }
  EXPECT_EQ(listed, decoded);
  // Two empty sets would be equal too, so the comparison counts only together with this lower
  // bound.
  EXPECT_GT(listed.size(), 60u);

  auto has = [](const std::vector<codecs::ClassEntry>& list, const char* element) {
    return std::any_of(list.begin(), list.end(), [&](const codecs::ClassEntry& e) { return e.element == element; });
  };
  for (const char* f : {"avdec_mpeg4", "vorbisdec", "avidemux", "oggdemux", "filesrc", "fakesink", "mpegaudioparse"})
    EXPECT_TRUE(has(cat->filters, f)) << f;
  for (const char* d : {"audioconvert", "videoconvert", "volume", "vorbisenc"}) EXPECT_TRUE(has(cat->dmos, d)) << d;
  EXPECT_FALSE(has(cat->dmos, "avdec_mpeg4"));
  for (const codecs::ClassEntry& e : cat->filters) {
    // The identifier is recomputed from the element name, which ties a filter's registry keys to
    // its name alone and not to its place in the list.
    EXPECT_EQ(e.clsidText, StringFromCLSID(ElementClassId(e.element)));
    EXPECT_FALSE(e.module.empty()) << e.element;
  }
}

TEST_F(CodecStore, RegistrationTwiceChangesNothingAndKeepsTheMarks) {
  const auto cat = codecs::Installed();
  ASSERT_TRUE(cat);
  DWORD written = 0;
  ASSERT_EQ(codecs::RegisterCatalogue(*cat, &written), ERROR_SUCCESS);
  // The fixture's store starts empty, so the first registration has to write everything. More than
  // five values for each filter is a lower bound, as drivers and media objects add theirs.
  EXPECT_GT(written, 5 * cat->filters.size());

  // What an installer writes.
  const codecs::VideoCodec* xvid = nullptr;
  for (const codecs::VideoCodec& v : cat->video)
    if (v.code == Code("XVID")) xvid = &v;
  ASSERT_NE(xvid, nullptr);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID"), xvid->module);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "msacm.vorbisdec").substr(0, 1), "/");
  const std::string cache = std::string(codecs::kDriverCacheKey) + "\\msacm.vorbisdec";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, cache.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD count = 0, size = sizeof count;
  EXPECT_EQ(RegQueryValueEx(key, "cFormatTags", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  // Without a buffer the query returns only the length of the data. Each cached pair takes 8
  // bytes, so three tags must give 24. A count that disagrees with the length would make a reader
  // of the cache stop early or run past its end.
  size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "aFormatTagCache", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8 * count);
  RegCloseKey(key);
  const codecs::ClassEntry* vorbisdec = nullptr;
  for (const codecs::ClassEntry& e : cat->filters)
    if (e.element == "vorbisdec") vorbisdec = &e;
  ASSERT_NE(vorbisdec, nullptr);
  // A filter is stored in two places: this instance key carries its friendly name and identifier,
  // and the class key below carries the path of its module. Both are found by the same identifier
  // text.
  const std::string instance = std::string(codecs::kFilterInstanceKey) + "\\" + vorbisdec->clsidText;
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, instance, "CLSID"), vorbisdec->clsidText);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, instance, "FriendlyName"), "Vorbis audio decoder");
  const std::string server = "CLSID\\" + vorbisdec->clsidText + "\\InprocServer32";
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, server, ""), vorbisdec->module);
  struct stat st {};
  EXPECT_EQ(stat(vorbisdec->module.c_str(), &st), 0);

  // Marks written by the page survive the next registration, which writes nothing.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID", ":" + xvid->module);
  testutil::PutRegText(HKEY_CLASSES_ROOT, instance, "CLSID", ":" + vorbisdec->clsidText);
  // The states are taken after the marks are written, since writing a mark changes the hive
  // itself. From here on a difference can come only from the registration.
  const FileState machine = StateOf(Hive(HKEY_LOCAL_MACHINE));
  const FileState classes = StateOf(Hive(HKEY_CLASSES_ROOT));
  ASSERT_EQ(codecs::RegisterCatalogue(*cat, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(StateOf(Hive(HKEY_LOCAL_MACHINE)), machine);
  EXPECT_EQ(StateOf(Hive(HKEY_CLASSES_ROOT)), classes);
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID"), ":" + xvid->module);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, instance, "CLSID"), ":" + vorbisdec->clsidText);
}

// The enumerations over a made-up installation.
class Enumerations : public CodecStore {
 protected:
  // Plugins are numbered in the order they are added, so ModuleOf(0) below is the file of alpha
  // and ModuleOf(1) that of beta. Codes and tags are added out of order on purpose, to show that
  // the catalogue sorts them. The inventory is handed over last, once everything has been added.
  void SetUp() override {
    const uint32_t alpha = fake_.Plugin("alpha", "4.0.0");
    const uint32_t beta = fake_.Plugin("beta", "5.1.10");
    const uint32_t gone = fake_.Plugin("gone", "1.0.0", true);
    alphaDec_ = fake_.Element("alphadec", "Alpha decoder", "Codec/Decoder/Audio", alpha);
    betaDec_ = fake_.Element("betadec", "Beta decoder", "Codec/Decoder/Audio", beta);
    const uint32_t goneDec = fake_.Element("gonedec", "Gone decoder", "Codec/Decoder/Audio", gone);
    const uint32_t xvid = fake_.Element("xviddec", "Xvid decoder", "Codec/Decoder/Video", beta);
    fake_.Element("fx", "Echo effect", "Filter/Effect/Audio", alpha);
    fake_.Element("mux", "A muxer", "Codec/Muxer", alpha);
    fake_.Video("XVID", {xvid});
    fake_.Video("xvid", {xvid});  // the same code in another case: one entry
    fake_.Video("DIVX", {xvid});
    fake_.Audio(0x0055, {betaDec_, alphaDec_});
    fake_.Audio(0x0031, {goneDec});
    fake_.Audio(0x0001, {alphaDec_}, true);
    codecs::UseInventory(fake_.Take());
  }

  // Built on the temporary folder of the base class, which exists by then because base members are
  // constructed first.
  testutil::FakeInstall fake_{dir_};
  uint32_t alphaDec_ = 0, betaDec_ = 0;
};

TEST_F(Enumerations, CatalogueInItsOrdersAndItsRegistration) {
  // Unlike Installed, this also writes the catalogue to the registry store, which is why the texts
  // below can be read back without a call to RegisterCatalogue.
  const auto cat = codecs::Registered();
  ASSERT_TRUE(cat);
  // Video: one entry per code without regard to case, by code.
  ASSERT_EQ(cat->video.size(), 2u);
  // DIVX was added last but comes first, and the two spellings of XVID share one entry: three
  // codes in, two out.
  EXPECT_EQ(cat->video[0].code, Code("DIVX"));
  EXPECT_EQ(cat->video[1].code, Code("XVID"));
  EXPECT_EQ(cat->video[1].module, fake_.ModuleOf(1));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID"), fake_.ModuleOf(1));
  // Audio drivers by alias, each with its tags in tag order.
  ASSERT_EQ(cat->drivers.size(), 3u);
  EXPECT_EQ(cat->drivers[0].alias, "msacm.alphadec");  // one per decoder
  EXPECT_EQ(cat->drivers[0].version, 0x04000000u);
  // The decoder was given 0x0055 before 0x0001, and also stands second among the decoders of
  // 0x0055. Its driver still lists both tags, lowest first.
  ASSERT_EQ(cat->drivers[0].tags.size(), 2u);
  EXPECT_EQ(cat->drivers[0].tags[0].tag, 0x0001);
  EXPECT_EQ(cat->drivers[0].tags[1].tag, 0x0055);
  EXPECT_EQ(cat->drivers[2].alias, "msacm.gonedec");
  // Filters and media objects by element name; a muxer is neither.
  std::vector<std::string> filters;
  for (const codecs::ClassEntry& e : cat->filters) filters.push_back(e.name);
  EXPECT_EQ(filters, (std::vector<std::string>{"Alpha decoder", "Beta decoder", "Gone decoder", "Xvid decoder"}));
  ASSERT_EQ(cat->dmos.size(), 1u);
  EXPECT_EQ(cat->dmos[0].clsid, ElementClassId("fx"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "CLSID\\" + StringFromCLSID(ElementClassId("fx")) + "\\InprocServer32", ""),
            fake_.ModuleOf(0));
  // The muxer is in the inventory but in neither list, so it must not leave a class key behind.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "CLSID\\" + StringFromCLSID(ElementClassId("mux")), ""), "<missing>");
}

// A store registered by an earlier version: what no longer holds is
// brought up to date, the marks stay, and a driver cache of a driver that
// is gone is removed (it would be matched against the audio codecs).
TEST_F(Enumerations, RegistrationBringsAnEarlierStoreUpToDate) {
  const std::string alpha = StringFromCLSID(ElementClassId("alphadec"));
  const std::string instance = std::string(codecs::kFilterInstanceKey) + "\\" + alpha;
  testutil::PutRegText(HKEY_CLASSES_ROOT, instance, "FriendlyName", "Old name");
  // The store is aged before the first call to Registered: some values are merely out of date,
  // others carry the leading colon that marks them as disabled. The two kinds must be treated
  // differently.
  testutil::PutRegText(HKEY_CLASSES_ROOT, instance, "CLSID", ":" + alpha);
  testutil::PutRegText(HKEY_CLASSES_ROOT, "CLSID\\" + alpha + "\\InprocServer32", "", "/old/path.so");
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID", ":/old/xvid.so");
  // No decoder of the made-up installation has the alias msacm.alpha; the current one is
  // msacm.alphadec. Its key is therefore a leftover, even though the names begin alike.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, std::string(codecs::kDriverCacheKey) + "\\msacm.alpha", "x", "old");
  ASSERT_TRUE(codecs::Registered());
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, instance, "FriendlyName"), "Alpha decoder");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, instance, "CLSID"), ":" + alpha);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "CLSID\\" + alpha + "\\InprocServer32", ""), fake_.ModuleOf(0));
  // A marked value is kept whole, old path included. Refreshing it would drop the colon and turn
  // the codec on again.
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID"), ":/old/xvid.so");
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string(codecs::kDriverCacheKey) + "\\msacm.alpha").c_str(), 0,
                         KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  const auto cat = codecs::Installed();
  ASSERT_TRUE(cat);
  // Begins at 1 so that the 0 expected below has to come from the call. It shows that the update
  // is complete in one pass and settles.
  DWORD written = 1;
  ASSERT_EQ(codecs::RegisterCatalogue(*cat, &written), ERROR_SUCCESS);
  EXPECT_EQ(written, 0u);
}

TEST_F(CodecStore, FiltersThatShareALongNameShowTheirElementNames) {
  testutil::FakeInstall fake(dir_);
  const uint32_t p = fake.Plugin("p", "1.0.0");
  fake.Element("mkvdemux", "Matroska demuxer", "Codec/Demuxer", p);
  fake.Element("matroskademux", "Matroska demuxer", "Codec/Demuxer", p);
  fake.Element("avidemux", "Avi demuxer", "Codec/Demuxer", p);
  // The catalogue is built straight from the inventory here, without making it the current one or
  // touching the store.
  const codecs::Catalogue cat = codecs::BuildCatalogue(fake.Take());
  std::vector<std::string> names;
  for (const codecs::ClassEntry& e : cat.filters) names.push_back(e.name);
  // Only names that clash get the element name added, so the AVI demuxer keeps its plain one. The
  // element added first, mkvdemux, comes after matroskademux.
  EXPECT_EQ(names, (std::vector<std::string>{"Avi demuxer", "Matroska demuxer (matroskademux)",
                                             "Matroska demuxer (mkvdemux)"}));
}

TEST_F(CodecStore, ModulesOfOurProgramsAndOfPlugins) {
  ModuleInfo own;
  // The helper program has to lie in the same folder as this test program, or the read fails.
  ASSERT_TRUE(ReadModuleInfo(ExecutableFolder() + "/kelvidor-media-helper", &own));
  EXPECT_EQ(own.version, "1.0.0");
  EXPECT_EQ(own.company, "");
  EXPECT_EQ(own.description, "Kelvidor media framework helper");

  const auto cat = codecs::Installed();
  ASSERT_TRUE(cat);
  const media::PluginDesc* libav = nullptr;
  for (const media::PluginDesc& plugin : cat->inventory->plugins)
    if (plugin.name == "libav") libav = &plugin;
  ASSERT_NE(libav, nullptr);
  ModuleInfo module;
  ASSERT_TRUE(ReadModuleInfo(libav->filename, &module));
  // What the module file says about itself is compared with what the inventory reports for the
  // same plugin, so the test holds for whichever release is installed. The company is taken from
  // the plugin's package text.
  EXPECT_EQ(module.version, libav->version);
  EXPECT_EQ(module.company, libav->package);
  EXPECT_EQ(module.description, libav->description);

  // Files that say nothing, and missing ones.
  const std::string plain = dir_.File("plain.so");
  testutil::WriteFile(plain, std::string("x"));
  EXPECT_FALSE(ReadModuleInfo(plain, &module));
  EXPECT_FALSE(ReadModuleInfo(dir_.File("none.so"), &module));
  EXPECT_FALSE(ReadModuleInfo("", &module));
}

// Gives the members of a that b lacks. std::set_difference needs both inputs sorted, which a
// std::set guarantees.
std::set<std::string> Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

TEST_F(CodecStore, MarkedCodesFiltersAndMediaObjectsGetNoRank) {
  const auto cat = codecs::Registered();
  ASSERT_TRUE(cat);
  // Has to hold before the mark is set: otherwise a missing decoder would pass for a disabled one
  // below.
  ASSERT_TRUE(VideoDecoderFor(Code("XVID")).found);
  // Stands for an element disabled for a reason other than a registry mark. Adding and removing
  // marks must leave it in the set.
  media::SetDisabledElements({"someone-elses"});

  // A video code's mark: every decoder of the code, so DX50 goes too (same decoder).
  const std::string xvid = Text(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID");
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID", ":" + xvid);
  EXPECT_FALSE(VideoDecoderFor(Code("XVID")).found);
  EXPECT_FALSE(VideoDecoderFor(Code("DX50")).found);
  EXPECT_TRUE(media::DisabledElements().count("avdec_mpeg4"));
  EXPECT_TRUE(media::DisabledElements().count("someone-elses"));
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.XVID", xvid);
  EXPECT_TRUE(VideoDecoderFor(Code("XVID")).found);
  // The whole set is compared, not just one name: taking the mark away must remove avdec_mpeg4 and
  // nothing else.
  EXPECT_EQ(media::DisabledElements(), (std::set<std::string>{"someone-elses"}));

  // A code that neither codecs.xml nor the layer names, marked in an earlier run.
  ASSERT_TRUE(VideoDecoderFor(Code("KMVC")).found);
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.KMVC", ":libgstlibav.so");
  EXPECT_FALSE(VideoDecoderFor(Code("KMVC")).found);
  // The same value without its colon ends the mark, so that it plays no part in the checks that
  // follow.
  testutil::PutRegText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, "vidc.KMVC", "libgstlibav.so");

  // Filters: the instance's "CLSID" or the class's name; media objects: the class's name.
  std::set<std::string> vorbis;
  // Every decoder listed for the tag is collected, because a single one left unmarked would still
  // be found and the tag would go on playing.
  for (const media::CodeDecoders& c : cat->inventory->audioTags)
    if (c.code == 0x674F)
      for (uint32_t e : c.elements) vorbis.insert(cat->inventory->elements[e].name);
  ASSERT_FALSE(vorbis.empty());
  const uint16_t vorbisTag = 0x674F;
  ASSERT_TRUE(AudioDecoderFor(vorbisTag).found);
  // Switches after each decoder between the two ways of marking a filter, so both are tried when
  // the tag has at least two decoders. With one decoder only the instance mark is used.
  bool useInstance = true;
  for (const codecs::ClassEntry& e : cat->filters) {
    if (!vorbis.count(e.element)) continue;
    if (useInstance)
      testutil::PutRegText(HKEY_CLASSES_ROOT, std::string(codecs::kFilterInstanceKey) + "\\" + e.clsidText, "CLSID", ":" + e.clsidText);
    else
      testutil::PutRegText(HKEY_CLASSES_ROOT, "CLSID\\" + e.clsidText, "", ":" + e.name);
    useInstance = !useInstance;
  }
  std::string volume;
  for (const codecs::ClassEntry& e : cat->dmos)
    if (e.element == "volume") volume = e.clsidText;
  ASSERT_FALSE(volume.empty());
  testutil::PutRegText(HKEY_CLASSES_ROOT, "CLSID\\" + volume, "", ":Volume");
  EXPECT_FALSE(AudioDecoderFor(vorbisTag).found);
  const std::set<std::string> disabled = media::DisabledElements();
  // Nothing left over means that each marked decoder is disabled. The set may hold more, such as
  // volume and the name set at the start.
  EXPECT_TRUE(Difference(vorbis, disabled).empty());
  EXPECT_TRUE(disabled.count("volume"));
}

// A mark that another program writes is seen at the next question, whether
// it rewrites the hive in place or puts a new file in its place.
TEST_F(CodecStore, MarkWrittenByAnotherProgramIsSeenAtTheNextQuestion) {
  // The registration also creates the hive file with the value that is edited below; without it
  // there would be nothing to find.
  ASSERT_TRUE(codecs::Registered());
  ASSERT_TRUE(VideoDecoderFor(Code("XVID")).found);
  const std::string hive = Hive(HKEY_LOCAL_MACHINE);
  const std::string before = testutil::ReadText(hive);
  // The search text ends with the opening quote of the value, so the colon inserted right behind
  // it becomes the first character of the value, just as a mark set through the registry would be.
  const std::string value = "\"vidc.XVID\"=\"";
  const std::size_t at = before.find(value);
  ASSERT_NE(at, std::string::npos);
  std::string marked = before;
  marked.insert(at + value.size(), ":");

  {
    // The inner block closes the stream before the next question, so the hive is complete on disk
    // when it is looked at.
    std::ofstream inPlace(hive, std::ios::binary | std::ios::trunc);  // the same file, written over
    inPlace << marked;
  }
  EXPECT_FALSE(VideoDecoderFor(Code("XVID")).found);

  // The new file is made in the hive's own folder, because a rename works only within one file
  // system. The hive then has another inode and its unmarked text back.
  const std::string other = dir_.File("winreg/by-another-program");
  testutil::WriteFile(other, before);
  ASSERT_EQ(std::rename(other.c_str(), hive.c_str()), 0);
  EXPECT_TRUE(VideoDecoderFor(Code("XVID")).found);

  // A hive that is a link into a dotfiles folder, turned to another file.
  const std::string markedFile = dir_.File("dotfiles-marked.reg"), plainFile = dir_.File("dotfiles-plain.reg");
  testutil::WriteFile(markedFile, marked);
  testutil::WriteFile(plainFile, before);
  // The link is made under another name and renamed over the hive, so there is no moment without a
  // hive. A failed ASSERT in here leaves only the lambda, not the test.
  const auto linkTo = [&](const std::string& target) {
    const std::string link = dir_.File("winreg/new-link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(std::rename(link.c_str(), hive.c_str()), 0);
  };
  linkTo(plainFile);
  EXPECT_TRUE(VideoDecoderFor(Code("XVID")).found);
  // Both target files were written before the first link was made and stay as they are. Only the
  // link's target changes, so looking at the link without following it to the file's content would
  // not be enough.
  linkTo(markedFile);
  EXPECT_FALSE(VideoDecoderFor(Code("XVID")).found);
}

}  // namespace
