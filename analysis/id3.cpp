/*
 * Steps from header to header over the ID3v2 tags in a row, reading ten bytes of each and no tag
 * body.
 */
#include "analysis/id3.h"

#include <algorithm>

#include "analysis/bytes.h"

namespace analysis {

int64_t Id3v2End(const ByteSource& source, int64_t offset) {
  const int64_t size = source.Size();
  for (int tags = 0; tags < kMaxId3v2Tags && offset >= 0 && offset < size; ++tags) {
    // "ID3", major version, revision, flags, four bytes of 7 bits each.
    uint8_t header[10];
    const ByteView h(header, source.ReadAt(offset, header, sizeof header));
    if (!h.Match(0, "ID3") || h.size() < sizeof header) break;
    const uint8_t major = h.U8(3);
    if (major < 2 || major > 4 || h.U8(4) == 0xFF) break;
    if (((h.U8(6) | h.U8(7) | h.U8(8) | h.U8(9)) & 0x80) != 0) break;  // not syncsafe
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so 267 with the header.
    int64_t length = 10 + (int64_t{h.U8(6)} << 21 | int64_t{h.U8(7)} << 14 | int64_t{h.U8(8)} << 7 | h.U8(9));
    if (major == 4 && (h.U8(5) & 0x10) != 0) length += 10;  // footer
    // A tag cut short by the source's end puts offset at size, which ends the loop.
    offset = std::min(size, offset + length);
  }
  return offset;
}

}  // namespace analysis
