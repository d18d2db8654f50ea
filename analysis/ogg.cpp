#include "analysis/ogg.h"

#include <set>
#include <vector>

#include "analysis/file.h"
#include "analysis/format.h"
#include "analysis/pipeline.h"
#include "analysis/readers.h"
#include "analysis/texts.h"
#include "platform/textfield.h"
#include "platform/utf8.h"

namespace analysis {
namespace ogg {
namespace {

// Ogg page header (RFC 3533), little-endian:
//   0 "OggS", 4 version, 5 header type, 6 granule position (64-bit),
//   14 serial number, 18 page sequence number, 22 checksum,
//   26 segment count, 27 segment table (one length byte per segment).
constexpr std::size_t kFixedHeader = 27;
constexpr std::size_t kGranuleAt = 6;
constexpr std::size_t kSerialAt = 14;
constexpr std::size_t kSegmentCountAt = 26;
constexpr uint8_t kBeginOfStream = 2;
// A page carries a granule position and a serial number once this much of
// its header is present.
constexpr std::size_t kPositionFields = kSerialAt + 4;
// The backward search for the last page starts here in the tail block.
constexpr std::size_t kLastSearchStart = kReadSize - 20;

// Granule position of a page on which no packet ends.
constexpr uint64_t kNoGranule = ~uint64_t{0};

constexpr uint16_t kVorbisTag = 0x674F;
constexpr uint32_t kBitRateUnset = 0xFFFFFFFF;

// 10^10 / time per frame (100-ns units): frames per second x 1000. A rate
// that does not fit the record's field is left unknown.
uint32_t FrameRateOf(uint64_t timePerFrame) {
  if (timePerFrame == 0) return 0;
  const uint64_t rate = 10'000'000'000ULL / timePerFrame;
  return rate <= UINT32_MAX ? static_cast<uint32_t>(rate) : 0;
}

// The four characters of an OGM audio subtype read as a hexadecimal number
// ("0055" is 0x55): the leading hexadecimal digits count, the rest is ignored.
uint16_t HexTag(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = platform::HexDigitValue(text[i]);
    if (digit < 0) break;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return static_cast<uint16_t>(value);
}

// The stream type text of an unknown header for a message: at most six
// characters, up to the first zero; bytes that are not printable ASCII are
// shown as '?', since the text comes straight from the file.
std::string TypeTextOf(ByteView packet) {
  std::string text;
  for (std::size_t i = 1; i <= 6 && packet.Has(i, 1); ++i) {
    const uint8_t c = packet.U8(i);
    if (c == 0) break;
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return text;
}

// The first packet of a page body: segments up to and including the first
// one shorter than 255 bytes (a packet may go on beyond the page).
ByteView FirstPacket(ByteView segmentTable, ByteView body) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < segmentTable.size(); ++i) {
    const uint8_t lace = segmentTable.U8(i);
    length += lace;
    if (lace < 255) break;
  }
  return body.Sub(0, length);
}

void SetFourcc(MediaInfo& mi, ByteView packet, std::size_t at) {
  char code[4];
  packet.Copy(at, code, sizeof code);
  platform::SetText(mi.videoFourcc, std::string_view(code, sizeof code));
}

// Audio stream k: the index is the count so far, the count goes on to 255.
unsigned NextAudioTrack(MediaInfo& mi) {
  const unsigned k = mi.audioStreamCount;
  if (mi.audioStreamCount < UINT8_MAX) ++mi.audioStreamCount;
  return k;
}

// Stream header packets, offsets from the packet type byte (1).
//   OGM "video": 9 subtype (four-character code), 17 time per frame (64-bit,
//                100 ns), 45 width, 49 height.
//   OGM "audio": 9 subtype (format tag as hexadecimal text), 25 samples per
//                unit (sample rate), 45 channels (16-bit), 49 average bytes
//                per second.
//   "vorbis":    11 channels (8-bit), 12 sample rate, 20 nominal bit rate.
//   "Direct":    an embedded DirectShow media type: 68 subtype (first four
//                bytes), 164 time per frame (64-bit signed), 176 width,
//                180 height.
//   "text":      nothing to read.
void ReadStreamHeader(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map,
                      std::set<uint32_t>& announced, const std::string& fileName) {
  if (packet.U8(0) != 1) return;  // not an OGM/Vorbis header packet (Theora, FLAC, Opus ...)

  if (packet.Match(1, "video")) {
    SetFourcc(mi, packet, 9);
    mi.frameRate = FrameRateOf(packet.U32LE(17));
    mi.width = static_cast<int32_t>(packet.U32LE(45));
    mi.height = static_cast<int32_t>(packet.U32LE(49));
    map.Set(serial, StreamMap::Kind::Video);
  } else if (packet.Match(1, "audio")) {
    const unsigned k = NextAudioTrack(mi);
    map.Set(serial, StreamMap::Kind::Audio, static_cast<uint8_t>(k));
    if (k < 3) {
      AudioTrackInfo& a = mi.audio[k];
      a.formatTag = HexTag(packet.Text(9, 4));
      a.sampleRate = packet.U32LE(25);
      a.channels = packet.U8(45);
      a.byteRate = packet.U32LE(49);
    }
  } else if (packet.Match(1, "vorbis")) {
    const unsigned k = NextAudioTrack(mi);
    map.Set(serial, StreamMap::Kind::Audio, static_cast<uint8_t>(k));
    if (k < 3) {
      AudioTrackInfo& a = mi.audio[k];
      a.formatTag = kVorbisTag;
      a.channels = packet.U8(11);
      a.sampleRate = packet.U32LE(12);
      const uint32_t nominal = packet.U32LE(20);
      if (nominal != kBitRateUnset) a.byteRate = nominal / 8;
    }
  } else if (packet.Match(1, "Direct")) {
    // No map entry: such a stream never supplies the playing time.
    SetFourcc(mi, packet, 68);
    const auto timePerFrame = static_cast<int64_t>(packet.U64LE(164));
    mi.frameRate = timePerFrame > 0 ? FrameRateOf(static_cast<uint64_t>(timePerFrame)) : 0;
    mi.width = static_cast<int32_t>(packet.U32LE(176));
    mi.height = static_cast<int32_t>(packet.U32LE(180));
  } else if (packet.Match(1, "text")) {
    // Subtitles: nothing to report.
  } else if (announced.insert(serial).second) {
    // Once per stream, also when a file repeats a stream's opening page.
    ShowAnalysisNotice(FormatText(LangStrings[12], {TypeTextOf(packet), fileName}));
  }
}

}  // namespace

std::size_t ReadStreamHeaders(ByteView head, MediaInfo& mi, StreamMap& map, const std::string& fileName) {
  std::set<uint32_t> announced;
  std::size_t p = 0;
  // Every page that is walked moves p on by at least its fixed header, so the
  // loop ends; a page that claims more than the data holds ends the walk at
  // its start.
  while (head.Has(p, 4)) {
    if (!head.Match(p, "OggS")) return p + 4;
    if (!head.Has(p, kFixedHeader)) return p;
    const ByteView page = head.Sub(p);
    if ((page.U8(5) & kBeginOfStream) == 0) return p + kFixedHeader;

    const std::size_t segments = page.U8(kSegmentCountAt);
    if (!page.Has(kFixedHeader, segments)) return p;
    const ByteView table = page.Sub(kFixedHeader, segments);
    std::size_t bodySize = 0;
    for (std::size_t i = 0; i < segments; ++i) bodySize += table.U8(i);
    const std::size_t bodyAt = kFixedHeader + segments;
    if (!page.Has(bodyAt, bodySize)) return p;

    const ByteView body = page.Sub(bodyAt, bodySize);
    ReadStreamHeader(FirstPacket(table, body), page.U32LE(kSerialAt), mi, map, announced, fileName);
    p += bodyAt + bodySize;
  }
  return p;
}

bool ReadPlayingTime(ByteView tail, MediaInfo& mi, const StreamMap& map) {
  // A page at offset 0 of the block is not taken.
  for (std::size_t off = kLastSearchStart; off >= 1; --off) {
    if (!tail.Match(off, "OggS") || !tail.Has(off, kPositionFields)) continue;
    const uint64_t granule = tail.U64LE(off + kGranuleAt);
    if (granule == kNoGranule) continue;  // no packet ends on this page
    const StreamMap::Entry entry = map.Find(tail.U32LE(off + kSerialAt));

    // Unsigned 32-bit arithmetic on the low half of the granule position,
    // rounded to whole seconds.
    const auto position = static_cast<uint32_t>(granule);
    uint32_t seconds;
    if (entry.kind == StreamMap::Kind::Video) {
      // The granule position of an OGM video stream is a frame number.
      const uint32_t rate = mi.frameRate;
      seconds = rate ? (position * 1000u + rate / 2) / rate : 0;
    } else if (entry.kind == StreamMap::Kind::Audio && entry.track < 3) {
      // Of an audio stream, a sample number.
      const uint32_t rate = mi.audio[entry.track].sampleRate;
      seconds = rate ? (position + rate / 2) / rate : 0;
    } else {
      continue;
    }
    mi.videoDuration = seconds;
    mi.audio[0].duration = seconds;
    mi.fileDuration = seconds;
    return true;
  }
  return false;
}

}  // namespace ogg

int ReadOgg(const std::string& fileName) {
  if (!CurrentMediaInfo) return -1;
  MediaInfo& mi = *CurrentMediaInfo;

  InputFile file;
  std::vector<uint8_t> buffer(ogg::kReadSize);
  std::size_t got = file.Open(fileName) ? file.Read(buffer.data(), buffer.size()) : 0;
  if (got == 0) {
    SetLastErrorText(LangStrings[7]);
    return -1;
  }

  ogg::StreamMap map;
  mi.headerSize = static_cast<uint32_t>(ogg::ReadStreamHeaders(ByteView(buffer.data(), got), mi, map, fileName));

  // The last block of the file; a file shorter than a block is its own last
  // block (its end holds the playing time just the same).
  if (!file.SeekFromEnd(static_cast<int64_t>(ogg::kReadSize))) file.Seek(0);
  got = file.Read(buffer.data(), buffer.size());
  if (got == 0) {
    SetLastErrorText(LangStrings[13]);
    return -1;
  }
  ogg::ReadPlayingTime(ByteView(buffer.data(), got), mi, map);
  return 0;
}

}  // namespace analysis
