#pragma once
// Readable names and web pages of video four-character codes and wave format
// tags, read once from codecs.xml. Entry 0 of each list is the fallback: it is
// never compared and is the answer when nothing else matches.
#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

struct VIDEOCODEC {
  char code[5];
  char name[50];
  char url[100];
};

struct AUDIOCODEC {
  uint16_t tag;
  char name[50];
  char url[100];
};

extern std::vector<VIDEOCODEC> VideoCodecs;
extern std::vector<AUDIOCODEC> AudioCodecs;

// Appends the codec lines of "<folder>/codecs.xml" to the lists. -1 with
// LangStrings[kTextNoCodecList] in LastErrorText when the file cannot be opened.
int LoadCodecNames(const std::string& folder);

int FindVideoCodec(const char* code);
const char* VideoCodecName(const char* code);
const char* VideoCodecUrl(const char* code);
// The name and the web page of one entry, found once ("" for both when the
// list is empty).
struct CodecTexts {
  const char* name;
  const char* url;
};
CodecTexts VideoCodecTexts(const char* code);

int FindAudioCodec(int32_t tag);
const char* AudioCodecName(int32_t tag);
const char* AudioCodecUrl(int32_t tag);

}  // namespace catalogue
