/*
 * Describes an FLV file from its first tags, without decoding a frame. DescribeFlv checks the file
 * header, reads a block and lets WalkTags gather the metadata, the first audio and video payloads
 * and some time stamps; a walk that stays incomplete is started over on a larger block.
 * VideoStream and AudioStream turn those payloads into caps, sizes and rates and consult the
 * metadata as well, with time stamps as the last resort. The payloads are views into the block, so
 * it must live until both streams are built.
 */
#include "analysis/flv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/aac.h"
#include "analysis/bytes.h"
#include "analysis/elementary.h"
#include "analysis/videoheaders.h"

namespace analysis {
namespace {

using platform::media::MajorType;

// The numbers and flags of onMetaData that are used, by name.
using Metadata = std::map<std::string, double>;

// Reads one AMF0 value at p (within v); returns the offset after it, or 0
// when it is malformed. Numbers and booleans of the top object's properties
// go to meta under their names.
std::size_t SkipAmf(ByteView v, std::size_t p, int depth, Metadata* meta, const std::string& name);

// Recurses with SkipAmf, one level deeper for each value. Only depth 0 hands meta on, so a "width"
// inside a nested object cannot replace the top one.
std::size_t AmfProperties(ByteView v, std::size_t p, int depth, Metadata* meta) {
  // name (u16 length, bytes), value; until the empty name and the end marker 9.
  for (int count = 0; count < 4096; ++count) {
    if (!v.Has(p, 3)) return 0;
    const std::size_t length = v.U16BE(p);
    // An empty name alone does not end the list: followed by another type byte it is read as a
    // property with an empty name.
    if (length == 0 && v.U8(p + 2) == 9) return p + 3;
    if (!v.Has(p + 2, length)) return 0;
    const std::string name(v.Text(p + 2, length));
    p = SkipAmf(v, p + 2 + length, depth + 1, depth == 0 ? meta : nullptr, name);
    if (p == 0) return 0;
  }
  // Too many properties count as malformed, but what was stored in meta before stays there.
  return 0;
}

// 0 can mean failure because an offset after a value is at least 1. The depth limit bounds the
// recursion on nested input, and a 0 from an inner value ends the outer ones too.
std::size_t SkipAmf(ByteView v, std::size_t p, int depth, Metadata* meta, const std::string& name) {
  if (depth > kAmfMaxDepth || !v.Has(p, 1)) return 0;
  switch (v.U8(p)) {
    case 0: {  // number: a big-endian double
      if (!v.Has(p + 1, 8)) return 0;
      const uint64_t bits = static_cast<uint64_t>(v.U32BE(p + 1)) << 32 | v.U32BE(p + 5);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // A NaN would pass through std::clamp and make the later casts to integers undefined, so it
      // is dropped here. A repeated name keeps its last value.
      if (meta && std::isfinite(d)) (*meta)[name] = d;
      return p + 9;
    }
    case 1:  // boolean
      if (!v.Has(p + 1, 1)) return 0;
      if (meta) (*meta)[name] = v.U8(p + 1) ? 1 : 0;
      return p + 2;
    case 2:  // string
    case 4:  // movie clip
      if (!v.Has(p + 1, 2) || !v.Has(p + 3, v.U16BE(p + 1))) return 0;
      return p + 3 + v.U16BE(p + 1);
    case 3:  // object
      return AmfProperties(v, p + 1, depth, meta);
    case 5:  // null
    case 6:  // undefined
      return p + 1;
    case 7:  // reference
      return v.Has(p + 1, 2) ? p + 3 : 0;
    // The count is stepped over and not used; the end marker decides where the array stops.
    case 8:  // ECMA array: a count, then properties as an object's
      return v.Has(p + 1, 4) ? AmfProperties(v, p + 5, depth, meta) : 0;
    case 10: {  // strict array
      if (!v.Has(p + 1, 4)) return 0;
      const uint32_t count = v.U32BE(p + 1);
      p += 5;
      // The count comes from the file and may be huge, but an element takes at least one byte, so
      // the loop ends with the data.
      for (uint32_t i = 0; i < count && p != 0; ++i) {
        if (!v.Has(p, 1)) return 0;
        p = SkipAmf(v, p, depth + 1, nullptr, {});
      }
      return p;
    }
    case 11:  // date
      return v.Has(p + 1, 10) ? p + 11 : 0;
    case 12:  // long string
      if (!v.Has(p + 1, 4) || !v.Has(p + 5, v.U32BE(p + 1))) return 0;
      return p + 5 + v.U32BE(p + 1);
    default:
      return 0;
  }
}

std::string Hex(ByteView b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    s += kDigits[b.U8(i) >> 4];
    s += kDigits[b.U8(i) & 15];
  }
  return s;
}

// The sizes a Sorenson H.263 picture header gives.
bool H263Size(ByteView d, int32_t& width, int32_t& height) {
  BitReader r(d);
  if (r.Bits(17) != 1) return false;  // picture start code
  r.Skip(5 + 8);                      // version, temporal reference
  // Codes 0 and 1 are followed by explicit sizes of 8 or 16 bits each, 2 to 6 pick a row of the
  // table, and 7 is refused.
  const uint32_t size = r.Bits(3);
  static constexpr int32_t kSizes[7][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
  if (size == 0 || size == 1) {
    const unsigned bits = size == 0 ? 8 : 16;
    width = static_cast<int32_t>(r.Bits(bits));
    height = static_cast<int32_t>(r.Bits(bits));
  } else if (size < 7) {
    width = kSizes[size][0];
    height = kSizes[size][1];
  } else {
    return false;
  }
  return !r.Overrun() && width > 0 && height > 0;
}

// The sizes of a VP6 key frame (after FLV's adjustment byte): macroblock rows
// and columns less the adjustment's pixels.
bool Vp6Size(ByteView d, uint8_t adjust, int32_t& width, int32_t& height) {
  if (d.U8(0) & 0x80) return false;  // an inter frame: no sizes
  // In these two cases a 2-byte field precedes the row and column counts and moves them from
  // offsets 2 and 3 to 4 and 5.
  const std::size_t off = ((d.U8(0) & 1) || !(d.U8(1) & 6)) ? 2 : 0;
  const uint32_t rows = d.U8(2 + off), cols = d.U8(3 + off);
  if (!d.Has(3 + off, 1) || rows == 0 || cols == 0) return false;
  // The high nibble trims the width, the low one the height: 120 columns, 68 rows and an
  // adjustment of 0x08 give 1920 by 1088 - 8 = 1080.
  width = static_cast<int32_t>(cols * 16) - (adjust >> 4);
  height = static_cast<int32_t>(rows * 16) - (adjust & 0x0F);
  return width > 0 && height > 0;
}

// A frame rate from the time stamps (milliseconds) of the first video tags,
// set to the common rate it is within half a per cent of.
void RateFromStamps(const std::vector<uint32_t>& stamps, uint32_t& num, uint32_t& den) {
  // With too few stamps, or no time between them, num and den keep the caller's values.
  if (stamps.size() < 3) return;
  std::vector<uint32_t> sorted = stamps;
  std::sort(sorted.begin(), sorted.end());
  const double span = static_cast<double>(sorted.back() - sorted.front());
  if (span <= 0) return;
  // n stamps enclose n - 1 frame intervals: 32 stamps 40 ms apart span 1240 ms, and 31 * 1000 /
  // 1240 is 25.
  const double fps = (static_cast<double>(sorted.size()) - 1) * 1000 / span;
  static constexpr uint32_t kCommon[][2] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                            {50, 1},       {60000, 1001}, {60, 1}, {15, 1}, {12, 1}};
  // The order of the table matters: 24000/1001 and 24/1 lie within each other's tolerance, and the
  // first match wins.
  for (const auto& c : kCommon)
    if (std::fabs(fps - static_cast<double>(c[0]) / c[1]) < fps * 0.005) {
      num = c[0];
      den = c[1];
      return;
    }
  num = static_cast<uint32_t>(std::lround(fps * 1000));
  den = 1000;
  ReduceFraction(num, den);
}

// What WalkTags found. The two views do not own their bytes: they are valid only while the block
// that was walked is unchanged.
struct Walked {
  Metadata meta;
  bool audio = false, video = false;
  ByteView audioData, videoData;  // the first tags' payloads, within the block
  std::vector<uint32_t> videoStamps, audioStamps;
  uint64_t audioBytes = 0;
  bool complete = false;  // the walk reached what it needs
};

// A tag's time stamp: 24 bits and the extension byte above them.
uint32_t Stamp(ByteView tag) { return static_cast<uint32_t>(tag.U8(7)) << 24 | tag.U32BE(4) >> 8; }

// Walks the tags of the block from offset until the metadata, the first audio
// and video tags (as the header flags promise) and some time stamps are in.
Walked WalkTags(ByteView b, std::size_t p, bool wantAudio, bool wantVideo) {
  Walked w;
  bool metaSeen = false;
  while (b.Has(p, 11)) {
    const uint8_t type = b.U8(p) & 0x1F;
    // The read covers the type byte and the 24-bit size behind it; the mask removes the type.
    const std::size_t size = b.U32BE(p) & 0x00FFFFFF;
    const ByteView data = b.Sub(p + 11, size);
    if (type == 18 && !metaSeen && data.Match(0, "\x02\x00\x0aonMetaData")) {
      metaSeen = true;
      // The value starts after the 13 bytes just matched: string marker, two length bytes and ten
      // letters. The result is ignored, so properties read before a malformed one still count.
      SkipAmf(data, 13, 0, &w.meta, {});
    } else if (type == 8 && size > 0) {
      if (!w.audio) w.audioData = data;
      w.audio = true;
      // Bytes are added only along with a stamp, so that audioBytes and audioStamps describe the
      // same tags when the bit rate is worked out from them.
      if (w.audioStamps.size() < 256) {
        w.audioStamps.push_back(Stamp(b.Sub(p, 11)));
        w.audioBytes += size;
      }
    } else if (type == 9 && size > 0) {
      // The first video tag that holds a picture or the configuration.
      const uint8_t frameType = (b.U8(p + 11) >> 4) & 7;
      // Type 5 is a command frame without a picture; taken as the first payload it would hide the
      // codec configuration that follows.
      if (frameType != 5) {
        if (!w.video) w.videoData = data;
        w.video = true;
        if (w.videoStamps.size() < 64) w.videoStamps.push_back(Stamp(b.Sub(p, 11)));
      }
    }
    // Stamps are waited for only where the metadata lacks the figure they replace: 32 video stamps
    // without "framerate", 64 audio stamps without "audiodatarate". A block without onMetaData is
    // walked to its end and stays incomplete.
    if (metaSeen && (w.audio || !wantAudio) && (w.video || !wantVideo) &&
        (!wantVideo || w.videoStamps.size() >= 32 || w.meta.count("framerate")) &&
        (!wantAudio || w.audioStamps.size() >= 64 || w.meta.count("audiodatarate"))) {
      w.complete = true;
      break;
    }
    // A tag cut off by the end of the block has been used above for what its start tells, but the
    // next tag is out of reach.
    if (!b.Has(p + 11, size)) break;
    // Header, payload and the 4-byte size that follows a tag: a payload of 200 bytes moves p by
    // 215.
    p += 11 + size + 4;
  }
  return w;
}

// A missing name reads as 0, which the callers treat like a figure that was not given.
double Get(const Metadata& m, const char* name) {
  const auto it = m.find(name);
  return it == m.end() ? 0 : it->second;
}

// Works from the first video payload. An unknown codec gives an empty stream, which DescribeFlv
// recognises by its major type and leaves out.
ParsedStream VideoStream(ByteView d, const Metadata& meta) {
  ParsedStream s;
  s.major = MajorType::Video;
  const uint8_t codec = d.U8(0) & 0x0F;
  VideoHeader sps;
  if (d.U8(0) & 0x80) {
    // The enhanced FLV header: a packet type, then the codec's FourCC.
    const uint32_t fourcc = d.U32BE(1);
    if (fourcc == 0x68766331) {  // "hvc1"
      s.caps = "video/x-h265, stream-format=(string)hvc1, alignment=(string)au";
      s.code = FourCC("HEVC");
      // HEVCDecoderConfigurationRecord: arrays of NAL units after 22 bytes.
      const ByteView rec = d.Sub(5);
      // Byte 22 counts the arrays, and the first starts at 23 with a type byte and a 16-bit count.
      // One unit of 24 bytes there moves q to 26 and then to 52, where the next array starts. Type
      // 33 is the sequence parameter set.
      std::size_t q = 23;
      for (uint32_t a = 0, arrays = rec.U8(22); a < arrays && rec.Has(q, 3) && !sps.found; ++a) {
        const uint32_t nalType = rec.U8(q) & 0x3F, count = rec.U16BE(q + 1);
        q += 3;
        for (uint32_t n = 0; n < count && rec.Has(q, 2); ++n) {
          const std::size_t length = rec.U16BE(q);
          if (nalType == 33 && !sps.found) sps = ParseHevcSps(rec.Sub(q + 2, length));
          q += 2 + length;
        }
      }
    } else if (fourcc == 0x61763031) {  // "av01"
      s.caps = "video/x-av1";
      s.code = FourCC("AV01");
    } else if (fourcc == 0x76703039) {  // "vp09"
      s.caps = "video/x-vp9";
      s.code = FourCC("VP90");
    } else {
      return ParsedStream{};
    }
  } else {
    switch (codec) {
      case 2:
        s.caps = "video/x-flash-video, flvversion=(int)1";
        s.code = FourCC("FLV1");
        H263Size(d.Sub(1), s.width, s.height);
        break;
      case 3:
        s.caps = "video/x-flash-screen";
        s.code = FourCC("FSV1");
        // The upper four bits of both fields hold the block size, not part of the picture size.
        s.width = static_cast<int32_t>(d.U16BE(1) & 0x0FFF);
        s.height = static_cast<int32_t>(d.U16BE(3) & 0x0FFF);
        break;
      case 4:
        s.caps = "video/x-vp6-flash";
        s.code = FourCC("VP6F");
        Vp6Size(d.Sub(2), d.U8(1), s.width, s.height);
        break;
      case 5:
        s.caps = "video/x-vp6-alpha";
        s.code = FourCC("VP6A");
        // Three bytes giving the offset of the alpha data stand between the adjustment byte and
        // the frame, hence 5 instead of 2.
        Vp6Size(d.Sub(5), d.U8(1), s.width, s.height);
        break;
      case 6:
        s.caps = "video/x-flash-screen2";
        s.code = FourCC("FSV2");
        break;
      case 7: {
        // AVCPacketType 0: the AVCDecoderConfigurationRecord, with the SPS.
        const ByteView rec = d.Sub(5);
        std::string data;
        if (d.U8(1) == 0 && rec.U8(0) == 1) {
          // The low five bits of byte 5 count the parameter sets; the first has its length at 6
          // and its data from 8.
          const std::size_t length = rec.U16BE(6);
          if ((rec.U8(5) & 0x1F) > 0) sps = ParseH264Sps(rec.Sub(8, length));
          data = ", codec_data=(buffer)" + Hex(rec);
        }
        s.caps = "video/x-h264, stream-format=(string)avc" + data;
        break;
      }
      case 12:
        s.caps = "video/x-h265, stream-format=(string)hvc1, alignment=(string)au";
        s.code = FourCC("HEVC");
        break;
      default:
        return ParsedStream{};
    }
  }
  if (sps.found) {
    s.width = sps.width;
    s.height = sps.height;
    s.fpsNum = sps.fpsNum;
    s.fpsDen = sps.fpsDen;
  }
  // The metadata's figures where the codec's headers said none.
  if (s.width <= 0 || s.height <= 0) {
    // One missing size replaces both, so width and height come from the same source. The clamp
    // keeps the casts in range.
    s.width = static_cast<int32_t>(std::clamp(Get(meta, "width"), 0.0, 65535.0));
    s.height = static_cast<int32_t>(std::clamp(Get(meta, "height"), 0.0, 65535.0));
  }
  // A usable metadata rate takes precedence over the one from the parameter set.
  const double rate = Get(meta, "framerate") > 0 ? Get(meta, "framerate") : Get(meta, "videoframerate");
  if (rate > 0 && rate < 1000) {
    const double frac[][2] = {{24000, 1001}, {30000, 1001}, {60000, 1001}};
    s.fpsNum = static_cast<uint32_t>(std::lround(rate * 1000));
    s.fpsDen = 1000;
    // Metadata often rounds these rates: 23.976 is within 0.001 of 24000/1001 and becomes that
    // fraction, while 25 stays 25000/1000 until reduced.
    for (const auto& f : frac)
      if (std::fabs(rate - f[0] / f[1]) < 0.001) {
        s.fpsNum = static_cast<uint32_t>(f[0]);
        s.fpsDen = static_cast<uint32_t>(f[1]);
      }
    ReduceFraction(s.fpsNum, s.fpsDen);
  }
  const double kbps = Get(meta, "videodatarate");
  if (kbps > 0 && kbps < 1e6) s.bitRate = static_cast<uint32_t>(std::lround(kbps * 1000));
  // Only these caps carry the size. DescribeFlv appends the frame rate later, as it may still have
  // to come from the stamps.
  if (s.width > 0 && s.height > 0 && s.caps.rfind("video/x-flash-video", 0) == 0)
    s.caps += ", " + CapsInt("width", s.width) + ", " + CapsInt("height", s.height);
  return s;
}

// The first byte packs format (4 bits), rate (2), sample size (1) and channels (1): 0xAF is format
// 10 at 44100 Hz, 16 bits, stereo. Several formats correct these values below.
ParsedStream AudioStream(ByteView d, const Metadata& meta) {
  ParsedStream s;
  s.major = MajorType::Audio;
  const uint8_t b = d.U8(0);
  const uint32_t format = b >> 4;
  static constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
  s.sampleRate = kRates[(b >> 2) & 3];
  s.channels = (b & 1) ? 2 : 1;
  const uint16_t bits = (b & 2) ? 16 : 8;
  // Captures s by reference and reads it when called, so a case must correct the rate and channels
  // before it builds its caps.
  const auto rateAndChannels = [&s] { return ", " + CapsInt("rate", s.sampleRate) + ", " + CapsInt("channels", s.channels); };
  switch (format) {
    case 0:
    case 3:
      s.bitsPerSample = bits;
      s.caps = "audio/x-raw, format=(string)" + std::string(bits == 8 ? "U8" : "S16LE") +
               ", layout=(string)interleaved" + rateAndChannels();
      s.code = 0x0001;
      s.bitRate = s.sampleRate * s.channels * bits;
      break;
    case 1:
      s.caps = "audio/x-adpcm, layout=(string)swf" + rateAndChannels();
      break;
    case 2:
    case 14: {
      // The MPEG frame's own header outranks the tag's flags, which serve only when no header is
      // recognised.
      const MpegAudioHeader m = ParseMpegAudioHeader(d.Sub(1));
      if (m.length) {
        s.sampleRate = m.sampleRate;
        s.channels = m.channels;
        s.bitRate = m.bitRate;
        s.caps = MpegAudioCaps(m);
      } else {
        if (format == 14) s.sampleRate = 8000;
        s.caps = "audio/mpeg, mpegversion=(int)1, layer=(int)3" + rateAndChannels();
      }
      break;
    }
    case 4:
    case 5:
    case 6:
      // The two rate bits cannot express 16000 or 8000 Hz, so the format number implies them.
      if (format == 4) s.sampleRate = 16000;
      if (format == 5) s.sampleRate = 8000;
      s.channels = format == 6 ? s.channels : 1;
      s.caps = "audio/x-nellymoser" + rateAndChannels();
      break;
    case 7:
    case 8:
      s.caps = std::string(format == 7 ? "audio/x-alaw" : "audio/x-mulaw") + rateAndChannels();
      s.bitRate = s.sampleRate * s.channels * 8;
      break;
    case 10: {
      // AACPacketType 0: the AudioSpecificConfig.
      AacConfig c;
      std::string data;
      if (d.U8(1) == 0 && ParseAudioSpecificConfig(d.Sub(2), c)) {
        s.sampleRate = c.outputRate;
        // A channel count of 0 in the configuration keeps the tag's flag; parametric stereo turns
        // a mono stream into two output channels.
        if (c.channels) s.channels = static_cast<uint16_t>(c.ps ? 2 : c.channels);
        data = ", codec_data=(buffer)" + Hex(d.Sub(2, 16));
      }
      s.caps = "audio/mpeg, mpegversion=(int)4, framed=(boolean)true, stream-format=(string)raw" +
               rateAndChannels() + data;
      const std::string profile = AacProfileName(c.objectType);
      if (!profile.empty()) s.caps += ", " + CapsString("base-profile", profile) + ", " + CapsString("profile", profile);
      break;
    }
    case 11:
      s.sampleRate = 16000;
      s.channels = 1;
      s.caps = "audio/x-speex" + rateAndChannels();
      s.code = 0xA109;
      break;
    default:
      return ParsedStream{};
  }
  const double kbps = Get(meta, "audiodatarate");
  // Uncompressed audio keeps its computed rate, which is exact; for the others the metadata wins.
  if (kbps > 0 && kbps < 1e6 && format != 0 && format != 3) s.bitRate = static_cast<uint32_t>(std::lround(kbps * 1000));
  return s;
}

}  // namespace

