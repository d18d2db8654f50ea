#pragma once
// Matroska and WebM reader. From the EBML header and the Segment's SeekHead,
// Info, Tracks and Tags it fills the playing time, the first video track, the
// audio tracks and, where a muxer wrote statistics tags, the byte rates,
// frame count and stream sizes. It reads the first kMatroskaHeadSize bytes
// (the first kMatroskaFirstRead of them, and the rest only when the elements
// before the first Cluster reach beyond them) and at most
// kMatroskaFurtherReads further blocks of at most kMatroskaFurtherReadSize
// bytes where the SeekHead places Info, Tracks or Tags beyond the head.
#include <cstddef>

#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

inline constexpr std::size_t kMatroskaHeadSize = 65536;
inline constexpr std::size_t kMatroskaFirstRead = 16384;
inline constexpr std::size_t kMatroskaFurtherReadSize = 65536;
inline constexpr int kMatroskaFurtherReads = 2;

// 0 when the source holds a Matroska or WebM segment; -1 when it cannot be
// read (the report's error: ReaderText::CannotOpen) or is no such segment
// (no error: the pipeline's default text stays).
int DescribeMatroska(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
