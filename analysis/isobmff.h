#pragma once
// ISO base media files: MP4, QuickTime MOV, M4A/M4V/M4B, 3GP/3G2, F4V. The
// top-level boxes are walked by their headers (32-bit or 64-bit sizes, a box
// that runs to the end of the file); the movie box (moov, before or after
// the media data) gives each track from trak/mdia/minf/stbl: its handler,
// sample description (codec and its configuration), durations (mvhd, mdhd,
// the edit list), sample counts, times and sizes. Fragmented files add each
// movie fragment's runs (moof/traf/trun) to their tracks.
//
// What is read: the first and the last kIsoBlock bytes, the header of each
// top-level box beyond them (at most kIsoMaxTopBoxes), the movie box (at most
// kIsoMaxMovieBox bytes), at most kIsoMaxFragments movie fragment boxes, and
// for MPEG audio the header of its first frame, where the chunk table points
// (its layer and rate); never the media data otherwise.
#include <cstddef>
#include <cstdint>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

inline constexpr std::size_t kIsoBlock = 65536;
inline constexpr uint64_t kIsoMaxMovieBox = 64u << 20;
inline constexpr int kIsoMaxTopBoxes = 16384;
inline constexpr int kIsoMaxFragments = 4096;

// 0 when the source is an ISO base media file with a movie box; -1 when it
// is none (errorText empty) or its movie box cannot be read (errorText).
int DescribeIsoMedia(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
