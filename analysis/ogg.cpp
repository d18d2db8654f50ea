#include "analysis/ogg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "analysis/format.h"
#include "platform/system/textfield.h"
#include "platform/system/utf8.h"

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
constexpr uint16_t kOpusTag = 0x704F;
constexpr uint16_t kFlacTag = 0xF1AC;
constexpr uint16_t kSpeexTag = 0xA109;
constexpr uint32_t kBitRateUnset = 0xFFFFFFFF;
constexpr uint32_t kOpusRate = 48000;  // Opus decodes at 48 kHz whatever the input was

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

// OGM and Vorbis stream header packets, offsets from the packet type byte (1).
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
                      std::set<uint32_t>& announced, ReaderReport& report, std::string_view fileName) {
  if (packet.U8(0) != 1) return;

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
    report.Notice(ReaderText::OggUnknownStream, {TypeTextOf(packet), std::string(fileName)});
  }
}

// Theora identification header (section 6.2 of the Theora format), big-endian:
//   0 0x80 "theora", 7 version (3 bytes), 10 frame width and 12 height in
//   macroblocks (16-bit), 14 picture width and 17 height (24-bit), 20 picture
//   offsets, 22 frame rate numerator and 26 denominator (32-bit), 30 aspect
//   (2 x 24-bit), 36 colour space, 37 nominal bit rate (24-bit), then 6 bits
//   of quality and the 5-bit keyframe shift.
void ReadTheoraHeader(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map) {
  const auto u24 = [&](std::size_t at) { return static_cast<uint32_t>(packet.U8(at)) << 16 | packet.U16BE(at + 1); };
  StreamMap::Entry e{StreamMap::Kind::Theora, 0, serial};
  e.rateNumerator = packet.U32BE(22);
  e.rateDenominator = packet.U32BE(26);
  e.keyframeShift = static_cast<uint8_t>((packet.U8(40) & 0x03) << 3 | packet.U8(41) >> 5);
  const uint32_t bitRate = u24(37);
  e.rateUnknown = bitRate == 0;
  map.Set(e);

  platform::SetText(mi.videoFourcc, "THEO");
  mi.width = static_cast<int32_t>(u24(14));
  mi.height = static_cast<int32_t>(u24(17));
  const uint64_t rate =
      e.rateDenominator ? uint64_t{e.rateNumerator} * 1000u / e.rateDenominator : 0;  // thousandths
  mi.frameRate = rate <= UINT32_MAX ? static_cast<uint32_t>(rate) : 0;
  mi.videoByteRate = bitRate / 8;
}

// An audio stream whose granule positions count samples at sampleRate.
void SetSampleStream(MediaInfo& mi, StreamMap& map, uint32_t serial, uint16_t tag, uint8_t channels,
                     uint32_t sampleRate, uint32_t byteRate, uint16_t preSkip = 0) {
  const unsigned k = NextAudioTrack(mi);
  StreamMap::Entry e{StreamMap::Kind::Samples, static_cast<uint8_t>(k), serial};
  e.preSkip = preSkip;
  e.rateUnknown = byteRate == 0;
  map.Set(e);
  if (k >= 3) return;
  AudioTrackInfo& a = mi.audio[k];
  a.formatTag = tag;
  a.channels = channels;
  a.sampleRate = sampleRate;
  a.byteRate = byteRate;
}

// Opus identification header (RFC 7845 5.1), little-endian: 0 "OpusHead",
// 8 version, 9 channels, 10 pre-skip (16-bit), 12 input sample rate (32-bit,
// for information only).
void ReadOpusHeader(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map) {
  SetSampleStream(mi, map, serial, kOpusTag, packet.U8(9), kOpusRate, 0, packet.U16LE(10));
}

