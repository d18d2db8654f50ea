#include "catalogue/codecnames.h"


#include <cstdio>
#include <cstring>
#include <string_view>

#include "texts/texts.h"
#include "platform/system/asciicase.h"
#include "platform/system/regularfile.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"

namespace catalogue {

using namespace texts;

std::vector<VIDEOCODEC> VideoCodecs;
std::vector<AUDIOCODEC> AudioCodecs;

namespace {

enum class Section { None, Video, Audio };

// Line buffer of the reader: a read takes at most sizeof - 1 characters, so
// a longer line comes in pieces, each treated as a line of its own.
constexpr int kLineBuffer = 255;

// One read of a text-mode stream: up to max - 1 characters, up to and
// including the line end, with CR LF taken as LF. Returns false at end of file
// when nothing was read.
bool ReadLine(std::FILE* f, char* buf, int max) {
  int n = 0;
  while (n < max - 1) {
    int c = std::getc(f);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(f);
      if (next == '\n') c = '\n';
      else if (next != EOF) std::ungetc(next, f);
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = 0;
  return n > 0;
}

// The text between open and close, searched from pos; pos moves past close.
bool Between(std::string_view line, std::size_t& pos, std::string_view open, std::string_view close,
             std::string_view& value) {
  const std::size_t a = line.find(open, pos);
  if (a == std::string_view::npos) return false;
  const std::size_t start = a + open.size();
  const std::size_t b = line.find(close, start);
  if (b == std::string_view::npos) return false;
  value = line.substr(start, b - start);
  pos = b + close.size();
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "%x" conversion of formatted input: leading white space, an optional
// sign, an optional 0x, then hexadecimal digits up to the first other
// character. The value keeps the low 32 bits of what is written. False when
// no digit follows.
bool ParseHex(std::string_view s, uint32_t& out) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // 0x counts as a prefix only before a digit; otherwise the 0 is the number.
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && platform::HexDigitValue(s[i + 2]) >= 0) i += 2;
  uint32_t v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const int d = platform::HexDigitValue(s[i]);
    if (d < 0) break;
    v = v << 4 | static_cast<uint32_t>(d);
    any = true;
  }
  out = negative ? 0u - v : v;
  return any;
}

}  // namespace

int LoadCodecNames(const std::string& folder) {
  // A folder, FIFO or device named codecs.xml is refused like a missing file.
  std::FILE* f = platform::OpenRegularFileStream(folder + "/codecs.xml");
  if (!f) {
    texts::SetLastErrorText(texts::LangStrings[kTextNoCodecList]);
    return -1;
  }
  Section section = Section::None;
  char buf[kLineBuffer];
  while (ReadLine(f, buf, kLineBuffer)) {
    const std::string_view line(buf);  // up to a zero byte, as a C text
    // Section switching is tested on every line, codec lines included: a line
    // holding both words selects audio.
    if (line.find("Video") != std::string_view::npos) section = Section::Video;
    if (line.find("Audio") != std::string_view::npos) section = Section::Audio;
    if (line.find("<Codec>") == std::string_view::npos) continue;
    if (section == Section::None) continue;  // codec lines before any section are ignored

    std::size_t pos = 0;
    std::string_view code, name, url;
    if (!Between(line, pos, "<Code>", "</Code>", code) || !Between(line, pos, "<Name>", "</Name>", name) ||
        !Between(line, pos, "<Url>", "</Url>", url))
      continue;  // a codec line needs all six tags, in order

    if (section == Section::Video) {
      VIDEOCODEC v{};
      platform::SetText(v.code, code);
      platform::SetText(v.name, name);
      platform::SetText(v.url, url);
      VideoCodecs.push_back(v);
    } else {
      uint32_t tag;
      if (!ParseHex(code, tag)) continue;  // no hexadecimal digit: the line is skipped
      AUDIOCODEC a{};
      a.tag = static_cast<uint16_t>(tag);
      platform::SetText(a.name, name);
      platform::SetText(a.url, url);
      AudioCodecs.push_back(a);
    }
  }
  std::fclose(f);
  return 0;
}

int FindVideoCodec(const char* code) {
  if (!code) return 0;
  // A code field holds at most four characters and its terminator, so a
  // longer text matches none. The list is searched for every analysed file:
  // an entry whose first letter differs is passed over on that alone.
  constexpr std::size_t kCodeField = sizeof(VIDEOCODEC::code);
  const std::size_t length = strnlen(code, kCodeField + 1);
  if (length > kCodeField) return 0;
  const std::string_view wanted(code, length);
  const char first = platform::AsciiLower(code[0]);
  for (std::size_t i = VideoCodecs.size(); i-- > 1;) {
    const char (&entry)[kCodeField] = VideoCodecs[i].code;
    if (platform::AsciiLower(entry[0]) != first) continue;
    if (platform::EqualIgnoringAsciiCase(std::string_view(entry, strnlen(entry, kCodeField)), wanted))
      return static_cast<int>(i);
  }
  return 0;
}

const char* VideoCodecName(const char* code) { return VideoCodecTexts(code).name; }

const char* VideoCodecUrl(const char* code) { return VideoCodecTexts(code).url; }

CodecTexts VideoCodecTexts(const char* code) {
  if (VideoCodecs.empty()) return {"", ""};
  const VIDEOCODEC& v = VideoCodecs[static_cast<std::size_t>(FindVideoCodec(code))];
  return {v.name, v.url};
}

int FindAudioCodec(int32_t tag) {
  for (std::size_t i = AudioCodecs.size(); i-- > 1;)
    if (static_cast<int32_t>(AudioCodecs[i].tag) == tag) return static_cast<int>(i);
  return 0;
}

const char* AudioCodecName(int32_t tag) {
  return AudioCodecs.empty() ? "" : AudioCodecs[static_cast<std::size_t>(FindAudioCodec(tag))].name;
}

const char* AudioCodecUrl(int32_t tag) {
  return AudioCodecs.empty() ? "" : AudioCodecs[static_cast<std::size_t>(FindAudioCodec(tag))].url;
}

}  // namespace catalogue
