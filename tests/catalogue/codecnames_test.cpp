/*
 * Checks how codecs.xml is read into the process-wide lists VideoCodecs and AudioCodecs, and how
 * names and addresses are then looked up. Tests write a small file into a temporary folder, load
 * it and compare the lists or the answers of the lookups. A lookup yields the index of an entry,
 * and entry 0 of a list serves as the answer for unknown codes. Loading appends to the lists, so a
 * test that loads a different text clears them first. The last group loads the shipped file and
 * compares the result with a simpler reading of the same lines.
 */
#include "catalogue/codecnames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "texts/texts.h"
#include "support/testutil.h"

using namespace catalogue;

namespace {

// Builds one complete codec line with its line end. Nothing is escaped, and a name or address
// containing "Video" or "Audio" would switch the section, which some tests use on purpose.
std::string Line(const std::string& code, const std::string& name, const std::string& url = "http://example.org/") {
  return "<Codec><Code>" + code + "</Code><Name>" + name + "</Name><Url>" + url + "</Url></Codec>\n";
}

// Gives the codes in list order with duplicates kept, so one comparison covers order, count and
// content.
std::vector<std::string> VideoCodes() {
  std::vector<std::string> codes;
  for (const VIDEOCODEC& v : VideoCodecs) codes.emplace_back(v.code);
  return codes;
}

std::vector<uint16_t> AudioTags() {
  std::vector<uint16_t> tags;
  for (const AUDIOCODEC& a : AudioCodecs) tags.push_back(a.tag);
  return tags;
}

// The lists are process-wide: each test starts with empty lists and the lists
// that were loaded before (the shipped ones, for other tests) come back after.
class CodecFile : public ::testing::Test {
 protected:
  // The lists are moved out rather than copied. A moved-from vector has no guaranteed content,
  // hence the explicit clear.
  void SetUp() override {
    savedVideo_ = std::move(VideoCodecs);
    savedAudio_ = std::move(AudioCodecs);
    VideoCodecs.clear();
    AudioCodecs.clear();
  }
  // Also runs when SetUp or the test stops at a failed ASSERT, so other tests get their lists back
  // in any case.
  void TearDown() override {
    VideoCodecs = std::move(savedVideo_);
    AudioCodecs = std::move(savedAudio_);
  }
  // Replaces the file but not the lists: entries from an earlier Load stay in front unless the
  // test clears them.
  int Load(const std::string& text) {
    testutil::WriteFile(dir_.File("codecs.xml"), text);
    return LoadCodecNames(dir_.path().string());
  }

  testutil::TempDir dir_;

 private:
  std::vector<VIDEOCODEC> savedVideo_;
  std::vector<AUDIOCODEC> savedAudio_;
};

// Opens the section and fills index 0 with the fallback, so the lines a test adds count from 1.
// "Unknown video" is in lower case and so is no section word; the same holds for the audio name
// below.
const std::string kVideoHead = "<VideoCodecs>\n" + Line("FALL", "Unknown video", "http://fallback/");
const std::string kAudioHead = "<AudioCodecs>\n" + Line("0", "Unknown audio", "http://fallback/");

TEST_F(CodecFile, VideoLookupIsCaseInsensitiveWholeTextAndLaterLineWins) {
  // The entries land at 0 FALL, 1 XVID, 2 DIVX and 3 xvid. Every spelling of XVID must therefore
  // give 3, the last match.
  ASSERT_EQ(Load(kVideoHead + Line("XVID", "Xvid early", "http://x1/") + Line("DIVX", "DivX") +
                 Line("xvid", "Xvid late", "http://x2/")),
            0);
  EXPECT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "XVID", "DIVX", "xvid"}));  // duplicates stay

  const struct {
    const char* code;
    int index;
  } cases[] = {
      {"XVID", 3}, {"xvid", 3}, {"xViD", 3}, {"DIVX", 2}, {"divx", 2},
      {"XVI", 0},   // whole-text comparison
      {"XVIDX", 0}, {"", 0}, {"QQQQ", 0},
      {"FALL", 0},  // the fallback is the answer, never a match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FindVideoCodec(c.code), c.index);
    EXPECT_STREQ(VideoCodecName(c.code), VideoCodecs[static_cast<std::size_t>(c.index)].name);
    EXPECT_STREQ(VideoCodecUrl(c.code), VideoCodecs[static_cast<std::size_t>(c.index)].url);
  }
  EXPECT_STREQ(VideoCodecName("xvid"), "Xvid late");
  EXPECT_STREQ(VideoCodecUrl("XVID"), "http://x2/");
  EXPECT_STREQ(VideoCodecName("FALL"), "Unknown video");
  // A null code is answered with the fallback, too.
  EXPECT_EQ(FindVideoCodec(nullptr), 0);

  // A second load appends the same lines again.
  ASSERT_EQ(LoadCodecNames(dir_.path().string()), 0);
  // Four entries from the first load and four from the second; the last xvid moves from index 3 to
  // 4 + 3 = 7.
  EXPECT_EQ(VideoCodecs.size(), 8u);
  EXPECT_EQ(FindVideoCodec("XVID"), 7);
}

