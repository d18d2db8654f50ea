#include "analysis/realmedia.h"

#include <string>
#include <string_view>
#include <vector>

#include "analysis/bytes.h"
#include "platform/system/textfield.h"

// A RealMedia file is a sequence of chunks: tag (4 bytes), size (32-bit
// big-endian, counting the 8 header bytes), body. Every number inside is
// big-endian. The header chunks (".RMF", "PROP", "MDPR", "CONT") come before
// the "DATA" chunk that holds the packets.

namespace analysis {


namespace {

// headerSize until the "DATA" chunk is found.
constexpr uint32_t kUnknownHeaderSize = 884;
constexpr std::size_t kChunkHeader = 8;

// The characters of a fixed-width text from the file, up to its first zero.
std::string_view Chars(const ByteView& v, std::size_t off, std::size_t n) {
  const std::string_view s = v.Text(off, n);
  return s.substr(0, s.find('\0'));
}

// The parts of a "MDPR" body (object version 0) that the stream rules use.
struct MediaProperties {
  uint32_t avgBitRate = 0;  // bit/s
  uint32_t durationMs = 0;
  std::string_view name;
  std::string_view mime;
  ByteView typeData;  // T: the type-specific data, as long as it says and the chunk holds
};

// Reads the fixed fields, the two names and the type-specific data of a
// "MDPR" body; false when one of them lies beyond the body.
bool ParseMediaProperties(const ByteView& body, MediaProperties& mp) {
  if (!body.Has(0, 33)) return false;
  mp.avgBitRate = body.U32BE(8);
  mp.durationMs = body.U32BE(28);
  const std::size_t n = body.U8(32);
  if (!body.Has(33, n + 1)) return false;  // name and the MIME type's length byte
  mp.name = body.Text(33, n);
  const std::size_t m = body.U8(33 + n);
  if (!body.Has(34 + n, m + 4)) return false;  // MIME type and the data's length
  mp.mime = body.Text(34 + n, m);
  const uint32_t length = body.U32BE(34 + n + m);
  mp.typeData = body.Sub(38 + n + m, length);
  return true;
}

enum class StreamKind { Other, Audio, Video };

// Streams are recognised by their name; files from common muxers name them
// "The Audio Stream", so the MIME type of RealAudio and RealVideo counts too.
StreamKind KindOf(const MediaProperties& mp) {
  if (mp.name.starts_with("Audio")) return StreamKind::Audio;
  if (mp.name.starts_with("Video")) return StreamKind::Video;
  if (mp.mime == "audio/x-pn-realaudio") return StreamKind::Audio;
  if (mp.mime == "video/x-pn-realvideo") return StreamKind::Video;
  return StreamKind::Other;
}

// The figures of a RealAudio header. Offsets are counted from its signature
// (".ra4", ".ra5"), 8 bytes into the type-specific data.
struct RealAudioHeader {
  std::string label;
  uint16_t sampleRate = 0;
  uint8_t channels = 0;
};

bool ParseRealAudio(const ByteView& typeData, RealAudioHeader& ra) {
  const ByteView h = typeData.Sub(8);
  if (!h.Has(0, 16)) return false;
  const std::string_view signature = Chars(h, 0, 4);
  const uint16_t flavor = h.U16BE(14);
  std::string_view codec;
  if (h.Match(0, ".ra4")) {
    // Version 4: sample rate at 40, channels at 46, then two texts with a
    // length byte each: the interleaver and the codec name.
    if (!h.Has(48, 1)) return false;
    const std::size_t interleaverEnd = 49 + std::size_t{h.U8(48)};
    if (!h.Has(interleaverEnd, 1)) return false;
    const std::size_t codecLength = h.U8(interleaverEnd);
    if (!h.Has(interleaverEnd + 1, codecLength)) return false;
    codec = Chars(h, interleaverEnd + 1, codecLength);
    ra.sampleRate = h.U16BE(40);
    ra.channels = static_cast<uint8_t>(h.U16BE(46));
  } else {
    // Version 5 and others: sample rate at 42, channels at 52, codec at 58.
    if (!h.Has(58, 4)) return false;
    codec = Chars(h, 58, 4);
    ra.sampleRate = h.U16BE(42);
    ra.channels = static_cast<uint8_t>(h.U16BE(52));
  }
  ra.label = h.Match(3, "5") ? std::string("RealAudio 8") : std::string(signature);
  ra.label += ',';
  ra.label += codec;
  ra.label += '-';
  ra.label += std::to_string(flavor);
  return true;
}

// One audio "MDPR": counted always, described for the first three streams.
bool ApplyAudio(const MediaProperties& mp, MediaInfo& mi) {
  const unsigned k = mi.audioStreamCount;
  if (k >= 3) {
    // Only counted; the 8-bit count stops at its maximum instead of wrapping
    // back onto the first track.
    if (mi.audioStreamCount < 255) ++mi.audioStreamCount;
    return true;
  }
  RealAudioHeader ra;
  if (!ParseRealAudio(mp.typeData, ra)) return false;
  ++mi.audioStreamCount;
  const uint32_t seconds = mp.durationMs / 1000;
  AudioTrackInfo& a = mi.audio[k];
  a.duration = seconds;
  platform::SetText(a.codecName, ra.label);
  a.channels = ra.channels;
  a.sampleRate = ra.sampleRate;
  a.byteRate = mp.avgBitRate / 8;
  a.lengthUnits = a.sampleRate * seconds;
  a.supported = kDecodable;
  return true;
}

// One video "MDPR"; a later video stream overwrites an earlier one. The
// RealVideo header carries its four-character code 8 bytes in.
bool ApplyVideo(const MediaProperties& mp, MediaInfo& mi) {
  const ByteView h = mp.typeData.Sub(8);
  if (!h.Has(0, 16)) return false;
  mi.videoByteRate = mp.avgBitRate / 8;
  mi.videoDuration = mp.durationMs / 1000;
  mi.videoSize = mi.videoByteRate * mi.videoDuration;
  platform::SetText(mi.videoFourcc, h.Text(0, 4));
  mi.width = h.U16BE(4);
  mi.height = h.U16BE(6);
  mi.frameRate = h.U16BE(14) * 1000u;  // whole frames per second
  mi.videoSupported = kDecodable;
  return true;
}

// Handles one header chunk; false when a field it needs lies beyond the
// bytes it holds, which ends the walk.
bool HandleChunk(const ByteView& chunk, MediaInfo& mi) {
  const ByteView body = chunk.Sub(kChunkHeader);
  const bool prop = chunk.Match(0, "PROP");
  if (!prop && !chunk.Match(0, "MDPR")) return true;  // ".RMF", "CONT", ...: skipped
  if (!body.Has(0, 2)) return false;
  if (body.U16BE(0) != 0) return true;  // unknown object version: skipped
  if (prop) {
    if (!body.Has(22, 4)) return false;
    mi.fileDuration = body.U32BE(22) / 1000;
    return true;
  }
  MediaProperties mp;
  if (!ParseMediaProperties(body, mp)) return false;
  switch (KindOf(mp)) {
    case StreamKind::Audio: return ApplyAudio(mp, mi);
    case StreamKind::Video: return ApplyVideo(mp, mi);
    case StreamKind::Other: break;
  }
  return true;
}

void WalkChunks(ByteView data, MediaInfo& mi) {
  mi.headerSize = kUnknownHeaderSize;
  // The walk starts at the ".RMF" file header, itself the first chunk.
  std::size_t off = 0;
  while (data.Has(off, 4)) {
    if (data.Match(off, "DATA")) {
      mi.headerSize = static_cast<uint32_t>(off);
      return;
    }
    if (!data.Has(off, kChunkHeader)) return;
    const uint32_t size = data.U32BE(off + 4);
    if (size < kChunkHeader) return;  // would not advance
    // A chunk that claims more than was read is seen only as far as it was
    // read; the walk then ends at the next header.
    if (!HandleChunk(data.Sub(off, size), mi)) return;
    if (size > data.size() - off) return;
    off += size;
  }
}

}  // namespace

int DescribeRealMedia(const ByteSource& source, MediaInfo& mi, ReaderReport& report) {
  std::vector<uint8_t> buffer = ReadBlock(source, 0, kRealMediaReadSize);
  if (buffer.empty()) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }
  WalkChunks(ByteView(buffer.data(), buffer.size()), mi);
  return 0;
}

}  // namespace analysis
