// Fuzz targets for the text formats the programs read (KV_FUZZ_TEXT selects):
// 1 a language file, 2 codecs.xml, 3 kelvidor.ini.
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/complete.h"
#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/language.h"
#include "catalogue/codecnames.h"
#include "fuzz/fuzz_common.h"
#include "platform/store/ini.h"
#include "platform/system/textfield.h"

namespace {

#if KV_FUZZ_TEXT == 3
// Records of the shapes RateQuality meets: video with audio, MPEG video
// without a bit rate, audio alone, and figures at the edges of their fields.
void RateRecords() {
  auto mi = analysis::NewMediaInfo();
  const auto rate = [&](uint32_t fps, int32_t width, uint32_t videoRate, uint32_t audioRate, uint32_t hz,
                        analysis::ContainerKind kind) {
    *mi = analysis::MediaInfo{};
    mi->frameRate = fps;
    mi->width = width;
    mi->videoByteRate = videoRate;
    mi->audio[0].byteRate = audioRate;
    mi->audio[0].sampleRate = hz;
    mi->containerKind = kind;
    (void)analysis::RateQuality(*mi);
  };
  rate(25000, 640, 125000, 16000, 44100, analysis::Avi);
  rate(29970, 320, 0, 0, 0, analysis::Mpeg);
  rate(0, 0, 0, 24000, 48000, analysis::Ogg);
  rate(0xFFFFFFFFu, 0x7FFFFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, analysis::Asf);
  rate(1000, -1, 1, 1, 1000, analysis::Avi);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
#if KV_FUZZ_TEXT == 1
  // A language file over empty tables, then every text used as a format with
  // the argument lists the program passes.
  for (std::string& s : texts::LangStrings) s.clear();
  for (app::ColumnDef& c : app::ColumnDefs) c.caption.clear();
  if (!app::ReadLanguageFile(fuzz::WriteScratch(data, size, "lang.txt"))) fuzz::Fault("language file not read");
  for (const std::string& s : texts::LangStrings) {
    (void)analysis::FormatText(s, {});
    (void)analysis::FormatText(s, {"text", "name"});
    (void)analysis::FormatText(s, {12345u, 678});
    (void)analysis::FormatText(s, {-1, "name", 2.5});
    texts::SetLastErrorText(s);
  }
  char field[40];
  for (const app::ColumnDef& c : app::ColumnDefs) platform::SetText(field, c.caption);
#elif KV_FUZZ_TEXT == 2
  // codecs.xml in the scratch folder, read into empty lists, then looked up
  // by every code it holds and by a few fixed ones.
  fuzz::WriteScratch(data, size, "codecs.xml");
  catalogue::VideoCodecs.clear();
  catalogue::AudioCodecs.clear();
  catalogue::LoadCodecNames(fuzz::ScratchFolder());
  for (const catalogue::VIDEOCODEC& v : catalogue::VideoCodecs) {
    const std::string code(v.code, strnlen(v.code, sizeof v.code));
    (void)catalogue::VideoCodecName(code.c_str());
    (void)catalogue::VideoCodecUrl(code.c_str());
  }
  for (const catalogue::AUDIOCODEC& a : catalogue::AudioCodecs) {
    (void)catalogue::AudioCodecName(a.tag);
    (void)catalogue::AudioCodecUrl(a.tag);
  }
  for (const char* code : {"XVID", "xvid", "", "DIV"}) (void)catalogue::VideoCodecName(code);
  for (int32_t tag : {0x55, 0, -1, 0x10000}) (void)catalogue::AudioCodecName(tag);
#elif KV_FUZZ_TEXT == 3
  // kelvidor.ini in the Windows directory, read by bare name as the quality
  // rating reads it.
  static const bool once = [] { return setenv("WINDIR", fuzz::ScratchFolder().c_str(), 1) == 0; }();
  (void)once;
  fuzz::WriteScratch(data, size, "kelvidor.ini");
  (void)platform::GetPrivateProfileIntA("Quality", "VideoWidthMin", 160, "kelvidor.ini");
  (void)platform::GetPrivateProfileIntA("quality", "AudioFreqPerc", 40, "kelvidor.ini");
  RateRecords();
#endif
  return 0;
}