TEST_F(CodecFile, AudioCodesAreReadAsHexadecimalKeepingTheLow16Bits) {
  // Parsing skips leading blanks, accepts a sign and a 0x prefix, stops at the first character
  // that is no hexadecimal digit and keeps the low 16 bits: 10055 becomes 0x0055 and -1 becomes
  // 0xFFFF. In "0xg" only the 0 counts, so the line is kept with tag 0.
  const struct {
    const char* text;
    uint16_t tag;
  } cases[] = {
      {"161", 0x0161}, {"0161", 0x0161}, {"10055", 0x0055}, {"2000", 0x2000}, {"fF", 0x00FF},
      {"0x1610", 0x1610}, {"0X704f", 0x704F}, {" \t674F", 0x674F}, {"55zz", 0x0055}, {"f1acf1ac", 0xF1AC},
      {"+a106", 0xA106}, {"-1", 0xFFFF}, {"0xg", 0x0000},
  };
  std::string text = kAudioHead;
  // The name repeats the code as written, so a lookup shows which of several lines with the same
  // tag has won.
  for (const auto& c : cases) text += Line(c.text, std::string("code ") + c.text);
  text += Line("zz", "no digit") + Line("", "empty code");  // no hexadecimal digit: skipped
  ASSERT_EQ(Load(text), 0);

  // The leading 0 is the fallback line from kAudioHead.
  std::vector<uint16_t> expected{0};
  for (const auto& c : cases) expected.push_back(c.tag);
  EXPECT_EQ(AudioTags(), expected);

  EXPECT_STREQ(AudioCodecName(0x0161), "code 0161");  // the later of 161 and 0161
  // Both 10055 and 55zz give tag 0x0055; the later line answers.
  EXPECT_STREQ(AudioCodecName(0x0055), "code 55zz");
  // Unlike the codes in the file, the argument is not cut to 16 bits: 0x10055 must not be taken
  // for 0x0055.
  EXPECT_EQ(FindAudioCodec(0x10055), 0);  // only 0 to 65535 can match
  EXPECT_EQ(FindAudioCodec(-1), 0);       // the tag is widened without sign
  // Index 12 is the line "-1", the twelfth case after the fallback.
  EXPECT_EQ(FindAudioCodec(0xFFFF), 12);
  EXPECT_STREQ(AudioCodecName(0x1234), "Unknown audio");
  EXPECT_STREQ(AudioCodecUrl(0x1234), "http://fallback/");
  EXPECT_STREQ(AudioCodecUrl(0x2000), "http://example.org/");
}

