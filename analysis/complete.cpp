#include "analysis/complete.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/format.h"
#include "analysis/mediainfo.h"
#include "catalogue/codecnames.h"
#include "platform/media/decoders.h"
#include "platform/store/ini.h"
#include "platform/system/textfield.h"

namespace analysis {
namespace {

// A format tag's name is read into a 48-byte field; the record's codec name
// field is no wider, so the cut of storing it there covers that one.
static_assert(sizeof(AudioTrackInfo::codecName) <= 48);

DecoderChecks g_checks;

platform::DecoderFor VideoCheck(uint32_t fourcc) {
  return g_checks.video ? g_checks.video(fourcc) : platform::VideoDecoderFor(fourcc);
}

platform::DecoderFor AudioCheck(uint16_t tag) {
  return g_checks.audio ? g_checks.audio(tag) : platform::AudioDecoderFor(tag);
}

struct AspectName {
  const char* text;
  unsigned nominal, lower, upper;  // matches lower <= v < upper
};

constexpr AspectName kAspectNames[] = {
    {"4:3", 133, 111, 154},
    {"16:9", 178, 156, 199},
    {"2.21:1", 221, 201, 240},
};

// A weight P and a range lo..hi from the "Quality" section.
struct Share {
  int p, lo, hi;
};

// The "Quality" section, read afresh for every rated file.
class QualitySettings {
 public:
  QualitySettings() : section_(platform::ProfileSection::Read("Quality", kQualityIniName)) {}
  // Kept as 16-bit, as the settings are stored.
  int Get(std::string_view key, int defaultValue) const {
    return static_cast<uint16_t>(section_.GetInt(key, defaultValue));
  }
  Share Read(std::string_view name, int p, int lo, int hi) const {
    return {Get(name, "Perc", p), Get(name, "Min", lo), Get(name, "Max", hi)};
  }

 private:
  // The key of a share's name and suffix, put together on the stack: every
  // rated file asks for a dozen of them.
  int Get(std::string_view name, std::string_view suffix, int defaultValue) const {
    char key[32];
    if (name.size() + suffix.size() > sizeof key) return Get(std::string(name) + std::string(suffix), defaultValue);
    std::memcpy(key, name.data(), name.size());
    std::memcpy(key + name.size(), suffix.data(), suffix.size());
    return Get(std::string_view(key, name.size() + suffix.size()), defaultValue);
  }

