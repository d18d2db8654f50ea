#include "analysis/asf.h"

#include <array>
#include <string_view>
#include <vector>

#include "platform/system/textfield.h"
#include "platform/system/utf8.h"

// An ASF file opens with the Header Object: GUID (16 bytes), object size
// (64-bit), number of objects (32-bit), two reserved bytes, then the header's
// own objects, each a GUID, a 64-bit size that counts the 24 header bytes,
// and a body. Every number is little-endian.

namespace analysis {


namespace {

// A GUID as written, compared against the file's little-endian byte order.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  std::array<uint8_t, 8> data4;
};

constexpr Guid kHeaderObject{0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kDataObject{0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr Guid kFilePropertiesObject{0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kStreamPropertiesObject{0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kHeaderExtensionObject{0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr Guid kCodecListObject{0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
constexpr Guid kStreamBitratePropertiesObject{0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
// Lives inside the Header Extension, which is not entered: never met at the top level.
constexpr Guid kExtendedStreamPropertiesObject{
    0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};
constexpr Guid kAudioMedia{0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr Guid kVideoMedia{0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

constexpr std::size_t kObjectHeader = 24;  // GUID and 64-bit size
constexpr std::size_t kFirstHeaderChild = 30;

bool IsGuid(const ByteView& v, std::size_t off, const Guid& g) {
  if (!v.Has(off, 16)) return false;
  if (v.U32LE(off) != g.data1 || v.U16LE(off + 4) != g.data2 || v.U16LE(off + 6) != g.data3) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (v.U8(off + 8 + i) != g.data4[i]) return false;
  return true;
}

// Stream numbers 1-9 are tracked; what each one is and its average byte rate.
constexpr std::size_t kStreamSlots = 10;
enum class Slot : uint8_t { None, Video, Audio };
struct StreamEntry {
  Slot slot = Slot::None;
  unsigned track = 0;      // audio track index, for Slot::Audio
  uint32_t byteRate = 0;   // from the Stream Bitrate Properties; 0 = none
};

struct Walk {
  MediaInfo& mi;
  std::array<StreamEntry, kStreamSlots> streams{};
  uint32_t maxByteRate = 0;  // File Properties' maximum bit rate / 8
};

// File Properties: sizes, packets, duration and maximum bit rate.
void FileProperties(const ByteView& obj, Walk& w) {
  if (!obj.Has(100, 4)) return;
  w.mi.containerSize = obj.U32LE(40);
  w.mi.frameCount = obj.U32LE(56);  // data packets, not frames
  w.mi.fileDuration = static_cast<uint32_t>(obj.U64LE(72) / 10000000u);  // 100 ns units
  w.maxByteRate = obj.U32LE(100) / 8;
}

// Stream Properties: the type GUID at 24, flags at 72, the type-specific
// data (WAVEFORMATEX, or the video image header) at 78.
void StreamProperties(const ByteView& obj, Walk& w) {
  MediaInfo& mi = w.mi;
  const unsigned number = obj.U16LE(72) & 0x7Fu;
  StreamEntry* entry = number < kStreamSlots ? &w.streams[number] : nullptr;
  if (IsGuid(obj, 24, kAudioMedia)) {
    // Format tag, channels, samples per second, average bytes per second.
    if (!obj.Has(78, 12)) return;
    const unsigned k = mi.audioStreamCount;
    if (entry) *entry = {Slot::Audio, k, entry->byteRate};
    if (mi.audioStreamCount < 255) ++mi.audioStreamCount;
    if (k >= 3) return;
    AudioTrackInfo& a = mi.audio[k];
    a.formatTag = obj.U16LE(78);
    a.channels = static_cast<uint8_t>(obj.U16LE(80));
    a.sampleRate = obj.U32LE(82);
    a.byteRate = obj.U32LE(86);
  } else if (IsGuid(obj, 24, kVideoMedia)) {
    // Encoded width and height, then the bitmap header whose compression
    // code lies at 105.
    if (!obj.Has(105, 4)) return;
    if (entry) *entry = {Slot::Video, 0, entry->byteRate};
    mi.width = static_cast<int32_t>(obj.U32LE(78));
    mi.height = static_cast<int32_t>(obj.U32LE(82));
    platform::SetText(mi.videoFourcc, obj.Text(105, 4));
  }
}

// Codec List: a reserved GUID, the number of entries at 40, entries from 44:
// type (16-bit), name length in characters and name (UTF-16), description
// length in characters and description, information length in bytes and
// information. An entry that does not fit ends the list.
void CodecList(const ByteView& obj, Walk& w) {
  MediaInfo& mi = w.mi;
  const uint32_t count = obj.U32LE(40);
  std::size_t q = 44;
  unsigned other = 0;  // non-video entries so far
  bool videoNamed = false;
  for (uint32_t e = 0; e < count; ++e) {
    if (!obj.Has(q, 4)) return;
    const uint16_t type = obj.U16LE(q);
    const std::size_t nameBytes = std::size_t{obj.U16LE(q + 2)} * 2;
    q += 4;
    if (!obj.Has(q, nameBytes + 2)) return;
    const ByteView name = obj.Sub(q, nameBytes);
    q += nameBytes;
    const std::size_t descriptionBytes = std::size_t{obj.U16LE(q)} * 2;
    q += 2;
    if (!obj.Has(q, descriptionBytes + 2)) return;
    q += descriptionBytes;
    const std::size_t infoBytes = obj.U16LE(q);
    q += 2;
    if (!obj.Has(q, infoBytes)) return;
    const ByteView info = obj.Sub(q, infoBytes);
    q += infoBytes;

    if (type == 1) {
      if (!videoNamed) platform::SetText(mi.videoCodecName, Utf16LeToUtf8(name));
      videoNamed = true;
      // A four-byte information is the video's four-character code.
      if (infoBytes == 4) platform::SetText(mi.videoFourcc, info.Text(0, 4));
    } else {
      if (other < 3) platform::SetText(mi.audio[other].codecName, Utf16LeToUtf8(name));
      ++other;
    }
  }
}

// Stream Bitrate Properties: the number of records at 24, records of 6
// bytes from 26: stream number (& 0x7F), average bit rate.
void StreamBitrates(const ByteView& obj, Walk& w) {
  const unsigned count = obj.U16LE(24);
  for (unsigned r = 0; r < count; ++r) {
    const std::size_t off = 26 + std::size_t{r} * 6;
    if (!obj.Has(off, 6)) return;
    const unsigned number = obj.U16LE(off) & 0x7Fu;
    if (number < kStreamSlots) w.streams[number].byteRate = obj.U32LE(off + 2) / 8;
  }
}

// Average byte rates from the bit-rate object for the streams numbered 1, 2,
// ... in turn; without one for stream 1, the video gets the maximum rate less
// the first audio track's.
void AssignByteRates(Walk& w) {
  MediaInfo& mi = w.mi;
  if (w.streams[1].byteRate != 0) {
    for (std::size_t n = 1; n < kStreamSlots; ++n) {
      const StreamEntry& s = w.streams[n];
      if (s.slot == Slot::None || s.byteRate == 0) break;
      if (s.slot == Slot::Video) {
        mi.videoByteRate = s.byteRate;
      } else if (s.track < 3) {
        mi.audio[s.track].byteRate = s.byteRate;
      }
    }
  } else if (mi.videoByteRate == 0) {
    // Never below zero: an audio rate above the maximum leaves the video unknown.
    const uint32_t audio = mi.audio[0].byteRate;
    mi.videoByteRate = w.maxByteRate > audio ? w.maxByteRate - audio : 0;
  }
}

}  // namespace

std::string Utf16LeToUtf8(ByteView bytes) {
  return platform::Utf16ToUtf8(
      bytes.size() / 2, [&](std::size_t k) { return static_cast<char16_t>(bytes.U16LE(2 * k)); },
      {.stopAtZero = true});
}

namespace {

int WalkHeader(ByteView data, MediaInfo& mi) {
  if (!IsGuid(data, 0, kHeaderObject)) return -1;
  const uint32_t headerSize = data.U32LE(16);
  mi.headerSize = headerSize;
  // A header larger than the bytes read is walked only as far as they go.
  const std::size_t end = headerSize < data.size() ? headerSize : data.size();

  Walk w{mi};
  std::size_t p = kFirstHeaderChild;
  while (p < end && end - p >= kObjectHeader) {
    const uint64_t size = data.U64LE(p + 16);
    // A size below the object's own header would not advance the walk; one
    // beyond the header's bytes claims more than there is.
    if (size < kObjectHeader || size > end - p) break;
    const ByteView obj = data.Sub(p, static_cast<std::size_t>(size));
    if (IsGuid(obj, 0, kDataObject)) break;
    if (IsGuid(obj, 0, kFilePropertiesObject)) {
      FileProperties(obj, w);
    } else if (IsGuid(obj, 0, kStreamPropertiesObject)) {
      StreamProperties(obj, w);
    } else if (IsGuid(obj, 0, kCodecListObject)) {
      CodecList(obj, w);
    } else if (IsGuid(obj, 0, kStreamBitratePropertiesObject)) {
      StreamBitrates(obj, w);
    } else if (IsGuid(obj, 0, kHeaderExtensionObject) || IsGuid(obj, 0, kExtendedStreamPropertiesObject)) {
      // Recognised; nothing is read from them.
    }
    // Every other object is skipped.
    p += static_cast<std::size_t>(size);
  }

  AssignByteRates(w);
  return 0;
}

}  // namespace

int DescribeAsf(const ByteSource& source, MediaInfo& mi, ReaderReport& report) {
  const std::vector<uint8_t> buffer = ReadBlock(source, 0, kAsfReadSize);
  if (buffer.empty()) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }
  return WalkHeader(ByteView(buffer.data(), buffer.size()), mi);
}

}  // namespace analysis
