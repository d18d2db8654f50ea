#pragma once
// Record completion and the quality figure.
#include <cstdint>
#include <string>

namespace analysis {

// Name of the settings file with the section "Quality", read by bare name.
inline constexpr const char* kQualityIniName = "kelvidor.ini";

// Quality figure 0-100 of CurrentMediaInfo from the "Quality" settings.
uint16_t RateQuality();

// "4:3", "16:9", "2.21:1", or "%d.%d:1" of v / 100 and v % 100.
std::string AspectRatioText(unsigned v);

}  // namespace analysis
