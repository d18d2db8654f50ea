#include "analysis/mpeg.h"

#include <algorithm>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "analysis/format.h"
#include "catalogue/codecnames.h"
#include "platform/system/textfield.h"

namespace analysis {


uint32_t MpegFrameRate(uint32_t frameRateCode) {
  return frameRateCode < kMpegFrameRates.size() ? kMpegFrameRates[frameRateCode] : 0;
}

uint32_t MpegAudioBitRate(uint32_t idBit, uint32_t layer, uint32_t bitrateIndex) {
  if (layer < 1 || layer > 3 || bitrateIndex >= 15) return 0;
  const MpegAudioRateTable& table = idBit ? kMpeg1AudioBitRates : kMpegLsfAudioBitRates;
  return table[layer - 1][bitrateIndex];
}

uint32_t Ac3BitRate(uint32_t frmsizecod) { return frmsizecod < kAc3BitRates.size() ? kAc3BitRates[frmsizecod] : 0; }

// ---------------------------------------------------------------------------
// MpegBitReader

int MpegBitReader::Open(const ByteSource& source) {
  Close();
  window_.emplace(source, kMpegBlockSize);
  if (!window_->Allocated()) {
    window_.reset();
    return 1;
  }
  consumed_ = 0;
  count_ = 0;
  blockStart_ = 0;
  next_ = 0;
  for (unsigned i = 0; i < 8; ++i) masks_[i] = static_cast<uint8_t>(1u << i);
  if (!FillBuffer()) {
    Close();
    return -2;
  }
  return 0;
}

void MpegBitReader::Close() {
  window_.reset();
  position_ = 0;
  bit_ = 8;
  count_ = 0;
  end_ = true;
}

bool MpegBitReader::FillBuffer() {
  position_ = 0;
  bit_ = 8;
  consumed_ += count_;
  blockStart_ = next_;
  if (consumed_ == 0) {
    count_ = window_ ? window_->Load(next_) : 0;
    next_ += static_cast<int64_t>(count_);
  } else {
    // Past the first block the data ends whatever follows (the scan goes to
    // the tail itself), so the block is only measured, never read: a file is
    // read in its first and last blocks alone.
    const int64_t left = window_ ? window_->Source().Size() - blockStart_ : 0;
    count_ = left <= 0 ? 0 : static_cast<std::size_t>(std::min<int64_t>(left, kMpegBlockSize));
  }
  end_ = consumed_ != 0 || count_ == 0;
  return !end_;
}

bool MpegBitReader::FillTail() {
  position_ = 0;
  bit_ = 8;
  consumed_ += count_;
  count_ = 0;
  const int64_t size = window_ ? window_->Source().Size() : 0;
  if (window_ && size >= static_cast<int64_t>(kMpegBlockSize)) {
    blockStart_ = size - static_cast<int64_t>(kMpegBlockSize);
    count_ = window_->Load(blockStart_);
    next_ = blockStart_ + static_cast<int64_t>(count_);
  }
  end_ = count_ == 0;
  return !end_;
}

uint32_t MpegBitReader::ReadBit() {
  if (end_ || position_ >= count_) return 0;
  const uint32_t value = (Data()[position_] & masks_[bit_ - 1]) ? 1 : 0;
  if (--bit_ == 0) {
    bit_ = 8;
    if (++position_ >= count_) FillBuffer();
  }
  return value;
}

uint32_t MpegBitReader::ReadBits(unsigned n) {
  if (end_) return 0;
  n = std::min(n, 32u);
  const unsigned used = 8 - bit_;
  const std::size_t bytes = (used + n + 7) / 8;
  if (position_ + bytes <= count_) {
    // Inside the block: the bits are taken from whole bytes at once.
    const uint32_t value = BitsAt(used, n);
    const unsigned after = used + n;
    position_ += after / 8;
    bit_ = 8 - after % 8;
    if (position_ >= count_) FillBuffer();
    return value;
  }
  // Across the end of the block; once the data ends the rest reads as zeros.
  uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = value << 1 | ReadBit();
  return value;
}

uint32_t MpegBitReader::BitsAt(unsigned used, unsigned n) const {
  if (n == 0) return 0;
  if (position_ + 8 <= count_) {
    // Eight bytes of the block from the current one, first byte highest:
    // they hold all n bits (used + n is at most 39).
    uint64_t v;
    std::memcpy(&v, Data() + position_, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return static_cast<uint32_t>((v << used) >> (64 - n));
  }
  // The n bits after the first `used` bits of the current byte, from the
  // bytes that hold them (at most five); bytes past the block come from the
  // file when the block is a full one, else read as zeros.
  const std::size_t bytes = (used + n + 7) / 8;
  uint8_t further[4] = {};
  bool furtherLoaded = false;
  uint64_t acc = 0;
  for (std::size_t j = 0; j < bytes; ++j) {
    const std::size_t pos = position_ + j;
    uint8_t byte = 0;
    if (pos < count_) {
      byte = Data()[pos];
    } else if (count_ == kMpegBlockSize) {
      if (!furtherLoaded) {
        window_->PeekAfter(further, sizeof further);
        furtherLoaded = true;
      }
      const std::size_t k = pos - count_;
      byte = k < sizeof further ? further[k] : 0;
    }
    acc = acc << 8 | byte;
  }
  const unsigned shift = static_cast<unsigned>(bytes * 8) - used - n;
  return static_cast<uint32_t>(acc >> shift & ((uint64_t{1} << n) - 1));
}

uint32_t MpegBitReader::PeekBits(unsigned n) {
  if (end_) return 0;
  // A look past the end of a full block takes the following bytes straight
  // from the file (the current byte holds at least one of the n bits, so four
  // more are enough). A short block is the end of the data: the look reads
  // zeros there.
  return BitsAt(8 - bit_, std::min(n, 32u));
}

void MpegBitReader::AlignToByte() {
  if (bit_ != 8) ReadBits(bit_);
}

void MpegBitReader::ShiftUntilZeroWord(uint32_t& w) {
  while (w != 0 && !end_) {
    if (bit_ != 8 || position_ >= count_) {
      w = ((w << 8) + ReadBits(8)) & 0xFFFF;
      continue;
    }
    // Byte-aligned: look for two zero bytes in a row in the block itself,
    // eight bytes at a time (the start-code search is the reader's hot loop,
    // and compressed data has many single zero bytes).
    const uint8_t* data = Data();
    const std::size_t from = position_;
    std::size_t pos = from;
    bool previousZero = (w & 0xFF) == 0;  // the byte before pos
    bool found = false;
#ifdef __SSE2__
    // zeros has bit k set when byte pos + k is zero, for the width bytes at
    // pos: the search stops after the first pair, or moves past them.
    const auto step = [&](uint64_t zeros, unsigned width) {
      const uint64_t pairs = zeros & (zeros >> 1);  // bytes k and k + 1 both zero: bit k
      if (previousZero && (zeros & 1)) {
        pos += 1;
        found = true;
      } else if (pairs != 0) {
        pos += static_cast<std::size_t>(std::countr_zero(pairs)) + 2;
        found = true;
      } else {
        previousZero = ((zeros >> (width - 1)) & 1) != 0;
        pos += width;
      }
    };
    const __m128i none = _mm_setzero_si128();
    const auto zerosAt = [&](std::size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))));
    };