  platform::ProfileSection section_;
};

// ((x - lo) * P) / (hi - lo), limited to 0..P; a share with hi == lo scores 0.
// Worked in 64 bits: a width from a file may be any 32-bit number, and the
// product must not overflow.
int Score(int32_t x, const Share& s) {
  if (s.hi == s.lo) return 0;
  const int64_t v = ((static_cast<int64_t>(x) - s.lo) * s.p) / (s.hi - s.lo);
  if (v < 0) return 0;
  return v > s.p ? s.p : static_cast<int>(v);
}

}  // namespace

std::string AspectRatioText(unsigned v) {
  for (const AspectName& a : kAspectNames)
    if (a.lower <= v && v < a.upper) return a.text;
  return FormatText("%d.%d:1", {v / 100, v % 100});
}

uint16_t RateQuality(const MediaInfo& mi) {
  const QualitySettings settings;
  const uint16_t fps = static_cast<uint16_t>(mi.frameRate / 1000);
  int q = 0;
  if (fps != 0) q = Score(fps, settings.Read("VideoFramerate", 20, 20, 30));
  if (mi.width != 0) q += Score(mi.width, settings.Read("VideoWidth", 30, 160, 640));

  int t;
  if (mi.videoByteRate != 0) {
    t = Score(static_cast<uint16_t>(mi.videoByteRate * 8u / 1000u), settings.Read("VideoBitrate", 30, 500, 2000));
  } else {
    t = q != 0 ? settings.Get("VideoBitratePerc", 30) / 2 : 0;
  }
  if (mi.containerKind == Mpeg) t /= 2;
  q += t;

  if (q != 0) {
    if (mi.audio[0].byteRate != 0)
      t = Score(static_cast<uint16_t>(mi.audio[0].byteRate * 8u / 1000u), settings.Read("AudioBitrate", 20, 96, 192));
    else
      t = settings.Get("AudioBitratePerc", 20) / 2;
    return static_cast<uint16_t>(q + t);
  }

  // No video figures: rate the audio alone.
  q = Score(static_cast<uint16_t>(mi.audio[0].sampleRate / 1000u), settings.Read("AudioFreq", 40, 5, 64));
  const Share bitrate{100 - settings.Get("AudioFreqPerc", 40), settings.Get("AudioBitrateMin", 96),
                      settings.Get("AudioBitrateMax", 192)};
  t = Score(static_cast<uint16_t>(mi.audio[0].byteRate * 8u / 1000u), bitrate);
  return static_cast<uint16_t>(q + t);
}

DecoderChecks SetDecoderChecks(DecoderChecks checks) { return std::exchange(g_checks, std::move(checks)); }

void Complete(MediaInfo& mi) {
  const unsigned n = TrackCount(mi);
  const bool hasFourcc = mi.videoFourcc[0] != 0;
  // Widened to the full code, terminator included.
  char fourcc[5];
  platform::SetText(fourcc, platform::GetText(mi.videoFourcc));

  if (!hasFourcc) mi.audioOnly = 1;
  // Whether a decoder is installed, and its module as the driver.
  if (hasFourcc && mi.videoSupported == kNotDecodable) {
    const platform::DecoderFor d = VideoCheck(FourccValue(mi));
    mi.videoSupported = d.found ? kDecodable : kNotDecodable;
    if (d.found) platform::SetText(mi.videoDriver, d.module);
  }
  if (hasFourcc && (mi.videoCodecName[0] == 0 || mi.videoCodecUrl[0] == 0)) {
    const catalogue::CodecTexts texts = catalogue::VideoCodecTexts(fourcc);
    if (mi.videoCodecName[0] == 0) platform::SetText(mi.videoCodecName, texts.name);
    if (mi.videoCodecUrl[0] == 0) platform::SetText(mi.videoCodecUrl, texts.url);
  }
  if (mi.aspectX100 == 0 && mi.height != 0)
    mi.aspectX100 = static_cast<uint16_t>(static_cast<uint32_t>(mi.width) * 100u / static_cast<uint32_t>(mi.height));
  if (mi.aspectRatio[0] == 0 && mi.aspectX100 != 0)
    platform::SetText(mi.aspectRatio, AspectRatioText(mi.aspectX100));

  // The first track's length, then each track's decoder, names, length and size.
  AudioTrackInfo& a0 = mi.audio[0];
  if (a0.duration == 0) a0.duration = mi.fileDuration;
  if (n == 1 && (a0.duration < 60 || a0.duration > 10800) && mi.frameCount != 0 && mi.frameRate != 0)
    a0.duration = mi.frameCount * 1000u / mi.frameRate;
  if (mi.audioOnly && a0.duration == 0 && a0.byteRate != 0)
    a0.duration = a0.size / a0.byteRate;

  mi.totalAudioSize = 0;  // the sizes derived here
  for (unsigned i = 0; i < n; ++i) {
    AudioTrackInfo& a = mi.audio[i];
    if (a.formatTag != 0 && a.supported == kNotDecodable) {
      const platform::DecoderFor d = AudioCheck(a.formatTag);
      a.supported = d.found ? kDecodable : kNotDecodable;
      if (d.found && a.codecName[0] == 0) platform::SetText(a.codecName, d.formatName);
    }
    if (a.codecName[0] == 0 && a.formatTag != 0) platform::SetText(a.codecName, catalogue::AudioCodecName(a.formatTag));
    if (a.codecUrl[0] == 0 && a.formatTag != 0) platform::SetText(a.codecUrl, catalogue::AudioCodecUrl(a.formatTag));
    if (a.duration == 0) a.duration = a0.duration;
    if (a.size == 0 && a.byteRate != 0 && a.duration != 0) {
      a.size = a.byteRate * a.duration;
      mi.totalAudioSize += a.size;
    }
    if (a.lengthUnits == 0 && a.duration != 0 && a.sampleRate != 0) a.lengthUnits = a.duration * a.sampleRate;
  }
  // Tracks past the third count with the first one's size.
  for (unsigned i = 3; i < mi.audioStreamCount; ++i) mi.totalAudioSize += a0.size;

  // Lengths, then the video's size from what the rest leaves, its rate and
  // frames, and the container's size.

  if (mi.videoDuration == 0 && mi.frameCount != 0 && mi.frameRate != 0)
    mi.videoDuration = mi.frameCount * 1000u / mi.frameRate;
  if (mi.videoDuration == 0) mi.videoDuration = mi.fileDuration;
  if (mi.fileDuration == 0) mi.fileDuration = mi.videoDuration != 0 ? mi.videoDuration : a0.duration;
  if (a0.duration == 0 && mi.videoDuration != 0)
    for (AudioTrackInfo& a : mi.audio) a.duration = mi.videoDuration;
  if (mi.videoSize == 0 && mi.videoByteRate != 0 && mi.videoDuration != 0)
    mi.videoSize = mi.videoByteRate * mi.videoDuration;
  if (mi.videoSize == 0 && mi.containerSize != 0 && mi.totalAudioSize != 0)
    mi.videoSize = mi.containerSize - mi.headerSize - mi.totalAudioSize;
  if (mi.videoSize == 0 && mi.fileSize != 0 && mi.totalAudioSize != 0 && mi.fileSize > mi.totalAudioSize)
    mi.videoSize = mi.fileSize - mi.headerSize - mi.totalAudioSize;
  if (mi.videoSize == 0 && mi.audioStreamCount == 0)
    mi.videoSize = (mi.containerSize != 0 ? mi.containerSize : mi.fileSize) - mi.headerSize;
  if (mi.videoByteRate == 0 && mi.videoSize != 0 && mi.videoDuration != 0)
    mi.videoByteRate = mi.videoSize / mi.videoDuration;
  if (mi.frameCount == 0 && mi.frameRate != 0 && mi.videoDuration != 0)
    mi.frameCount = mi.frameRate * mi.videoDuration / 1000u;
  if (mi.frameRate == 0 && mi.frameCount != 0 && mi.videoDuration != 0)
    mi.frameRate = mi.frameCount * 1000u / mi.videoDuration;
  if (mi.containerSize == 0 && mi.videoSize != 0 && mi.totalAudioSize != 0)
    mi.containerSize = mi.headerSize + mi.videoSize + mi.totalAudioSize;

  mi.qualityPercent = RateQuality(mi);
}

}  // namespace analysis