// The words are looked for on every line, codec lines included: "Video" first,
// then "Audio".
TEST_F(CodecFile, AnyLineHoldingASectionWordSwitchesTheSection) {
  // EARL precedes any section and is dropped. The section is switched before the line itself is
  // stored, so 2000 already goes to the video list. Where a line holds both words, as 0050 and
  // 0001 do, the later check for "Audio" decides.
  ASSERT_EQ(Load("<?xml version=\"1.0\"?>\n<Codecs>\n" + Line("EARL", "before any section") + kVideoHead +
                 Line("XVID", "Xvid") + "</VideoCodecs>\n" + kAudioHead + Line("0055", "MP3") +
                 Line("2000", "AC-3 for Video discs") +  // switches to video
                 Line("0161", "WMA") +                   // so this is a video code too
                 Line("0050", "MPEG Audio for Video CD") + Line("0001", "PCM", "http://x/Video/Audio") +
                 Line("0002", "ADPCM", "http://x/videoaudio") +  // case-sensitive words
                 "</AudioCodecs>\n</Codecs>\n"),
            0);
  EXPECT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "XVID", "2000", "0161"}));
  EXPECT_EQ(AudioTags(), (std::vector<uint16_t>{0, 0x55, 0x50, 0x01, 0x02}));
  EXPECT_EQ(FindVideoCodec("0161"), 3);
  // The code 0161 was stored as a video text, so the audio lookup has only its fallback to offer.
  EXPECT_EQ(FindAudioCodec(0x0161), 0);
}

// A read takes at most 254 characters, up to and including the line end; the
// rest of a longer line is read as a line of its own.
TEST_F(CodecFile, LinesAreReadIn254CharacterPieces) {
  const std::string head = "<Codec><Code>LONG</Code><Name>n</Name><Url>";
  const std::string close = "</Url>";
  // At 253 the line end still fits into the read; at 254 the codec line just fits and its line end
  // is read separately; from 255 on the closing tag is cut.
  for (const std::size_t length : {253u, 254u, 255u, 400u}) {
    SCOPED_TRACE(length);
    // Without this the entry LONG from a shorter length would still be found and hide a line that
    // was skipped.
    VideoCodecs.clear();
    // The codec line ends with its </Url> at the given length (without the line end).
    const std::string line = head + std::string(length - head.size() - close.size(), 'u') + close + "\n";
    ASSERT_EQ(Load(kVideoHead + line), 0);
    EXPECT_EQ(FindVideoCodec("LONG") != 0, length <= 254);
  }

  // The tail of a split line is a line of its own: here it is the codec line
  // that counts, while the head, cut before its </Url>, is skipped.
  VideoCodecs.clear();
  // Filled up to exactly 254 characters below, so the first read ends right before </Url>. The
  // second read then starts with </Url></Codec> and goes on with the complete TAIL line, whose
  // tags are still found in order.
  const std::string first = "<Codec><Code>HEAD</Code><Name>head</Name><Url>";
  const std::string split = first + std::string(254 - first.size(), 'u') + "</Url></Codec>" +
                            Line("TAIL", "tail");
  ASSERT_EQ(Load(kVideoHead + split + Line("NEXT", "next")), 0);
  EXPECT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "TAIL", "NEXT"}));

  // A section word cut by the split is in neither piece.
  VideoCodecs.clear();
  const std::string pad = "<!-- " + std::string(247, '-');  // 252 characters, then "Au" | "dio"
  ASSERT_EQ(Load(kVideoHead + pad + "Audio -->\n" + Line("0055", "MP3")), 0);
  // The section stays video because neither piece holds the whole word, so 0055 is stored as a
  // text code.
  EXPECT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "0055"}));
  EXPECT_TRUE(AudioCodecs.empty());
}

TEST_F(CodecFile, CrLfLineEndsReadLikeLf) {
  // The HEAD line is the tight case: with CR LF its 253 characters and the CR fill one read, and
  // the LF is left over as a line of its own that must do no harm.
  const std::string lf = kVideoHead + Line("XVID", "Xvid") +
                         "<Codec><Code>HEAD</Code><Name>head</Name><Url>" + std::string(193, 'u') +
                         "</Url></Codec>\n" +  // 253 characters and the line end: one read
                         Line("TAIL", std::string(230, 'n')) + kAudioHead + Line("55", "MP3") + "\n\n";
  ASSERT_EQ(Load(lf), 0);
  // Copies are needed because the lists are cleared and filled again for the second reading.
  const std::vector<VIDEOCODEC> video = VideoCodecs;
  const std::vector<AUDIOCODEC> audio = AudioCodecs;
  ASSERT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "XVID", "HEAD"}));  // TAIL is cut before </Name>

  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VideoCodecs.clear();
  AudioCodecs.clear();
  ASSERT_EQ(Load(crlf), 0);
  // The sizes are asserted first so that the loops below can index both lists.
  ASSERT_EQ(VideoCodecs.size(), video.size());
  ASSERT_EQ(AudioCodecs.size(), audio.size());
  // Whole records are compared, including the bytes behind each terminator, so a stray CR or
  // leftover bytes in a field would show.
  for (std::size_t i = 0; i < video.size(); ++i)
    EXPECT_EQ(std::memcmp(&VideoCodecs[i], &video[i], sizeof(VIDEOCODEC)), 0) << i;
  for (std::size_t i = 0; i < audio.size(); ++i)
    EXPECT_EQ(std::memcmp(&AudioCodecs[i], &audio[i], sizeof(AUDIOCODEC)), 0) << i;
}