#endif
    while (pos < count_ && !found) {
#ifdef __SSE2__
      if (pos + 64 <= count_) {  // sixty-four bytes at once
        step(zerosAt(pos) | zerosAt(pos + 16) << 16 | zerosAt(pos + 32) << 32 | zerosAt(pos + 48) << 48, 64);
        continue;
      }
      if (pos + 16 <= count_) {  // sixteen bytes at once
        step(zerosAt(pos), 16);
        continue;
      }
#endif
      if (pos + 8 <= count_) {
        uint64_t v;
        std::memcpy(&v, data + pos, 8);  // byte k of the block at bits 8k (little-endian)
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        const uint64_t zeros = ~(((v & kLow7) + kLow7) | v | kLow7);  // 0x80 in each zero byte, exactly
        const uint64_t pairs = zeros & (zeros >> 8);  // bytes k and k + 1 both zero: flag at k
        if (previousZero && (zeros & 0x80)) {
          pos += 1;
          found = true;
        } else if (pairs != 0) {
          pos += static_cast<std::size_t>(std::countr_zero(pairs) / 8) + 2;
          found = true;
        } else {
          previousZero = (zeros >> 63) != 0;
          pos += 8;
        }
      } else {
        const bool zero = data[pos] == 0;
        ++pos;
        found = zero && previousZero;
        previousZero = zero;
      }
    }
    // w holds the last byte passed and the one before it: zero after a pair.
    if (found) {
      w = 0;
    } else if (pos > from) {
      const uint32_t before = pos - 1 > from ? data[pos - 2] : (w & 0xFF);
      w = (before << 8 | data[pos - 1]) & 0xFFFF;
    }
    position_ = pos;
    if (position_ >= count_) FillBuffer();
  }
}

