#pragma once
// The playback support test and the media detector probe: rules over what the
// media layer answered (platform/wire/mediadata.h), and the same asking the layer
// about a file first.
#include <cstddef>
#include <string>

#include "analysis/mediainfo.h"
#include "platform/wire/mediadata.h"

namespace analysis {

// The playback test's rules over a rendered graph, on mi; mode 1 (fill) or 0
// (check). 0 when the test passes, else -1 with the status's text in
// LastErrorText.
int TestPlayback(const platform::media::RenderAnswer& rendered, int mode, MediaInfo& mi);

// The probe's rules over the detector's streams, on mi. 0 when the detector
// opened the file, else -1 with the status's text in LastErrorText.
int ProbeDirectShow(const platform::media::DetectAnswer& detected, MediaInfo& mi);

// Puts a failed status's text, cut to kFrameworkTextMax bytes at a character
// boundary, into LastErrorText; returns -1.
constexpr std::size_t kFrameworkTextMax = 100;
int FailWithStatus(const platform::media::Status& status);

// The playback test and the probe of a file: the layer is asked, the rules
// above applied to mi.
int TestPlayback(const std::string& fileName, int mode, MediaInfo& mi);
int ProbeDirectShow(const std::string& fileName, MediaInfo& mi);

}  // namespace analysis
