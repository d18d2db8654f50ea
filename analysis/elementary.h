#pragma once
// What the readers of elementary audio streams and of the stream-carrying
// containers without a magic (AAC, AC-3, DTS, AMR, MPEG-TS, FLV) share: a
// most-significant-bit-first reader over bytes held, the tags that files of
// such streams carry at their ends, and a bounded scan of a run of frames
// each of which says its own length.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/bytes.h"
#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// Reads bits from a view, most significant first. Past the end every bit is
// zero and Overrun() turns true; nothing reads outside the view.
class BitReader {
 public:
  explicit BitReader(ByteView view) : view_(view) {}
  uint32_t Bits(unsigned n);  // n <= 32
  bool Bit() { return Bits(1) != 0; }
  void Skip(uint64_t n) { pos_ += n; }
  // Exp-Golomb codes (H.264, HEVC): ue(v) and se(v). A code longer than 31
  // leading zeros is taken as an overrun.
  uint32_t Ue();
  int32_t Se();
  void AlignToByte() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  uint64_t Position() const { return pos_; }
  bool Overrun() const { return pos_ > static_cast<uint64_t>(view_.size()) * 8; }

 private:
  ByteView view_;
  uint64_t pos_ = 0;
};

// Bytes at the end of [begin, end) taken by tags that are no audio: an ID3v1
// tag (128 bytes, "TAG"), an APEv2 tag (with its footer "APETAGEX" last, and
// its header where the flags say so) before or without the ID3v1 tag, and a
// Lyrics3 v2 block before the ID3v1 tag. Reads the last bytes only.
int64_t TrailingTagBytes(const ByteSource& source, int64_t begin, int64_t end);

// One frame header as a frame parser reads it.
struct FrameHeader {
  uint32_t length = 0;   // bytes of the whole frame; 0: no valid header here
  uint32_t samples = 0;  // audio samples (per channel) the frame holds
  // What stays the same from frame to frame of one stream (sync, version,
  // sample rate, ...): a run of frames is only taken when they agree on it.
  uint32_t key = 0;
};

// Reads the header at the start of the view (which holds at least the
// parser's header bytes, zero-padded past the data). A length of 0 says that
// no valid header lies there.
using FrameParser = std::function<FrameHeader(ByteView)>;

// What a bounded scan of a run of frames found.
struct FrameScan {
  int64_t first = -1;        // offset of the first frame; -1 none found
  FrameHeader header;        // of the first frame
  uint64_t frames = 0;       // frames walked
  uint64_t bytes = 0;        // their bytes
  uint64_t samples = 0;      // their samples
  bool reachedEnd = false;   // the walk ended at the end of the data
  uint64_t minLength = 0, maxLength = 0;  // of the frames walked
};

// Searches [start, start + searchBytes) for the first offset at which
// minFrames frames follow one another with the same key (or fewer, when they
// end exactly at end), then walks the frames on from there through at most
// budget bytes of the data (read in one block). headerBytes is what the
// parser needs to see of each header; syncBytes, when not empty, the bytes a
// header can begin with (the search asks the parser only there).
FrameScan ScanFrames(const ByteSource& source, int64_t start, int64_t end, std::size_t headerBytes,
                     const FrameParser& parser, int minFrames, std::size_t searchBytes, std::size_t budget,
                     std::string_view syncBytes = {});

// The duration in seconds of a run of frames that fills [first, end): exact
// when the scan walked it all, else its scanned part's samples per byte
// extended to the whole. 0 without frames or rate.
double FramesDuration(const FrameScan& scan, int64_t end, uint32_t sampleRate);

// The audio stream of a run of frames that fills [from, end): its rate and
// channels, its bytes, its duration from the scan and bitRate, or the
// stream's bytes over its duration when bitRate is 0.
ParsedStream FramedAudioStream(const FrameScan& scan, int64_t from, int64_t end, uint32_t sampleRate,
                               uint16_t channels, uint32_t bitRate);

// Makes file the file of one stream: the stream, its duration as the file's,
// the container's caps and the format's name. Returns 0, for the readers to
// return.
int OneStreamFile(ParsedFile& file, ParsedStream stream, std::string containerCaps, std::string formatName);

// An MPEG audio frame header (MPEG-1, 2 and 2.5, Layers I-III), as the
// containers that carry such frames need it.
struct MpegAudioHeader {
  uint32_t length = 0;  // bytes of the frame; 0: no valid header (or free format)
  uint32_t version = 0;  // 1, 2, or 25 for MPEG-2.5
  uint32_t layer = 0;
  uint32_t sampleRate = 0, bitRate = 0;  // bits per second
  uint32_t samples = 0;
  uint16_t channels = 0;
};
MpegAudioHeader ParseMpegAudioHeader(ByteView h);
// The caps mpegaudioparse gives a stream of these frames.
std::string MpegAudioCaps(const MpegAudioHeader& h);

// Bits per second of bytes over seconds, rounded, at most UINT32_MAX; 0
// without a time.
uint32_t BitRateOf(double bytes, double seconds);

// "name=(type)value" parts of caps text, as GStreamer writes them.
std::string CapsInt(const char* name, int64_t value);
std::string CapsString(const char* name, const std::string& value);
std::string CapsBool(const char* name, bool value);
std::string CapsFraction(const char* name, uint32_t num, uint32_t den);

// A four-character code with its first character in the low byte.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

}  // namespace analysis
