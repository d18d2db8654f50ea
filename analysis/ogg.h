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
  enum class Kind : uint8_t { Blank, Video, Audio };
  struct Entry {
    Kind kind = Kind::Blank;
    uint8_t track = 0;    // audio track index (may be 3 or more)
    uint32_t serial = 0;  // the stream that set the entry
  };

  static std::size_t IndexOf(uint32_t serial) { return serial < 10 ? serial : 0; }

  void Set(uint32_t serial, Kind kind, uint8_t track = 0) { entries_[IndexOf(serial)] = {kind, track, serial}; }

  // The entry of the stream with this serial number. Streams that share entry
  // 0 are told apart by their full serial number: a page of another stream
  // finds a blank.
  Entry Find(uint32_t serial) const {
    const Entry& e = entries_[IndexOf(serial)];
    return e.kind != Kind::Blank && e.serial == serial ? e : Entry{};
  }

 private:
  std::array<Entry, 10> entries_{};
};

// Walks the beginning-of-stream pages from the start of head and fills the
// stream figures of mi; an unknown stream type gives a notice that names
// fileName. Returns the offset where the walk stopped (the header size).
std::size_t ReadStreamHeaders(ByteView head, MediaInfo& mi, StreamMap& map, ReaderReport& report,
                              std::string_view fileName);

// Searches tail (the last bytes of the file) backwards for the last page of a
// mapped stream and writes the playing time from its granule position into
// videoDuration, audio[0].duration and fileDuration. False when no page
// decides.
bool ReadPlayingTime(ByteView tail, MediaInfo& mi, const StreamMap& map);

}  // namespace analysis::ogg

namespace analysis {

// 0 success; -1 the start or the end of the file cannot be read.
int DescribeOgg(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
