// Fuzz targets for the text formats the programs read (KV_FUZZ_TEXT selects).
#include <sys/stat.h>

#include <string>

#include "analysis/format.h"
#include "analysis/texts.h"
#include "app/language.h"
#include "catalogue/codecnames.h"
#include "fuzz/fuzz_common.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
#if KV_FUZZ_TEXT == 1
  // Language file, then every slot used as a format with typical arguments.
  app::ReadLanguageFile(fuzz::WriteScratch(data, size));
  for (const std::string& s : analysis::LangStrings) {
    (void)analysis::FormatText(s, {"text", "name"});
    (void)analysis::FormatText(s, {12345u, 678});
  }
#elif KV_FUZZ_TEXT == 2
  // codecs.xml in a folder of its own.
  static const std::string folder = fuzz::ScratchPath(".dir");
  mkdir(folder.c_str(), 0700);
  fuzz::WriteScratch(data, size);
  std::rename(fuzz::ScratchPath(".bin").c_str(), (folder + "/codecs.xml").c_str());
  catalogue::VideoCodecs.clear();
  catalogue::AudioCodecs.clear();
  catalogue::LoadCodecNames(folder);
  (void)catalogue::VideoCodecName("XVID");
  (void)catalogue::AudioCodecName(0x55);
#elif KV_FUZZ_TEXT == 3
  // Settings file with the "Quality" keys.
  const std::string& path = fuzz::WriteScratch(data, size);
  (void)platform::GetPrivateProfileIntA("Quality", "VideoWidthMin", 160, path);
  (void)platform::GetPrivateProfileIntA("quality", "AudioFreqPerc", 40, path);
#endif
  return 0;
}
