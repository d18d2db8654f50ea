// The media detector probe: describes the video and audio streams of a file
// that only the media framework can open, from their formats.
#include <string>

#include "analysis/framework.h"
#include "analysis/frameworkanswers.h"
#include "analysis/mediainfo.h"
#include "analysis/readers.h"
#include "platform/mediaclient.h"
#include "platform/textfield.h"

namespace analysis {

namespace {

using platform::media::MajorType;
using platform::media::StreamFacts;
using platform::media::StreamFormat;

// Whole seconds, cut toward zero; 0 for a length that is not a number or
// does not fit.
uint32_t WholeSeconds(double seconds) {
  if (!(seconds > 0) || seconds >= 4294967296.0) return 0;
  return static_cast<uint32_t>(seconds);
}

void DescribeVideo(MediaInfo& mi, const StreamFacts& s) {
  mi.videoDuration = WholeSeconds(s.length);
  if (s.format == StreamFormat::VideoInfo) {
    mi.width = s.width;
    mi.height = s.height;
    if (s.frameTime > 0) mi.frameRate = static_cast<uint32_t>(10000000000LL / s.frameTime);
  } else if (s.format == StreamFormat::VideoInfo2) {
    mi.width = s.width;
    mi.height = s.height;
    mi.videoByteRate = s.bitRate >> 3;
  }
}

void DescribeAudio(MediaInfo& mi, const StreamFacts& s, bool& firstAudio) {
  if (firstAudio) {
    mi.audioStreamCount = 0;
    firstAudio = false;
  }
  const unsigned k = mi.audioStreamCount;
  mi.audioStreamCount = static_cast<uint8_t>(mi.audioStreamCount + 1);
  if (k >= 3) return;  // counted only: the record has three tracks
  AudioTrackInfo& a = mi.audio[k];
  a.duration = WholeSeconds(s.length);
  a.formatTag = s.formatTag;
  platform::SetText(a.codecName, "");
  a.byteRate = s.byteRate;
  a.sampleRate = s.sampleRate;
  a.channels = static_cast<uint8_t>(s.channels);
}

}  // namespace

int ProbeDirectShow(const platform::media::DetectAnswer& detected, MediaInfo& mi) {
  if (platform::FAILED(detected.status.code)) return FailWithStatus(detected.status);
  bool firstAudio = true;
  for (const StreamFacts& s : detected.streams) {
    if (s.major == MajorType::Video) {
      DescribeVideo(mi, s);
    } else if (s.major == MajorType::Audio && s.format == StreamFormat::WaveFormat) {
      DescribeAudio(mi, s, firstAudio);
    }
  }
  return 0;
}

int ProbeDirectShow(const std::string& fileName) {
  return ProbeDirectShow(FrameworkStreams(fileName), *CurrentMediaInfo);
}

}  // namespace analysis