TEST_F(CodecFile, CodecLinesNeedAllSixTagsInOrder) {
  // Each of the first six lines breaks one condition. The last shows what is allowed: text before,
  // between and after the tags, and no closing </Codec>.
  ASSERT_EQ(Load(kVideoHead +
                 "<Codec><Code>NOCO</Name><Name>n</Name><Url>u</Url></Codec>\n"   // no </Code>
                 "<Codec><Code>NONA</Code><Url>u</Url></Codec>\n"                 // no name
                 "<Codec><Code>NOEN</Code><Name>n<Url>u</Url></Codec>\n"          // no </Name>
                 "<Codec><Code>NOUR</Code><Name>n</Name></Codec>\n"               // no url
                 "<Codec><Code>ORDR</Code><Url>u</Url><Name>n</Name></Codec>\n"   // url before name
                 "<Code>NOCD</Code><Name>n</Name><Url>u</Url>\n"                  // no <Codec>
                 "junk<Codec> <Code>OKAY</Code>x<Name> A &amp; B </Name>y<Url>u</Url>\n"),
            0);
  EXPECT_EQ(VideoCodes(), (std::vector<std::string>{"FALL", "OKAY"}));
  // Blanks are not trimmed and &amp; is not decoded.
  EXPECT_STREQ(VideoCodecs[1].name, " A &amp; B ");  // texts as they stand
  EXPECT_STREQ(VideoCodecs[1].url, "u");
}

TEST_F(CodecFile, OverlongValuesAreCutToTheirField) {
  // A name field takes 49 bytes and a terminator. A cut at 49 would keep only the first byte of
  // the two-byte character, so the name has to end at 48.
  const std::string name = std::string(48, 'n') + "\xC3\xA9";  // 50 bytes, the last character two bytes long
  ASSERT_EQ(Load(kVideoHead + Line("ABCDEFG", name, "http://" + std::string(120, 'u')) + kAudioHead +
                 Line("55", std::string(80, 'a'))),
            0);
  ASSERT_EQ(VideoCodecs.size(), 2u);
  EXPECT_STREQ(VideoCodecs[1].code, "ABCD");
  EXPECT_EQ(std::string(VideoCodecs[1].name), std::string(48, 'n'));  // cut at a character boundary
  // The address is 7 + 120 = 127 bytes long and is cut to 99.
  EXPECT_EQ(std::strlen(VideoCodecs[1].url), 99u);
  EXPECT_EQ(std::strlen(AudioCodecName(0x55)), 49u);
  // The code is found in its cut form, the one the list holds.
  EXPECT_EQ(FindVideoCodec("ABCD"), 1);
}

TEST_F(CodecFile, MissingFileFailsWithItsText) {
  // The message comes from the loaded language texts, so a known text is put in place and the old
  // one restored below. The checks in between are EXPECTs, which do not leave the test before that
  // happens.
  const std::string savedText = texts::LangStrings[17];
  texts::LangStrings[17] = "The codec list file codecs.xml cannot be found.";
  EXPECT_EQ(LoadCodecNames(dir_.File("absent")), -1);
  EXPECT_STREQ(texts::LastErrorText, "The codec list file codecs.xml cannot be found.");

  // Cleared so that the second failure has to set the text itself.
  texts::SetLastErrorText("");
  std::filesystem::create_directory(dir_.File("codecs.xml"));  // opens on Linux, but is no file
  EXPECT_EQ(LoadCodecNames(dir_.path().string()), -1);
  EXPECT_STREQ(texts::LastErrorText, "The codec list file codecs.xml cannot be found.");
  texts::LangStrings[17] = savedText;

  // Without any entry there is no fallback: the answers are empty.
  EXPECT_TRUE(VideoCodecs.empty());
  EXPECT_STREQ(VideoCodecName("XVID"), "");
  EXPECT_STREQ(AudioCodecUrl(0x55), "");
}

