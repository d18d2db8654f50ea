// The media detector probe: describes the video and audio streams of a file
// that only the media framework can open, from their media types.
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/readers.h"
#include "texts/texts.h"
#include "platform/mediadet.h"
#include "platform/mediaerrors.h"
#include "platform/textfield.h"

namespace analysis {

using namespace texts;
namespace {

using platform::AM_MEDIA_TYPE;
using platform::HRESULT;

constexpr uint32_t kErrorTextMax = 100;

int Fail(HRESULT hr) {
  char text[kErrorTextMax + 1];
  platform::AMGetErrorTextA(hr, text, sizeof text);
  SetLastErrorText(text);
  return -1;
}

// Whole seconds, cut toward zero; 0 for a length that is not a number or
// does not fit.
uint32_t WholeSeconds(double seconds) {
  if (!(seconds > 0) || seconds >= 4294967296.0) return 0;
  return static_cast<uint32_t>(seconds);
}

void DescribeVideo(MediaInfo& mi, const AM_MEDIA_TYPE& mt, double length) {
  mi.videoDuration = WholeSeconds(length);
  if (mt.formattype == platform::FORMAT_MPEGVideo || mt.formattype == platform::FORMAT_VideoInfo) {
    platform::VIDEOINFOHEADER vih;
    if (!platform::ReadFormatBlock(mt, &vih)) return;  // block shorter than its header
    mi.width = vih.bmiHeader.biWidth;
    mi.height = vih.bmiHeader.biHeight;
    if (vih.AvgTimePerFrame > 0) {
      const int64_t rate = 10000000000LL / vih.AvgTimePerFrame;
      mi.frameRate = static_cast<uint32_t>(rate);
    }
  } else if (mt.formattype == platform::FORMAT_MPEG2Video || mt.formattype == platform::FORMAT_VideoInfo2) {
    platform::VIDEOINFOHEADER2 vih2;
    if (!platform::ReadFormatBlock(mt, &vih2)) return;
    mi.width = vih2.rcSource.right;
    mi.height = vih2.rcSource.bottom;
    mi.videoByteRate = vih2.dwBitRate >> 3;
  }
}

void DescribeAudio(MediaInfo& mi, const AM_MEDIA_TYPE& mt, double length, bool& firstAudio) {
  platform::WAVEFORMATEX wfx;
  if (!platform::ReadFormatBlock(mt, &wfx)) return;  // skipped, not counted
  if (firstAudio) {
    mi.audioStreamCount = 0;
    firstAudio = false;
  }
  const unsigned k = mi.audioStreamCount;
  mi.audioStreamCount = static_cast<uint8_t>(mi.audioStreamCount + 1);
  if (k >= 3) return;  // counted only: the record has three tracks
  AudioTrackInfo& a = mi.audio[k];
  a.duration = WholeSeconds(length);
  a.formatTag = wfx.wFormatTag;
  platform::SetText(a.codecName, "");
  a.byteRate = wfx.nAvgBytesPerSec;
  a.sampleRate = wfx.nSamplesPerSec;
  a.channels = static_cast<uint8_t>(wfx.nChannels);
}

}  // namespace

int ProbeDirectShow(const std::string& fileName) {
  platform::MediaDet det;
  const HRESULT hr = det.put_Filename(fileName);
  if (platform::FAILED(hr)) return Fail(hr);

  MediaInfo& mi = *CurrentMediaInfo;
  bool firstAudio = true;
  long count = 0;
  det.get_OutputStreams(&count);
  for (long i = 0; i < count; ++i) {
    det.put_CurrentStream(i);
    AM_MEDIA_TYPE mt;
    det.get_StreamMediaType(&mt);
    double length = 0;
    if (platform::FAILED(det.get_StreamLength(&length))) length = 0;
    if (mt.majortype == platform::MEDIATYPE_Video) {
      DescribeVideo(mi, mt, length);
    } else if (mt.majortype == platform::MEDIATYPE_Audio && mt.formattype == platform::FORMAT_WaveFormatEx) {
      DescribeAudio(mi, mt, length, firstAudio);
    }
  }
  return 0;
}

}  // namespace analysis
