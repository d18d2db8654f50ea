#include "catalogue/codecnames.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/texts.h"
#include "platform/textfield.h"

namespace catalogue {

std::vector<VIDEOCODEC> VideoCodecs;
std::vector<AUDIOCODEC> AudioCodecs;

namespace {

enum class Section { None, Video, Audio };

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

// "%x" of formatted input: optional blanks, optional 0x, hexadecimal digits.
bool ParseHex(std::string_view s, uint32_t& out) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  uint32_t v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    v = v << 4 | d;
    any = true;
  }
  out = v;
  return any;
}

}  // namespace

int LoadCodecNames(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/codecs.xml").c_str(), "r");
  if (!f) {
    analysis::SetLastErrorText(analysis::LangStrings[17]);
    return -1;
  }
  Section section = Section::None;
  char buf[255];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string_view line(buf);
    // Section switching is tested on every line, codec lines included.
    if (line.find("Video") != std::string_view::npos) section = Section::Video;
    if (line.find("Audio") != std::string_view::npos) section = Section::Audio;
    if (line.find("<Codec>") == std::string_view::npos || section == Section::None) continue;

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
      if (!ParseHex(code, tag)) continue;  // not a hexadecimal code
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
  for (std::size_t i = VideoCodecs.size(); i-- > 1;)
    if (strcasecmp(VideoCodecs[i].code, code) == 0) return static_cast<int>(i);
  return 0;
}

const char* VideoCodecName(const char* code) {
  return VideoCodecs.empty() ? "" : VideoCodecs[static_cast<std::size_t>(FindVideoCodec(code))].name;
}

const char* VideoCodecUrl(const char* code) {
  return VideoCodecs.empty() ? "" : VideoCodecs[static_cast<std::size_t>(FindVideoCodec(code))].url;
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
