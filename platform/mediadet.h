#pragma once
// The media detector (IMediaDet): the streams of a file and their media
// types, from GStreamer's discoverer in the media helper.
//
// Each video stream has a video info header: FORMAT_VideoInfo with the frame
// time (AvgTimePerFrame) when the frame rate is known, else FORMAT_VideoInfo2
// with the bit rate. Each audio stream has FORMAT_WaveFormatEx with the wave
// format tag of its caps (0 when no tag stands for them), channels, sample
// rate and byte rate. Streams that carry no media (a tag stream, an audio
// stream of rate 0) are not streams. The discoverer gives no per-stream
// length: every stream has the file's length.
//
// When the discoverer gives no bit rate for the only stream of a file, the
// byte rate is the file's size over its length.
#include <cstddef>
#include <string>

#include "platform/mediatypes.h"
#include "platform/mediawire.h"

namespace platform {

class MediaDet {
 public:
  // Opens the file and reads its streams. A failure carries GStreamer's text
  // (AMGetErrorText), or MF_E_HOST_CRASHED / MF_E_HOST_TIMEOUT.
  HRESULT put_Filename(const std::string& fileName);
  HRESULT get_OutputStreams(long* count) const;
  HRESULT put_CurrentStream(long index);
  HRESULT get_StreamMediaType(AM_MEDIA_TYPE* mt) const;
  // Length of the current stream in seconds.
  HRESULT get_StreamLength(double* seconds) const;

 private:
  bool opened_ = false;
  std::size_t current_ = 0;
  media::DetectAnswer answer_;
};

}  // namespace platform
