#pragma once
// Media files made by ffmpeg at test time (cached per process): two seconds
// of 320x240 video at 25 frames per second and a 44.1 kHz mono tone.
#include <string>

#include "support/testutil.h"

namespace samples {

inline const std::string kVideo = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ";
inline const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
inline const std::string kBoth = kVideo + kAudio + "-shortest ";

struct Sample {
  const char* name;  // file name, which gives ffmpeg the container
  const char* codecs;
  bool video;
};

inline const Sample kAvi{"clip.avi", "-c:v mpeg4 -vtag XVID -c:a libmp3lame", true};
inline const Sample kMpeg{"clip.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg", true};
inline const Sample kOgg{"clip.ogg", "-c:v libtheora -c:a libvorbis", true};
inline const Sample kReal{"clip.rm", "-c:v rv20 -c:a ac3", true};
inline const Sample kAsf{"clip.wmv", "-c:v wmv2 -c:a wmav2", true};
inline const Sample kMatroska{"clip.mkv", "-c:v libx264 -c:a libvorbis", true};
inline const Sample kMp4{"clip.mp4", "-c:v libx264 -c:a aac", true};
inline const Sample kMp3{"song.mp3", "-c:a libmp3lame", false};
inline const Sample kWav{"tone.wav", "-c:a pcm_s16le", false};

// The file, or empty when ffmpeg cannot make it.
inline std::string Make(const Sample& s) {
  return testutil::CachedMedia(s.name, (s.video ? kBoth : kAudio) + s.codecs);
}

}  // namespace samples