// FLAC in Ogg: 0 0x7F "FLAC", 5 mapping version (2 bytes), 7 header count,
// 9 "fLaC", 13 the STREAMINFO block header, 17 STREAMINFO (big-endian bit
// fields): 10 bytes of block and frame sizes, then 20 bits of sample rate,
// 3 bits of channels less one, 5 bits of sample size less one, 36 bits of
// total samples.
void ReadFlacHeader(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map) {
  const std::size_t info = 17;
  const uint32_t rate = static_cast<uint32_t>(packet.U8(info + 10)) << 12 |
                        static_cast<uint32_t>(packet.U8(info + 11)) << 4 | packet.U8(info + 12) >> 4;
  const auto channels = static_cast<uint8_t>((packet.U8(info + 12) >> 1 & 0x07) + 1);
  SetSampleStream(mi, map, serial, kFlacTag, packet.Has(info + 12, 1) ? channels : 0, rate, 0);
}

// Speex header, little-endian 32-bit fields: 0 "Speex   ", 8 version text
// (20 bytes), 28 version, 32 header size, 36 rate, 40 mode, 44 mode version,
// 48 channels, 52 bit rate (-1 unknown).
void ReadSpeexHeader(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map) {
  const auto bitRate = static_cast<int32_t>(packet.U32LE(52));
  SetSampleStream(mi, map, serial, kSpeexTag, static_cast<uint8_t>(packet.U32LE(48)), packet.U32LE(36),
                  bitRate > 0 ? static_cast<uint32_t>(bitRate) / 8 : 0);
}

// The first packet of a beginning-of-stream page: the identification header
// of a Theora, Opus, FLAC or Speex stream, or an OGM or Vorbis stream header.
// A Skeleton stream (metadata, no media) is not counted.
void ReadFirstPacket(ByteView packet, uint32_t serial, MediaInfo& mi, StreamMap& map, std::set<uint32_t>& announced,
                     ReaderReport& report, std::string_view fileName) {
  if (packet.Match(0, std::string_view("fishead\0", 8))) return;
  map.CountStream();
  if (packet.Match(0, "\x80theora")) {
    ReadTheoraHeader(packet, serial, mi, map);
  } else if (packet.Match(0, "OpusHead")) {
    ReadOpusHeader(packet, serial, mi, map);
  } else if (packet.Match(0, "\x7F" "FLAC")) {
    ReadFlacHeader(packet, serial, mi, map);
  } else if (packet.Match(0, "Speex   ")) {
    ReadSpeexHeader(packet, serial, mi, map);
  } else {
    ReadStreamHeader(packet, serial, mi, map, announced, report, fileName);
  }
}

}  // namespace

std::size_t ReadStreamHeaders(ByteView head, MediaInfo& mi, StreamMap& map, ReaderReport& report,
                              std::string_view fileName) {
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
    ReadFirstPacket(FirstPacket(table, body), page.U32LE(kSerialAt), mi, map, announced, report, fileName);
    p += bodyAt + bodySize;
  }
  return p;
}

namespace {

// Milliseconds to whole seconds, rounded to nearest; the field's largest value
// for what does not fit.
uint32_t RoundedSeconds(double ms) {
  const double s = std::floor(ms / 1e3 + 0.5);
  return s < double{UINT32_MAX} ? static_cast<uint32_t>(s) : UINT32_MAX;
}

}  // namespace

