#pragma once
// MPEG audio elementary files (Layers I, II and III of MPEG-1, MPEG-2 and
// MPEG-2.5: MP1, MP2, MP3). ID3v2 tags in front are skipped by their sizes;
// ID3v1, APEv2, Lyrics3 and appended ID3v2 tags at the end are left out of
// the audio size. The stream must begin with a chain of frames whose headers
// agree (random bytes rarely do), found in the first block. Its length and
// average rate come from a Xing/Info or VBRI header when the first frame is
// one, else from the frames of the first block and the audio size.
#include <cstddef>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// The frames are looked for in this many bytes after the ID3v2 tags. Besides
// that block the reader reads the ID3v2 headers and, at the end, the headers
// and footers of the tags there (a Lyrics3 v1 tag in one read of its largest
// size): at most kMpegAudioMaxReads reads of kMpegAudioMaxBytes in all.
// A short block of kMpegAudioShortRead bytes (less the tags when they are
// short) comes first: it settles a file whose first frame counts the stream.
inline constexpr std::size_t kMpegAudioHeadRead = 64 * 1024;
inline constexpr std::size_t kMpegAudioShortRead = 8 * 1024;
inline constexpr int kMpegAudioMaxReads = 41;
inline constexpr std::size_t kMpegAudioMaxBytes =
    kMpegAudioShortRead + kMpegAudioHeadRead + 6 * (128 + 32 + 5120) + 16 * 10;

// 0: MPEG audio, described in file. -1: not MPEG audio (report untouched).
int DescribeMpegAudio(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
