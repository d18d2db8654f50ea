#pragma once
// Record completion and the quality figure.
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/mediainfo.h"
#include "platform/media/decoders.h"

namespace analysis {

// Name of the settings file with the section "Quality", read by bare name.
inline constexpr const char* kQualityIniName = "kelvidor.ini";

// Derives missing figures, codec names, support states and the quality figure
// of mi.
void Complete(MediaInfo& mi);

// Quality figure 0-100 of mi from the "Quality" settings.
uint16_t RateQuality(const MediaInfo& mi);

// The decoder checks completion asks: by default the media framework's.
struct DecoderChecks {
  std::function<platform::DecoderFor(uint32_t fourcc)> video;
  std::function<platform::DecoderFor(uint16_t formatTag)> audio;
};
// Replaces the checks (an empty function: the framework's) and returns the
// ones in place before; tests give fixed answers this way.
DecoderChecks SetDecoderChecks(DecoderChecks checks);

// "4:3", "16:9", "2.21:1", or "%d.%d:1" of v / 100 and v % 100.
std::string AspectRatioText(unsigned v);

}  // namespace analysis
