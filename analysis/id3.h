#pragma once
// ID3v2 tags in front of audio data (MP3, AAC, FLAC, AC-3, ...), skipped by
// their declared sizes.
#include <cstdint>

#include "analysis/source.h"

namespace analysis {

// At most this many tags in a row are skipped; files with more are taken
// as they are from the last one skipped.
inline constexpr int kMaxId3v2Tags = 16;

// The offset just past the ID3v2 tags (one or several in a row) that begin
// at offset: the offset itself when none begins there. A tag's size is the
// syncsafe size of its header (ten bytes) plus the header, and the footer
// (ten bytes) where version 4's flag says there is one. A tag that claims
// more bytes than the source has ends at the source's end.
int64_t Id3v2End(const ByteSource& source, int64_t offset = 0);

}  // namespace analysis
