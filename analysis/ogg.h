#pragma once
// Ogg and OGM reader: the stream-opening pages at the start of the file give
// the streams, the last page of a known stream near the end of the file gives
// the playing time. The two steps work over bytes already read, so each can be
// run on its own over any buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/bytes.h"
#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis::ogg {

// Bytes read from each end of the file.
inline constexpr std::size_t kReadSize = 16384;

// Connects a page to the stream it belongs to. Ten entries indexed by serial
// number; serial numbers of 10 or more share entry 0.
class StreamMap {
 public:
  // How a stream's granule positions count: OGM video in frames at the
  // record's frame rate, OGM audio and Vorbis in samples at the track's rate
  // (both on the low 32 bits); Theora in frames with the keyframe number
  // shifted into the high bits; Opus, FLAC and Speex in samples at the track's
  // rate less a pre-skip.
  enum class Kind : uint8_t { Blank, Video, Audio, Theora, Samples };
  struct Entry {
    Kind kind = Kind::Blank;
    uint8_t track = 0;    // audio track index (may be 3 or more)
    uint32_t serial = 0;  // the stream that set the entry
    uint8_t keyframeShift = 0;                       // Theora
    uint32_t rateNumerator = 0, rateDenominator = 0;  // Theora: frames per second
    uint16_t preSkip = 0;                            // Opus: samples dropped at the start
    bool rateUnknown = false;  // the header gives no bit rate
  };

  static std::size_t IndexOf(uint32_t serial) { return serial < 10 ? serial : 0; }

  void Set(uint32_t serial, Kind kind, uint8_t track = 0) { Set(Entry{kind, track, serial}); }
  void Set(const Entry& e) {
    entries_[IndexOf(e.serial)] = e;
    last_ = e;
  }

  // The entry of the stream with this serial number. Streams that share entry
  // 0 are told apart by their full serial number: a page of another stream
  // finds a blank.
  Entry Find(uint32_t serial) const {
    const Entry& e = entries_[IndexOf(serial)];
    return e.kind != Kind::Blank && e.serial == serial ? e : Entry{};
  }

  // Streams opened in the file (Skeleton's not counted), and the entry set
  // last.
  void CountStream() { ++streams_; }
  unsigned Streams() const { return streams_; }
  const Entry& Last() const { return last_; }

 private:
  std::array<Entry, 10> entries_{};
  Entry last_{};
  unsigned streams_ = 0;
};

// The playing time of the last page that decided, in seconds (rounded) and in
// milliseconds.
struct PlayingTime {
  uint32_t seconds = 0;
  double milliseconds = 0;
};

// Walks the beginning-of-stream pages from the start of head and fills the
// stream figures of mi; an unknown stream type gives a notice that names
// fileName. Returns the offset where the walk stopped (the header size).
std::size_t ReadStreamHeaders(ByteView head, MediaInfo& mi, StreamMap& map, ReaderReport& report,
                              std::string_view fileName);

// Searches tail (the last bytes of the file) backwards for the last page of a
// mapped stream and writes the playing time from its granule position into
// videoDuration, audio[0].duration and fileDuration (and into *time when
// given). False when no page decides.
bool ReadPlayingTime(ByteView tail, MediaInfo& mi, const StreamMap& map, PlayingTime* time = nullptr);

}  // namespace analysis::ogg

namespace analysis {

// 0 success; -1 the start or the end of the file cannot be read.
int DescribeOgg(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
