#pragma once
// The description of one analysed media file: a flat, packed 872-byte record
// with fixed byte offsets. Integers are little-endian (the host order of every
// platform we build for); texts are zero-terminated inside their width and are
// written only through platform::SetText. Zero means "unknown" for numbers.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace analysis {

// What detection found a file to be (MediaInfo::containerKind): the reader
// that describes it follows from it.
enum ContainerKind : uint8_t {
  Avi = 0,
  Mpeg = 1,
  Ogg = 2,
  RealMedia = 3,
  DirectShow = 4,
  Asf = 5,
  Mp3 = 6,
  Matroska = 7,
  Undetected = 255,
};

// Support states of a stream.
enum SupportState : uint16_t {
  kNotDecodable = 0,
  kDecodable = 1,
  kNotTested = 2,
};

#pragma pack(push, 1)

struct AudioTrackInfo {
  uint16_t formatTag;   // wave format tag
  char codecName[40];
  char codecUrl[100];
  uint16_t supported;   // SupportState
  uint8_t channels;
  uint32_t lengthUnits; // samples, blocks or frames as the container counts them
  uint32_t sampleRate;  // Hz
  uint32_t byteRate;    // bytes per second
  uint32_t duration;    // whole seconds
  uint32_t size;        // bytes of this stream's data
};

struct MediaInfo {
  uint8_t containerKind;   // ContainerKind
  char containerLabel[10];
  char fileDate[20];       // "YYYY-MM-DD hh:mm:ss", UTC last-write time
  char playerUrl[100];
  uint32_t fileSize;       // low 32 bits of the size in bytes
  uint32_t fileSizeKiB;    // 64-bit size >> 10, low 32 bits
  uint32_t containerSize;  // size the container header declares
  uint32_t headerSize;     // bytes before the media data
  uint32_t fileDuration;   // seconds
  uint16_t qualityPercent;
  uint32_t audioOnly;
  char videoFourcc[5];     // file byte order, byte 4 always 0
  char videoCodecName[40];
  char videoCodecUrl[100];
  char videoDriver[30];
  char aspectRatio[8];
  uint16_t aspectX100;
  uint16_t videoSupported; // SupportState
  int32_t width;
  int32_t height;
  uint32_t frameCount;
  uint32_t frameRate;      // frames per second x 1000
  uint32_t videoDuration;  // seconds
  uint32_t videoSize;      // bytes
  uint32_t videoByteRate;  // bytes per second
  uint8_t audioStreamCount;
  uint32_t totalAudioSize;
  AudioTrackInfo audio[3];
};

#pragma pack(pop)

static_assert(sizeof(AudioTrackInfo) == 165);
static_assert(offsetof(AudioTrackInfo, formatTag) == 0);
static_assert(offsetof(AudioTrackInfo, codecName) == 2);
static_assert(offsetof(AudioTrackInfo, codecUrl) == 42);
static_assert(offsetof(AudioTrackInfo, supported) == 142);
static_assert(offsetof(AudioTrackInfo, channels) == 144);
static_assert(offsetof(AudioTrackInfo, lengthUnits) == 145);
static_assert(offsetof(AudioTrackInfo, sampleRate) == 149);
static_assert(offsetof(AudioTrackInfo, byteRate) == 153);
static_assert(offsetof(AudioTrackInfo, duration) == 157);
static_assert(offsetof(AudioTrackInfo, size) == 161);

static_assert(sizeof(MediaInfo) == 872);
static_assert(offsetof(MediaInfo, containerKind) == 0);
static_assert(offsetof(MediaInfo, containerLabel) == 1);
static_assert(offsetof(MediaInfo, fileDate) == 11);
static_assert(offsetof(MediaInfo, playerUrl) == 31);
static_assert(offsetof(MediaInfo, fileSize) == 131);
static_assert(offsetof(MediaInfo, fileSizeKiB) == 135);
static_assert(offsetof(MediaInfo, containerSize) == 139);
static_assert(offsetof(MediaInfo, headerSize) == 143);
static_assert(offsetof(MediaInfo, fileDuration) == 147);
static_assert(offsetof(MediaInfo, qualityPercent) == 151);
static_assert(offsetof(MediaInfo, audioOnly) == 153);
static_assert(offsetof(MediaInfo, videoFourcc) == 157);
static_assert(offsetof(MediaInfo, videoCodecName) == 162);
static_assert(offsetof(MediaInfo, videoCodecUrl) == 202);
static_assert(offsetof(MediaInfo, videoDriver) == 302);
static_assert(offsetof(MediaInfo, aspectRatio) == 332);
static_assert(offsetof(MediaInfo, aspectX100) == 340);
static_assert(offsetof(MediaInfo, videoSupported) == 342);
static_assert(offsetof(MediaInfo, width) == 344);
static_assert(offsetof(MediaInfo, height) == 348);
static_assert(offsetof(MediaInfo, frameCount) == 352);
static_assert(offsetof(MediaInfo, frameRate) == 356);
static_assert(offsetof(MediaInfo, videoDuration) == 360);
static_assert(offsetof(MediaInfo, videoSize) == 364);
static_assert(offsetof(MediaInfo, videoByteRate) == 368);
static_assert(offsetof(MediaInfo, audioStreamCount) == 372);
static_assert(offsetof(MediaInfo, totalAudioSize) == 373);
static_assert(offsetof(MediaInfo, audio) == 377);
static_assert(offsetof(MediaInfo, audio) + sizeof(AudioTrackInfo) == 542);
static_assert(offsetof(MediaInfo, audio) + 2 * sizeof(AudioTrackInfo) == 707);

// Number of audio tracks that have a sub-record.
inline unsigned TrackCount(const MediaInfo& mi) { return mi.audioStreamCount < 3 ? mi.audioStreamCount : 3u; }

// The four-character code as the 32-bit value stored in file byte order.
uint32_t FourccValue(const MediaInfo& mi);

// A zero-filled record, or null when memory cannot be obtained.
std::unique_ptr<MediaInfo> NewMediaInfo();

// The record that the entry points without a record argument work on
// (DetectContainer, the Read* readers, ProbeDirectShow(fileName),
// TestPlayback(fileName, mode), CompleteMediaInfo()). Not owned. The pipeline,
// the list and its formatters pass their records explicitly and never set it.
extern MediaInfo* CurrentMediaInfo;

}  // namespace analysis