// ---------------------------------------------------------------------------
// ScanStream

namespace {

constexpr uint32_t kPackStart = 0x1BA;
constexpr uint32_t kSequenceHeader = 0x1B3;
constexpr uint32_t kGroupOfPictures = 0x1B8;
constexpr uint32_t kProgramEnd = 0x1B9;
constexpr uint32_t kPrivateStream1 = 0x1BD;
constexpr uint32_t kMpegAudio0 = 0x1C0;
constexpr uint32_t kMpegAudio2 = 0x1C2;

constexpr uint32_t kVariableBitRate = 0x3FFFF;
constexpr uint16_t kTagAc3 = 0x2000;
constexpr uint16_t kTagDts = 0x0008;

// Wave format tags by the layer bits of an MPEG audio header (00 is reserved).
// Layer III keeps the MPEG tag 0x0053 here, not the MP3 tag 0x0055.
constexpr uint16_t kLayerTags[4] = {0, 0x0053, 0x0051, 0x0050};

class StreamScan {
 public:
  StreamScan(MpegBitReader& reader, MediaInfo& mi, ReaderReport& report) : r_(reader), mi_(mi), report_(report) {}
  void Run();

 private:
  void Handle(uint32_t code);
  void PackHeader();
  void SequenceHeader();
  void GroupOfPictures();
  void PrivateStream1();
  void Ac3Stream(uint32_t substream, int64_t window);
  void MpegAudio(uint32_t streamId);
  unsigned SkipMpeg1PacketHeader();

  void SkipBytes(uint32_t n) {
    for (uint32_t i = 0; i < n && !r_.AtEnd(); ++i) r_.ReadBits(8);
  }
  static std::string TrackName(uint16_t tag, uint32_t streamId) {
    return FormatText("%s [0x%x]", {catalogue::AudioCodecName(tag), streamId});
  }