// The result is built in out and moved to file at the end, so a refusal leaves file as it was.
int DescribeFlv(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  uint8_t header[9] = {};
  const ByteView h(header, source.ReadAt(0, header, sizeof header));
  if (!h.Match(0, "FLV") || h.size() < 9 || h.U8(3) == 0 || h.U8(3) > 1) return -1;
  const uint32_t dataOffset = h.U32BE(5);
  if (dataOffset < 9 || dataOffset > 1024) return -1;
  const int64_t size = source.Size();
  const bool wantAudio = (h.U8(4) & 0x04) != 0, wantVideo = (h.U8(4) & 0x01) != 0;
  std::vector<uint8_t> block = ReadBlock(source, 0, kFlvFirstBytes);
  // A 4-byte size field precedes the first tag: a header of 9 bytes puts that tag at 13.
  Walked w = WalkTags(ByteView(block.data(), block.size()), dataOffset + 4, wantAudio, wantVideo);
  if (!w.complete && size > static_cast<int64_t>(block.size())) {
    block = ReadBlock(source, 0, kFlvHeadBytes);
    // Assigning w again is required: its old views pointed into the buffer just replaced.
    w = WalkTags(ByteView(block.data(), block.size()), dataOffset + 4, wantAudio, wantVideo);
  }
  ParsedFile out;
  out.containerCaps = "video/x-flv";
  out.formatName = "Flash Video";
  out.duration = Get(w.meta, "duration");
  if (!(out.duration > 0 && out.duration < 1e7)) {
    // The last tag: the file ends with its size.
    out.duration = 0;
    uint8_t last[4];
    if (size >= 15 && source.ReadAt(size - 4, last, 4) == 4) {
      const int64_t tagSize = ByteView(last, 4).U32BE(0);
      uint8_t tag[11];
      // The tag must fit between byte 13 and the closing size field. In a file of 1000 bytes
      // ending in 115 it starts at 881, and its own size field must then say 104.
      if (tagSize >= 11 && tagSize <= size - 4 - 13 && source.ReadAt(size - 4 - tagSize, tag, 11) == 11) {
        const ByteView t(tag, 11);
        if (((t.U8(0) & 0x1F) == 8 || (t.U8(0) & 0x1F) == 9) && (t.U32BE(0) & 0x00FFFFFF) + 11 == tagSize)
          out.duration = static_cast<double>(Stamp(t)) / 1000;
      }
    }
  }
  if (w.video) {
    ParsedStream v = VideoStream(w.videoData, w.meta);
    if (v.major != MajorType::None) {
      if (v.fpsNum == 0) RateFromStamps(w.videoStamps, v.fpsNum, v.fpsDen);
      v.duration = out.duration;
      if (v.caps.rfind("video/x-flash-video", 0) == 0 && v.fpsNum)
        v.caps += ", " + CapsFraction("framerate", v.fpsNum, v.fpsDen);
      out.streams.push_back(std::move(v));
    }
  }
  if (w.audio) {
    ParsedStream a = AudioStream(w.audioData, w.meta);
    if (a.major != MajorType::None) {
      a.duration = out.duration;
      // Without a rate in the metadata or the codec: the bytes of the audio
      // tags walked over the time they span (one tag's time more).
      if (a.bitRate == 0 && w.audioStamps.size() >= 8 && w.audioStamps.back() > w.audioStamps.front()) {
        const uint32_t span = w.audioStamps.back() - w.audioStamps.front();
        const double perTag = static_cast<double>(span) / static_cast<double>(w.audioStamps.size() - 1);
        const double seconds = (span + perTag) / 1000;
        // Leaves out the codec bytes in front of the audio data, two per tag for AAC and one
        // otherwise.
        const uint64_t payload = w.audioBytes - w.audioStamps.size() * (a.caps.rfind("audio/mpeg, mpegversion=(int)4", 0) == 0 ? 2 : 1);
        a.bitRate = BitRateOf(static_cast<double>(payload), seconds);
      }
      out.streams.push_back(std::move(a));
    }
  }
  // An FLV file without a recognised stream still succeeds, with an empty stream list.
  file = std::move(out);
  return 0;
}

}  // namespace analysis