// Each list has its own fallback: the empty video section gives empty texts while audio lookups
// still answer with their first entry.
TEST_F(CodecFile, EmptySectionsAnswerEmptyTexts) {
  ASSERT_EQ(Load("<VideoCodecs>\n</VideoCodecs>\n" + kAudioHead), 0);
  EXPECT_STREQ(VideoCodecName("XVID"), "");
  EXPECT_STREQ(VideoCodecUrl("XVID"), "");
  EXPECT_STREQ(AudioCodecName(0x55), "Unknown audio");
}

// The shipped codecs.xml, line by line as written and as loaded.
class ShippedCodecs : public CodecFile {
 protected:
  // The raw line is kept as well, for the length and section word checks and for naming the line
  // in a failure.
  struct Entry {
    std::string code, name, url, line;
  };

  // Empties the lists through the base class first, so that only shipped entries are in them. The
  // file is then read again without the loader's rules: sections change only at lines that are
  // exactly the opening tag, and lines have no length limit. Any difference between both readings
  // points to a line that the loader takes differently.
  void SetUp() override {
    CodecFile::SetUp();
    ASSERT_EQ(LoadCodecNames(KV_DATA_DIR), 0);
    std::ifstream in(std::string(KV_DATA_DIR) + "/codecs.xml", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<Entry>* section = nullptr;
    for (std::string line; std::getline(in, line);) {
      if (line == "<VideoCodecs>") section = &video_;
      if (line == "<AudioCodecs>") section = &audio_;
      if (line.find("<Codec>") == std::string::npos) continue;
      ASSERT_NE(section, nullptr) << line;
      section->push_back(Entry{Value(line, "Code"), Value(line, "Name"), Value(line, "Url"), line});
    }
  }

  // Returns the text between the tags, or a marker when one is absent or they are in the wrong
  // order. For <Code>XVID</Code> a is 0 and b is 10, so 4 characters are taken from position 6.
  // The closing bracket is part of the search, so <Codec> is not taken for <Code>.
  static std::string Value(const std::string& line, const std::string& tag) {
    const std::size_t a = line.find("<" + tag + ">");
    const std::size_t b = line.find("</" + tag + ">");
    if (a == std::string::npos || b == std::string::npos || b < a) return "<missing>";
    return line.substr(a + tag.size() + 2, b - a - tag.size() - 2);
  }

  std::vector<Entry> video_, audio_;
};

TEST_F(ShippedCodecs, EveryLineLoadsIntoItsOwnSection) {
  EXPECT_GT(video_.size(), 100u);
  EXPECT_GT(audio_.size(), 50u);
  // Equal counts are also what allows the entries to be compared by index further down.
  EXPECT_EQ(VideoCodecs.size(), video_.size());  // no line skipped, none in the wrong list
  EXPECT_EQ(AudioCodecs.size(), audio_.size());

  for (const auto* list : {&video_, &audio_}) {
    for (const Entry& e : *list) {
      SCOPED_TRACE(e.line);
      // A longer line would be split by the loader and could lose its closing tags.
      EXPECT_LT(e.line.size() + 1, 254u);  // one read, line end included
      EXPECT_EQ(e.line.find('\r'), std::string::npos);
      EXPECT_LE(e.name.size(), 39u);  // fits the record's 40-byte name fields uncut
      EXPECT_FALSE(e.name.empty());
      EXPECT_LE(e.url.size(), 99u);
      EXPECT_EQ(e.url.rfind("http", 0), 0u);
    }
  }
  for (std::size_t i = 0; i < video_.size(); ++i) {
    SCOPED_TRACE(video_[i].line);
    // The word would move this line, and the ones after it, into the audio list; the audio loop
    // checks the reverse.
    EXPECT_EQ(video_[i].line.find("Audio"), std::string::npos);
    EXPECT_LE(video_[i].code.size(), 4u);
    EXPECT_EQ(VideoCodecs[i].code, video_[i].code);
    EXPECT_EQ(VideoCodecs[i].name, video_[i].name);
    EXPECT_EQ(VideoCodecs[i].url, video_[i].url);
  }
  for (std::size_t i = 0; i < audio_.size(); ++i) {
    SCOPED_TRACE(audio_[i].line);
    EXPECT_EQ(audio_[i].line.find("Video"), std::string::npos);
    // Audio codes are written with four hexadecimal digits, so the conversion below cannot exceed
    // 16 bits.
    EXPECT_EQ(audio_[i].code.size(), 4u);
    EXPECT_EQ(AudioCodecs[i].tag, static_cast<uint16_t>(std::stoul(audio_[i].code, nullptr, 16)));
    EXPECT_EQ(AudioCodecs[i].name, audio_[i].name);
    EXPECT_EQ(AudioCodecs[i].url, audio_[i].url);
  }
}

TEST_F(ShippedCodecs, FallbacksFirstAndNoCodeTwice) {
  ASSERT_FALSE(VideoCodecs.empty());
  ASSERT_FALSE(AudioCodecs.empty());
  EXPECT_STREQ(VideoCodecs[0].name, "Unknown video codec");
  EXPECT_STREQ(AudioCodecs[0].name, "Unknown audio codec");
  EXPECT_STREQ(VideoCodecName("QQQQ"), "Unknown video codec");
  EXPECT_STREQ(AudioCodecName(0x7777), "Unknown audio codec");

  std::set<std::string> codes;
  for (const VIDEOCODEC& v : VideoCodecs) {
    std::string upper(v.code);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The insertion reports false for a code already present. Such a duplicate would hide the
    // earlier line, since the last match answers.
    EXPECT_TRUE(codes.insert(upper).second) << v.code;  // lookups ignore case
  }
  std::set<uint16_t> tags;
  for (const AUDIOCODEC& a : AudioCodecs) EXPECT_TRUE(tags.insert(a.tag).second) << a.tag;
}

TEST_F(ShippedCodecs, WellKnownCodecsAreNamed) {
  // Only a characteristic word is expected, so the full names in codecs.xml can be reworded
  // without touching this test.
  const struct {
    const char* code;
    const char* word;
  } video[] = {
      {"XVID", "Xvid"}, {"xvid", "Xvid"}, {"DIVX", "DivX"}, {"DX50", "DivX"}, {"H264", "H.264"},
      {"avc1", "H.264"}, {"WMV2", "Windows Media"}, {"WVC1", "VC-1"}, {"MJPG", "Motion JPEG"},
      {"dvsd", "DV"}, {"MP43", "MPEG-4"}, {"RV40", "RealVideo"}, {"VP80", "VP8"}, {"HEVC", "HEVC"},
      {"AV01", "AV1"}, {"YV12", "YUV"}, {"cvid", "Cinepak"}, {"HFYU", "Huffyuv"}, {"FFV1", "FFV1"},
  };
  for (const auto& v : video) {
    SCOPED_TRACE(v.code);
    // Above 0 means a real entry, since 0 is also the answer for unknown codes.
    EXPECT_GT(FindVideoCodec(v.code), 0);
    EXPECT_NE(std::string(VideoCodecName(v.code)).find(v.word), std::string::npos) << VideoCodecName(v.code);
  }
  const struct {
    int32_t tag;
    const char* word;
  } audio[] = {
      {0x0001, "PCM"},    {0x0002, "ADPCM"}, {0x0055, "Layer 3"}, {0x0050, "MPEG"}, {0x0161, "Windows Media"},
      {0x2000, "AC-3"},   {0x2001, "DTS"},   {0x00FF, "AAC"},     {0x674F, "Vorbis"}, {0xF1AC, "FLAC"},
      {0x704F, "Opus"},   {0x0031, "GSM"},
  };
  for (const auto& a : audio) {
    SCOPED_TRACE(a.tag);
    EXPECT_GT(FindAudioCodec(a.tag), 0);
    EXPECT_NE(std::string(AudioCodecName(a.tag)).find(a.word), std::string::npos) << AudioCodecName(a.tag);
  }
}

}  // namespace