  MpegBitReader& r_;
  MediaInfo& mi_;
  ReaderReport& report_;
  bool firstPack_ = true;
  bool mpeg2_ = false;
  bool tailPass_ = false;
  bool dtsSeen_ = false;
  bool lpcmSeen_ = false;
  int32_t firstGopTime_ = -1;
  bool ac3Seen_[10] = {};  // substreams 0x80-0x89
  bool mpaSeen_[10] = {};  // stream ids 0xC0-0xC9
};

void StreamScan::Run() {
  uint32_t w = r_.ReadBits(16);
  for (;;) {
    // Start-code search: two zero bytes, any further zero bytes, then 01 xx.
    r_.ShiftUntilZeroWord(w);
    while (r_.PeekBits(8) == 0 && !r_.AtEnd()) r_.ReadBits(8);
    w = r_.ReadBits(16);

    // The first block ran out during the search and the file goes on: search
    // its last block too.
    if (r_.AtEnd() && !tailPass_ && r_.Count() != 0) {
      tailPass_ = true;
      if (!r_.FillTail()) return;
      continue;
    }
    if ((w >> 8) == 0x01) Handle(0x100 | (w & 0xFF));
    if (r_.AtEnd()) return;
  }
}

void StreamScan::Handle(uint32_t code) {
  switch (code) {
    case kPackStart: PackHeader(); break;
    case kSequenceHeader: SequenceHeader(); break;
    case kGroupOfPictures: GroupOfPictures(); break;
    case kProgramEnd: r_.SetEnd(); break;
    case kPrivateStream1: PrivateStream1(); break;
    default:
      if (code >= kMpegAudio0 && code <= kMpegAudio2) MpegAudio(code & 0xFF);
      break;  // slices, user data, extensions, other streams
  }
}

// Pack header: '01' after the start code is MPEG-2 (ISO/IEC 13818-1), '0010'
// MPEG-1 (ISO/IEC 11172-1). Only the first pack counts.
void StreamScan::PackHeader() {
  if (!firstPack_) return;
  if (r_.PeekBits(2) == 0b01) {
    mpeg2_ = true;
    platform::SetText(mi_.videoFourcc, "MPG2");
  } else {
    platform::SetText(mi_.videoFourcc, "MPG1");
  }
  mi_.headerSize = static_cast<uint32_t>(r_.FileOffset());
  firstPack_ = false;
}

// Video sequence header (ISO/IEC 11172-2 2.4.2.3): only the first one counts.
void StreamScan::SequenceHeader() {
  if (mi_.width != 0) return;
  if (mi_.videoFourcc[0] == 0) platform::SetText(mi_.videoFourcc, "MPG1");
  mi_.width = static_cast<int32_t>(r_.ReadBits(12));   // horizontal_size_value
  mi_.height = static_cast<int32_t>(r_.ReadBits(12));  // vertical_size_value
  r_.ReadBits(4);                                      // aspect ratio code
  mi_.frameRate = MpegFrameRate(r_.ReadBits(4));
  const uint32_t bitRate = r_.ReadBits(18);  // units of 400 bit/s
  if (bitRate != kVariableBitRate) mi_.videoByteRate = bitRate * 400 / 8;
  r_.ReadBits(6);  // marker, vbv_buffer_size (first bits)
  mi_.videoSupported = kDecodable;
}

// Group of pictures: its time code. The first one met is the start; in the
// tail pass each one met gives the duration, so the last of the file decides.
void StreamScan::GroupOfPictures() {
  r_.ReadBits(1);  // drop_frame_flag
  const uint32_t hours = r_.ReadBits(5);
  const uint32_t minutes = r_.ReadBits(6);
  r_.ReadBits(1);  // marker
  const uint32_t seconds = r_.ReadBits(6);
  r_.ReadBits(5);
  const int32_t t = static_cast<int32_t>(hours * 3600 + minutes * 60 + seconds);
  if (firstGopTime_ < 0) firstGopTime_ = t;
  if (tailPass_) {
    // A time code before the first one (codes restarted) gives no duration.
    const uint32_t d = t >= firstGopTime_ ? static_cast<uint32_t>(t - firstGopTime_) : 0;
    mi_.videoDuration = d;
    mi_.audio[0].duration = d;
    mi_.fileDuration = d;
  }
}

// Private stream 1, read as an MPEG-2 PES packet: packet length, flags, header
// data length, the header data, then the DVD substream id.
void StreamScan::PrivateStream1() {
  const int64_t length = r_.ReadBits(16);
  r_.ReadBits(16);  // flags
  const int64_t headerLength = r_.ReadBits(8);
  SkipBytes(static_cast<uint32_t>(headerLength));
  const uint32_t s = r_.ReadBits(8);

  if (s >= 0x80 && s <= 0x87) {
    Ac3Stream(s, length - headerLength - 10);
  } else if (s >= 0x88 && s <= 0x8F) {
    if (dtsSeen_) return;
    dtsSeen_ = true;
    report_.Notice(ReaderText::MpegDts);
    ++mi_.audioStreamCount;
    if (mi_.audioStreamCount - 1 < 3) mi_.audio[mi_.audioStreamCount - 1].formatTag = kTagDts;
  } else if (s >= 0xA0 && s <= 0xAF) {
    if (lpcmSeen_) return;
    lpcmSeen_ = true;
    report_.Notice(ReaderText::MpegLpcm);
  }
}

// AC-3 substream: counted at its first packet; its frame header (A/52 5.3)
// is looked for in the first `window` bytes of the payload.
void StreamScan::Ac3Stream(uint32_t substream, int64_t window) {
  if (ac3Seen_[substream - 0x80]) return;
  ac3Seen_[substream - 0x80] = true;
  ++mi_.audioStreamCount;
  const unsigned k = mi_.audioStreamCount - 1u;
  if (k >= 3) return;

  // Sync word 0x0B77, a 16-bit window moved a byte at a time; a negative
  // window searches nothing.
  uint32_t sync = 0;
  bool found = false;
  for (int64_t i = 0; i < window && !r_.AtEnd(); ++i) {
    sync = ((sync << 8) | r_.ReadBits(8)) & 0xFFFF;
    if (sync == 0x0B77) {
      found = true;
      break;
    }
  }
  if (!found) return;  // counted, its track left empty

  AudioTrackInfo& a = mi_.audio[k];
  a.formatTag = kTagAc3;
  platform::SetText(a.codecName, TrackName(kTagAc3, substream));
  r_.ReadBits(16);  // crc1
  a.sampleRate = kAc3SampleRates[r_.ReadBits(2)];  // fscod
  a.byteRate = Ac3BitRate(r_.ReadBits(6)) * 125;   // frmsizecod
  r_.ReadBits(8);                                  // bsid, bsmod
  a.channels = kAc3Channels[r_.ReadBits(3)];       // acmod
  a.supported = kDecodable;
  mi_.headerSize = static_cast<uint32_t>(r_.FileOffset());
  r_.ReadBits(5);
}

// MPEG-1 packet header after the packet length (ISO/IEC 11172-1 2.4.3.3):
// stuffing bytes 0xFF, the buffer-size field when its bits '01' are there,
// then the time stamps as their marker says ('0010' PTS, '0011' PTS and DTS,
// otherwise the single byte 0x0F). Returns the bytes skipped.
unsigned StreamScan::SkipMpeg1PacketHeader() {
  unsigned skipped = 0;
  while (r_.PeekBits(8) == 0xFF && !r_.AtEnd()) {
    r_.ReadBits(8);
    ++skipped;
  }
  if (r_.PeekBits(2) == 0b01) {  // STD_buffer_scale, STD_buffer_size
    SkipBytes(2);
    skipped += 2;
  }
  const uint32_t marker = r_.PeekBits(4);
  const unsigned stamps = marker == 0b0010 ? 5 : marker == 0b0011 ? 10 : 1;
  SkipBytes(stamps);
  return skipped + stamps;
}

// MPEG audio stream (ISO/IEC 11172-3 2.4.2.3, 13818-3): the first frame
// header of the stream's first packet.
void StreamScan::MpegAudio(uint32_t streamId) {
  if (mpaSeen_[streamId - 0xC0]) return;
  mpaSeen_[streamId - 0xC0] = true;
  const unsigned k = mi_.audioStreamCount;
  if (k >= 3) return;

  const int64_t length = r_.ReadBits(16);
  int64_t headerLength;
  if (mpeg2_) {
    r_.ReadBits(16);  // flags
    headerLength = r_.ReadBits(8);
    SkipBytes(static_cast<uint32_t>(headerLength));
  } else {
    headerLength = SkipMpeg1PacketHeader();
  }

  // Twelve sync bits, looked for a byte at a time; a negative window
  // searches nothing.
  const int64_t window = length - headerLength - 10;
  bool found = false;
  for (int64_t i = 0; i < window && !r_.AtEnd(); ++i) {
    if (r_.PeekBits(12) == 0xFFF) {
      found = true;
      break;
    }
    r_.ReadBits(8);
  }
  if (!found) return;

  AudioTrackInfo& a = mi_.audio[k];
  r_.ReadBits(12);
  const uint32_t id = r_.ReadBits(1);  // 1 MPEG-1, 0 lower sampling frequencies
  const uint32_t layerBits = r_.ReadBits(2);
  a.formatTag = kLayerTags[layerBits];
  platform::SetText(a.codecName, TrackName(a.formatTag, streamId));
  r_.ReadBits(1);  // protection_bit
  const uint32_t bitrateIndex = r_.ReadBits(4);
  if (bitrateIndex == 15) {
    // Forbidden index: the header is abandoned, 20 bits in. Start codes are
    // byte-aligned, so the search goes on from the next byte boundary.
    r_.AlignToByte();
    return;
  }
  const uint32_t layer = layerBits == 0 ? 0 : 4 - layerBits;
  a.byteRate = MpegAudioBitRate(id, layer, bitrateIndex) * 125;
  static constexpr uint32_t kSampleRates[4] = {44100, 48000, 32000, 0};
  a.sampleRate = kSampleRates[r_.ReadBits(2)];
  if (id == 0) a.sampleRate /= 2;
  r_.ReadBits(2);  // padding, private
  a.channels = r_.ReadBits(2) == 0b11 ? 1 : 2;  // single channel, else two
  r_.ReadBits(6);
  a.supported = kDecodable;
  ++mi_.audioStreamCount;
}

}  // namespace

void ScanStream(MpegBitReader& reader, MediaInfo& mi, ReaderReport& report) {
  StreamScan scan(reader, mi, report);
  scan.Run();
}

int DescribeMpeg(const ByteSource& source, MediaInfo& mi, ReaderReport& report) {
  MpegBitReader reader;
  const int result = reader.Open(source);
  if (result == 1) report.outOfMemory = true;
  if (result == -2) report.Fail(ReaderText::MpegNoData);
  if (result != 0) return result;
  ScanStream(reader, mi, report);
  reader.Close();
  return 0;
}

}  // namespace analysis
