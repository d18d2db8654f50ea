#pragma once
// MPEG program streams (MPEG-1 system streams, MPEG-2 program streams) and
// bare video elementary streams. The file is not demultiplexed: the first
// block and then the last block of the file are searched for start codes, and
// the few headers that carry the record's figures are decoded on the way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "analysis/mediainfo.h"
#include "analysis/source.h"
#include "analysis/window.h"

namespace analysis {

// Bytes of one block: the first block of the file, then the last one. The
// fuzz build sets a small block (KV_MPEG_BLOCK_SIZE), so that its short inputs
// reach the last block and the block boundaries too.
#ifndef KV_MPEG_BLOCK_SIZE
#define KV_MPEG_BLOCK_SIZE 0x30000  // 196608
#endif
inline constexpr std::size_t kMpegBlockSize = KV_MPEG_BLOCK_SIZE;

// frame_rate_code 0-8 of the sequence header, in thousandths of a frame per
// second (ISO/IEC 11172-2 2.4.3.2, 13818-2 table 6-4). Codes 9-15 give 0.
inline constexpr std::array<uint32_t, 9> kMpegFrameRates = {0,     23976, 24000, 25000, 29970,
                                                            30000, 50000, 59940, 60000};
uint32_t MpegFrameRate(uint32_t frameRateCode);

// MPEG audio bit rates in kbit/s by bitrate_index 0-14, for Layers I, II, III:
// ISO/IEC 11172-3 table 3-B.2 (ID bit 1) and the lower sampling frequencies of
// ISO/IEC 13818-3 table B.1 (ID bit 0). Index 15 is forbidden.
using MpegAudioRateTable = std::array<std::array<uint16_t, 15>, 3>;
inline constexpr MpegAudioRateTable kMpeg1AudioBitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
}};
inline constexpr MpegAudioRateTable kMpegLsfAudioBitRates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer II
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layer III
}};
// kbit/s for the header's ID bit, layer number (1-3) and bitrate_index; 0 for
// layer 0 (reserved) and for indexes outside 0-14.
uint32_t MpegAudioBitRate(uint32_t idBit, uint32_t layer, uint32_t bitrateIndex);

// AC-3 (ATSC A/52): sample rate by fscod (3 is reserved); nominal bit rate in
// kbit/s by frmsizecod 0-37 (table 5.18); full-range channels by acmod
// (table 5.8, the low-frequency channel not counted).
inline constexpr std::array<uint32_t, 4> kAc3SampleRates = {48000, 44100, 32000, 0};
inline constexpr std::array<uint16_t, 38> kAc3BitRates = {
    32,  32,  40,  40,  48,  48,  56,  56,  64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160,
    160, 192, 192, 224, 224, 256, 256, 320, 320, 384, 384, 448, 448, 512, 512, 576, 576, 640, 640};
inline constexpr std::array<uint8_t, 8> kAc3Channels = {2, 1, 2, 3, 3, 4, 4, 5};
uint32_t Ac3BitRate(uint32_t frmsizecod);  // 0 above 37

// Most-significant-bit-first reader over one block of an MPEG file at a time.
// Reads past the end of the data give zero bits; nothing reads outside the
// buffer. Only the first fill yields data by itself: running off the end of a
// block ends the data, and the scan moves to the tail of the file explicitly.
class MpegBitReader {
 public:
  MpegBitReader() = default;
  MpegBitReader(const MpegBitReader&) = delete;
  MpegBitReader& operator=(const MpegBitReader&) = delete;

  // 0 on success; 1 no memory for the buffer; -2 the source holds no data.
  // The source must outlive the reader's use.
  int Open(const ByteSource& source);
  void Close();

  // Starts the next block. Returns true when data is available.
  bool FillBuffer();
  // Moves to the last kMpegBlockSize bytes of the file and reads them as the
  // current block (the tail pass). True when data is available.
  bool FillTail();

  uint32_t ReadBit();
  uint32_t ReadBits(unsigned n);  // n <= 32
  // The value the next n bits would have (n <= 32), without moving.
  uint32_t PeekBits(unsigned n);
  // Skips what is left of a partly read byte.
  void AlignToByte();
  // Shifts whole bytes into the 16-bit window w, as repeated ReadBits(8)
  // would, until w holds two zero bytes or the data ends.
  void ShiftUntilZeroWord(uint32_t& w);

  bool AtEnd() const { return end_; }
  void SetEnd() { end_ = true; }
  // Bytes in the current block.
  std::size_t Count() const { return count_; }
  // File offset of the current byte.
  int64_t FileOffset() const { return blockStart_ + static_cast<int64_t>(position_); }

 private:
  const uint8_t* Data() const { return window_->Data(); }
  // The n bits (n <= 32) that follow the first `used` bits of the current
  // byte, without moving.
  uint32_t BitsAt(unsigned used, unsigned n) const;

  std::optional<ReadWindow> window_;
  int64_t next_ = 0;          // where the file would be read on from
  std::size_t position_ = 0;  // current byte in the buffer
  unsigned bit_ = 8;          // bits still unread in the current byte, 8..1
  uint64_t consumed_ = 0;     // bytes that lay in earlier blocks
  std::size_t count_ = 0;     // bytes in the current block
  bool end_ = true;           // end of data reached
  uint8_t masks_[8] = {};     // 1, 2, 4, ... 128
  int64_t blockStart_ = 0;    // file offset of the block's first byte
};

// Searches the reader's first block, then the last block of the file, for
// start codes and fills mi from the headers met; notices go to report.
void ScanStream(MpegBitReader& reader, MediaInfo& mi, ReaderReport& report);

// 0 success; -2 the file holds no data; 1 no memory for the buffer.
int DescribeMpeg(const ByteSource& source, MediaInfo& info, ReaderReport& report);

}  // namespace analysis