bool ReadPlayingTime(ByteView tail, MediaInfo& mi, const StreamMap& map, PlayingTime* time) {
  // A page at offset 0 of the block is not taken. The offsets are tried
  // from kLastSearchStart down, and only where a capture pattern can begin:
  // at an 'O' that has four bytes in the block.
  const uint8_t* bytes = tail.data();
  std::size_t below = tail.size() >= 4 ? std::min(kLastSearchStart, tail.size() - 4) + 1 : 0;
  while (below > 1) {
    const void* hit = memrchr(bytes + 1, 'O', below - 1);
    if (!hit) break;
    const std::size_t off = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - bytes);
    below = off;
    if (!tail.Match(off, "OggS") || !tail.Has(off, kPositionFields)) continue;
    const uint64_t granule = tail.U64LE(off + kGranuleAt);
    if (granule == kNoGranule) continue;  // no packet ends on this page
    const StreamMap::Entry entry = map.Find(tail.U32LE(off + kSerialAt));

    // OGM and Vorbis: unsigned 32-bit arithmetic on the low half of the
    // granule position, rounded to whole seconds.
    const auto position = static_cast<uint32_t>(granule);
    uint32_t seconds;
    double ms = 0;
    if (entry.kind == StreamMap::Kind::Video) {
      // The granule position of an OGM video stream is a frame number.
      const uint32_t rate = mi.frameRate;
      seconds = rate ? (position * 1000u + rate / 2) / rate : 0;
      ms = rate ? position * 1e6 / rate : 0;
    } else if (entry.kind == StreamMap::Kind::Audio && entry.track < 3) {
      // Of an audio stream, a sample number.
      const uint32_t rate = mi.audio[entry.track].sampleRate;
      seconds = rate ? (position + rate / 2) / rate : 0;
      ms = rate ? position * 1e3 / rate : 0;
    } else if (entry.kind == StreamMap::Kind::Theora) {
      // The keyframe's frame number above the shift, the frames since it below.
      const unsigned shift = entry.keyframeShift;  // at most 31
      const uint64_t frames = (granule >> shift) + (granule & ((uint64_t{1} << shift) - 1));
      ms = entry.rateNumerator ? static_cast<double>(frames) * entry.rateDenominator * 1e3 / entry.rateNumerator : 0;
      seconds = RoundedSeconds(ms);
    } else if (entry.kind == StreamMap::Kind::Samples && entry.track < 3) {
      const uint32_t rate = mi.audio[entry.track].sampleRate;
      const uint64_t samples = granule > entry.preSkip ? granule - entry.preSkip : 0;
      ms = rate ? static_cast<double>(samples) * 1e3 / rate : 0;
      seconds = RoundedSeconds(ms);
    } else {
      continue;
    }
    mi.videoDuration = seconds;
    mi.audio[0].duration = seconds;
    mi.fileDuration = seconds;
    if (time) *time = {seconds, ms};
    return true;
  }
  return false;
}

}  // namespace ogg

int DescribeOgg(const ByteSource& source, MediaInfo& mi, ReaderReport& report) {
  const std::vector<uint8_t> head = ReadBlock(source, 0, ogg::kReadSize);
  if (head.empty()) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }
  ogg::StreamMap map;
  mi.headerSize = static_cast<uint32_t>(
      ogg::ReadStreamHeaders(ByteView(head.data(), head.size()), mi, map, report, source.Name()));

  // The last block of the file; a file shorter than a block is its own last
  // block (its end holds the playing time just the same).
  const auto blockSize = static_cast<int64_t>(ogg::kReadSize);
  const int64_t size = source.Size();
  const std::vector<uint8_t> tail = ReadBlock(source, size >= blockSize ? size - blockSize : 0, ogg::kReadSize);
  if (tail.empty()) {
    report.Fail(ReaderText::OggEndUnreadable);
    return -1;
  }
  ogg::PlayingTime time;
  if (!ogg::ReadPlayingTime(ByteView(tail.data(), tail.size()), mi, map, &time)) return 0;

  // A file's only stream whose header gives no bit rate: the data after the
  // headers over the playing time.
  const ogg::StreamMap::Entry& lone = map.Last();
  if (map.Streams() == 1 && lone.rateUnknown && time.milliseconds >= 1 && size > mi.headerSize) {
    const double rate = static_cast<double>(size - mi.headerSize) * 1e3 / time.milliseconds;
    const auto byteRate = static_cast<uint32_t>(std::min(rate, double{UINT32_MAX}));
    if (lone.kind == ogg::StreamMap::Kind::Theora) mi.videoByteRate = byteRate;
    else if (lone.track < 3) mi.audio[lone.track].byteRate = byteRate;
  }
  return 0;
}

}  // namespace analysis
