/*
 * Recognises a transport stream by the spacing of its sync bytes, then describes its streams and
 * duration from the two ends of the file. DescribeMpegTs finds the packet size and walks the first
 * block, where HeadPacket feeds one shared Demux: the PAT gives the PMT's PID, the PMT creates the
 * Stream entries, and later packets fill them. Order matters here, since payload and clock values
 * on a PID count only after the PMT has named it. Examine turns a stream's gathered bytes into its
 * format, or drops them so that a later PES packet is tried. A second walk over the tail only
 * raises the last time stamps, from which the durations are worked out.
 */
#include "analysis/mpegts.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "analysis/aac.h"
#include "analysis/ac3.h"
#include "analysis/bytes.h"
#include "analysis/dts.h"
#include "analysis/elementary.h"
#include "analysis/videoheaders.h"

namespace analysis {
namespace {

using platform::media::MajorType;

constexpr int kPacket = 188;
// Time stamps are 33-bit counts of a 90 kHz clock, so they start again at 0 after 2^33 / 90000 =
// about 95444 seconds, or 26.5 hours.
constexpr int64_t kPtsWrap = int64_t{1} << 33;
// Elementary stream bytes gathered before Examine runs. A retry starts from an empty buffer, so
// these bound one attempt and not the total read.
constexpr std::size_t kVideoCap = 65536, kAudioCap = 16384;
constexpr std::size_t kMaxStreams = 32;

// The order matters: IsVideo tests a range, so a new video kind belongs between Mpeg1Video and Vc1
// and an audio kind after them.
enum class Kind {
  None, Mpeg1Video, Mpeg2Video, Mpeg4Video, H264, Hevc, Vc1,
  MpegAudio, Adts, Latm, Ac3, Eac3, Dts, Lpcm, TrueHd
};

bool IsVideo(Kind k) { return k >= Kind::Mpeg1Video && k <= Kind::Vc1; }

// An elementary stream of the program and what its first bytes said.
struct Stream {
  uint16_t pid = 0;
  uint8_t type = 0;
  Kind kind = Kind::None;
  std::vector<uint8_t> data;  // elementary stream bytes from a PES start on
  // Set at a PES start and cleared when Examine wants another try, so that data never begins in
  // the middle of a PES packet.
  bool collecting = false;
  bool done = false;          // its format is known
  ParsedStream parsed;
  double frameTime = 0;       // seconds of one frame
  // At most 64, in the order of arrival, which for video may differ from the order of
  // presentation. Stored as read, without a wrap added.
  std::vector<int64_t> pts;   // of its first PES packets
  // The first block raises it too, so a stream absent from the tail keeps a usable value. It can
  // exceed 33 bits once a wrap has been added.
  int64_t lastPts = -1;       // the latest one in the last block
};

// A PSI section being gathered from the packets of one PID.
struct Section {
  std::vector<uint8_t> bytes;
  // False until a unit start has been seen; until then continuation payloads are ignored, as their
  // place in a section is unknown.
  bool open = false;
};

struct Demux {
  int packetSize = kPacket;
  bool hdmv = false;
  int pmtPid = -1;
  bool pmtRead = false;
  // Stays -1 until the PMT is read, so clock references in earlier packets match no PID and are
  // passed over.
  int pcrPid = -1;
  int64_t firstPcr = -1, lastPcr = -1;
  Section pat, pmt;
  std::vector<Stream> streams;

  // The pointer is into the vector and holds only until the next push_back. ReadPmt is what adds
  // entries, and it does so for one PMT only.
  Stream* Find(uint16_t pid) {
    for (Stream& s : streams)
      if (s.pid == pid) return &s;
    return nullptr;
  }
};

// Descriptors are a tag byte, a length byte and that many bytes, so a length of 4 moves i on by 6.
// The result 0 means no registration and equals none of the tags compared with it.
uint32_t RegistrationIn(ByteView descriptors) {
  for (std::size_t i = 0; i + 2 <= descriptors.size(); i += 2 + descriptors.U8(i + 1))
    if (descriptors.U8(i) == 0x05 && descriptors.U8(i + 1) >= 4) return descriptors.U32BE(i + 2);
  return 0;
}

bool HasDescriptor(ByteView descriptors, uint8_t tag) {
  for (std::size_t i = 0; i + 2 <= descriptors.size(); i += 2 + descriptors.U8(i + 1))
    if (descriptors.U8(i) == tag) return true;
  return false;
}

// Packs the characters in big-endian order to compare with U32BE: "HDMV" gives 0x48444D56. The
// array of five admits just four characters and the terminator, and the casts to uint8_t prevent
// sign extension.
constexpr uint32_t Tag(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8 | static_cast<uint8_t>(c[3]);
}

// The kind of a PMT entry: its stream type, read by the Blu-ray (HDMV) rules
// where the program says so, and the descriptors for private data.
Kind KindOf(uint8_t type, ByteView descriptors, bool hdmv) {
  const uint32_t reg = RegistrationIn(descriptors);
  switch (type) {
    case 0x01: return Kind::Mpeg1Video;
    case 0x02: return Kind::Mpeg2Video;
    case 0x03: case 0x04: return Kind::MpegAudio;
    case 0x0F: return Kind::Adts;
    case 0x10: return Kind::Mpeg4Video;
    case 0x11: return Kind::Latm;
    case 0x1B: return Kind::H264;
    case 0x24: return Kind::Hevc;
    case 0xEA: return Kind::Vc1;
    case 0x80: return hdmv ? Kind::Lpcm : Kind::None;
    // 0x81 is AC-3 under both rule sets; 0xA1 is E-AC-3 under the HDMV rules and AC-3 otherwise.
    case 0x81: case 0xA1: return hdmv && type == 0xA1 ? Kind::Eac3 : Kind::Ac3;
    case 0x82: case 0x85: case 0x86: case 0xA2: return hdmv ? Kind::Dts : Kind::None;
    case 0x83: return hdmv ? Kind::TrueHd : Kind::None;
    case 0x84: return hdmv ? Kind::Eac3 : Kind::None;
    case 0x87: return Kind::Eac3;
    // Private data says nothing by its type alone. A DVB descriptor (0x6A, 0x7A, 0x7B) or a
    // registration decides, and the first match wins; with neither, the entry gives no stream.
    case 0x06:
      if (HasDescriptor(descriptors, 0x6A) || reg == Tag("AC-3")) return Kind::Ac3;
      if (HasDescriptor(descriptors, 0x7A) || reg == Tag("EAC3")) return Kind::Eac3;
      if (HasDescriptor(descriptors, 0x7B) || reg == Tag("DTS1") || reg == Tag("DTS2") || reg == Tag("DTS3"))
        return Kind::Dts;
      if (reg == Tag("HEVC")) return Kind::Hevc;
      if (reg == Tag("VC-1")) return Kind::Vc1;
      return Kind::None;
    default:
      if (reg == Tag("HEVC")) return Kind::Hevc;
      return Kind::None;
  }
}

// Calls f with each complete section of the PID once gathered.
void GatherSection(Section& s, ByteView payload, bool unitStart, const std::function<void(ByteView)>& f) {
  if (unitStart) {
    // At a unit start the first payload byte counts the bytes that still belong to the previous
    // section. With 0 the new section begins at byte 1; with 5, bytes 1 to 5 finish the old one
    // and the new one begins at byte 6.
    const std::size_t pointer = payload.U8(0);
    if (s.open) {
      const ByteView rest = payload.Sub(1, pointer);
      s.bytes.insert(s.bytes.end(), rest.data(), rest.data() + rest.size());
    }
    // This section may still be incomplete, because the new one is about to replace it. ReadPat
    // and ReadPmt therefore compare its size with its own length field before using it.
    if (s.open && s.bytes.size() >= 3) f(ByteView(s.bytes.data(), s.bytes.size()));
    const ByteView start = payload.Sub(1 + pointer);
    s.bytes.assign(start.data(), start.data() + start.size());
    s.open = true;
  } else if (s.open && s.bytes.size() < 4096) {
    // The size limit keeps a section whose end never arrives from growing without bound.
    s.bytes.insert(s.bytes.end(), payload.data(), payload.data() + payload.size());
  }
  if (s.open && s.bytes.size() >= 3) {
    // The 12-bit length counts the bytes after the first three: 0xB0 0x0D gives 3 + 13 = 16 bytes
    // in all.
    const std::size_t length = 3 + ((s.bytes[1] & 0x0Fu) << 8 | s.bytes[2]);
    if (s.bytes.size() >= length) {
      f(ByteView(s.bytes.data(), length));
      // Bytes behind the section are dropped with it, and nothing more is gathered on this PID
      // until the next unit start.
      s.open = false;
      s.bytes.clear();
    }
  }
}

void ReadPat(Demux& d, ByteView sec) {
  // The first program found is kept; later PATs change nothing.
  if (sec.U8(0) != 0x00 || d.pmtPid >= 0) return;
  const std::size_t length = 3 + ((sec.U8(1) & 0x0Fu) << 8 | sec.U8(2));
  // 12 bytes are the 8-byte header and the 4-byte checksum of a table without entries. The minimum
  // also keeps length - 4 below from wrapping round, as it is unsigned.
  if (length < 12 || sec.size() < length) return;
  // Entries of four bytes run up to the checksum, which is not verified. A length of 16 holds one
  // entry: 8 + 4 <= 12 passes, 12 + 4 does not.
  for (std::size_t i = 8; i + 4 <= length - 4; i += 4) {
    if (sec.U16BE(i) == 0) continue;  // the network PID
    d.pmtPid = sec.U16BE(i + 2) & 0x1FFF;
    return;
  }
}

void ReadPmt(Demux& d, ByteView sec) {
  if (sec.U8(0) != 0x02 || d.pmtRead) return;
  const std::size_t length = 3 + ((sec.U8(1) & 0x0Fu) << 8 | sec.U8(2));
  // 12 header bytes and the checksum; the descriptors of the program and the stream entries come
  // on top.
  if (length < 16 || sec.size() < length) return;
  d.pcrPid = sec.U16BE(8) & 0x1FFF;
  const std::size_t infoLength = sec.U16BE(10) & 0x0FFF;
  // Must precede the loop, since KindOf reads the stream types by this flag. It may already be set
  // from the packet size, and a missing registration does not clear it.
  if (RegistrationIn(sec.Sub(12, infoLength)) == Tag("HDMV")) d.hdmv = true;
  for (std::size_t i = 12 + infoLength; i + 5 <= length - 4 && d.streams.size() < kMaxStreams;) {
    const uint8_t type = sec.U8(i);
    const uint16_t pid = sec.U16BE(i + 1) & 0x1FFF;
    const std::size_t esInfo = sec.U16BE(i + 3) & 0x0FFF;
    const Kind kind = KindOf(type, sec.Sub(i + 5, esInfo), d.hdmv);
    // A PID listed twice keeps its first entry, so Find has one answer for it. Entries of unknown
    // kind are skipped, but i still moves past their descriptors.
    if (kind != Kind::None && !d.Find(pid)) {
      Stream s;
      s.pid = pid;
      s.type = type;
      s.kind = kind;
      d.streams.push_back(std::move(s));
    }
    i += 5 + esInfo;
  }
  // Set even when no entry was usable: the first block can then end early, and DescribeMpegTs
  // rejects the file for its empty stream list.
  d.pmtRead = true;
}

// The 33 bits lie in five bytes as 3, 8, 7, 8 and 7 bits, with marker bits between that the shifts
// drop. 21 00 05 BF 21 gives 2 << 15 | 191 << 7 | 16 = 90000, one second.
int64_t PtsAt(ByteView p) {
  return int64_t{(p.U8(0) >> 1) & 0x07u} << 30 | int64_t{p.U8(1)} << 22 | int64_t{p.U8(2) >> 1} << 15 |
         int64_t{p.U8(3)} << 7 | (p.U8(4) >> 1);
}

// The 33-bit base of a program clock reference (90 kHz, as time stamps).
int64_t PcrAt(ByteView p) {
  // Four whole bytes and the top bit of the fifth: 00 00 AF C8 00 gives 175 << 9 | 200 << 1 =
  // 90000. The finer 27 MHz extension that follows is not read.
  return int64_t{p.U8(0)} << 25 | int64_t{p.U8(1)} << 17 | int64_t{p.U8(2)} << 9 | int64_t{p.U8(3)} << 1 |
         (p.U8(4) >> 7);
}

// A PES packet's header: its PTS (-1 none) and where its payload begins (0:
// no PES header).
std::size_t PesPayload(ByteView payload, int64_t& pts) {
  // Set before the first return, so the caller never sees a stale value.
  pts = -1;
  if (payload.U8(0) != 0 || payload.U8(1) != 0 || payload.U8(2) != 1) return 0;
  const uint8_t id = payload.U8(3);
  // Streams without the optional header: padding, private stream 2, ...
  if (id == 0xBE || id == 0xBF || id == 0xBC || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 ||
      id == 0xF8)
    return 6;
  // Without the bits 10 that open the optional header, the bytes after the six fixed ones count as
  // payload and no time stamp is read.
  if ((payload.U8(6) & 0xC0) != 0x80) return 6;
  if ((payload.U8(7) & 0x80) && payload.Has(9, 5)) pts = PtsAt(payload.Sub(9, 5));
  // Nine fixed bytes, then as many as the header length says: with a PTS alone that is 5, so the
  // payload begins at 14.
  return 9 + payload.U8(8);
}

void Examine(Stream& s, bool final);

// One 188-byte packet of the first block.
void HeadPacket(Demux& d, ByteView p) {
  const bool unitStart = (p.U8(1) & 0x40) != 0;
  const uint16_t pid = p.U16BE(1) & 0x1FFF;
  const uint8_t control = (p.U8(3) >> 4) & 3;
  std::size_t at = 4;
  // Bit 2 of control announces an adaptation field, bit 1 a payload. The field's length byte does
  // not count itself: a length of 7 puts the payload at 5 + 7 = 12, and 183 leaves no room for
  // one.
  if (control & 2) {
    const uint8_t adaptation = p.U8(4);
    // Read before the payload test below, because a packet may carry a clock reference and no
    // payload.
    if (adaptation > 0 && (p.U8(5) & 0x10) && static_cast<int>(pid) == d.pcrPid) {
      d.lastPcr = PcrAt(p.Sub(6, 5));
      if (d.firstPcr < 0) d.firstPcr = d.lastPcr;
    }
    at = 5 + adaptation;
  }
  if (!(control & 1) || at >= kPacket || (p.U8(1) & 0x80)) return;  // no payload, or a transport error
  const ByteView payload = p.Sub(at, kPacket - at);
  if (pid == 0) {
    GatherSection(d.pat, payload, unitStart, [&](ByteView sec) { ReadPat(d, sec); });
    return;
  }
  if (static_cast<int>(pid) == d.pmtPid) {
    GatherSection(d.pmt, payload, unitStart, [&](ByteView sec) { ReadPmt(d, sec); });
    return;
  }
  Stream* s = d.Find(pid);
  // Before the PMT is read no stream exists, so elementary packets that come ahead of it are
  // passed over here.
  if (!s || (p.U8(3) & 0xC0)) return;  // unknown or scrambled
  ByteView bytes = payload;
  if (unitStart) {
    int64_t pts = -1;
    const std::size_t start = PesPayload(payload, pts);
    if (start == 0) return;
    if (pts >= 0) {
      // The push comes first so that front() on the next line exists.
      if (s->pts.size() < 64) s->pts.push_back(pts);
      // A value more than half the range below the first one is taken for a wrap, not for
      // reordering: after a first 8589934000, a 1000 becomes 8589935592.
      if (pts < s->pts.front() - kPtsWrap / 2) pts += kPtsWrap;
      s->lastPts = std::max(s->lastPts, pts);
    }
    bytes = payload.Sub(start);
    if (!s->done && !s->collecting) {
      s->collecting = true;
      s->data.clear();
    }
  }
  // Payloads of later PES packets are appended too, without their headers, until the cap is
  // reached.
  if (s->done || !s->collecting) return;
  const std::size_t cap = IsVideo(s->kind) ? kVideoCap : kAudioCap;
  // The difference cannot go below zero: reaching the cap calls Examine at once, and that empties
  // data whatever its result.
  const std::size_t take = std::min(bytes.size(), cap - s->data.size());
  s->data.insert(s->data.end(), bytes.data(), bytes.data() + take);
  // A stream too thin to reach the cap is not examined here; DescribeMpegTs does it with final set
  // once the first block ends.
  if (s->data.size() >= cap) Examine(*s, false);
}

// A rate of 30000/1001 gives 1001 / 30000 = 0.0334 seconds. 0 stands for an unknown rate and adds
// nothing to the duration.
double Seconds(uint32_t num, uint32_t den) { return num && den ? static_cast<double>(den) / num : 0; }

// Reads what the stream's first bytes say. Without a result the next PES
// packet is tried (final: the block has ended, keep what there is).
void Examine(Stream& s, bool final) {
  ParsedStream& p = s.parsed;
  const ByteView data(s.data.data(), s.data.size());
  // Copies a header into the result. The major type is set even when nothing was found, so that
  // the stream is still listed with its basic caps.
  const auto video = [&](const VideoHeader& v) {
    p.major = MajorType::Video;
    if (!v.found) return false;
    p.width = v.width;
    p.height = v.height;
    p.fpsNum = v.fpsNum;
    p.fpsDen = v.fpsDen;
    s.frameTime = Seconds(v.fpsNum, v.fpsDen);
    return true;
  };
  bool found = false;
  switch (s.kind) {
    case Kind::Mpeg1Video:
    case Kind::Mpeg2Video: {
      const uint32_t version = s.kind == Kind::Mpeg1Video ? 1 : 2;
      found = video(FindMpegVideoSequence(data));
      // Assigned, not appended, so a second attempt starts afresh; the details are added only when
      // a header was found.
      p.caps = "video/mpeg, " + CapsInt("mpegversion", version) + ", systemstream=(boolean)false";
      if (found)
        p.caps += ", parsed=(boolean)true, " + CapsInt("width", p.width) + ", " + CapsInt("height", p.height) +
                  (p.fpsNum ? ", " + CapsFraction("framerate", p.fpsNum, p.fpsDen) : std::string());
      p.code = version == 1 ? FourCC("MPG1") : FourCC("MPG2");
      break;
    }
    case Kind::Mpeg4Video:
      p.major = MajorType::Video;
      p.caps = "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false";
      // The stream type alone settles this format and no header is read. The frame rate stays
      // unknown and is later derived from the time stamps, as it is for VC-1.
      found = true;
      break;
    case Kind::H264:
    case Kind::Hevc: {
      const bool avc = s.kind == Kind::H264;
      found = video(avc ? FindH264Sps(data) : FindHevcSps(data));
      p.caps = std::string(avc ? "video/x-h264" : "video/x-h265") +
               ", stream-format=(string)byte-stream, alignment=(string)au";
      if (found)
        p.caps += ", " + CapsInt("width", p.width) + ", " + CapsInt("height", p.height) +
                  (p.fpsNum ? ", " + CapsFraction("framerate", p.fpsNum, p.fpsDen) : std::string()) +
                  ", parsed=(boolean)true";
      break;
    }
    case Kind::Vc1:
      p.major = MajorType::Video;
      p.caps = "video/x-wmv, wmvversion=(int)3, format=(string)WVC1";
      found = true;
      break;
    case Kind::MpegAudio:
    case Kind::Adts:
    case Kind::Ac3:
    case Kind::Eac3:
    case Kind::Dts: {
      p.major = MajorType::Audio;
      // The first frame that another one follows (or that ends the bytes).
      for (std::size_t i = 0; i + 8 <= data.size() && !found; ++i) {
        const ByteView h = data.Sub(i, 20);
        uint32_t length = 0;
        if (s.kind == Kind::MpegAudio) length = ParseMpegAudioHeader(h).length;
        else if (s.kind == Kind::Adts) length = ParseAdtsHeader(h).length;
        else if (s.kind == Kind::Dts) length = ParseDtsFrame(h).length;
        else length = ParseAc3Frame(h).length;
        // A length of 0 means no header at this offset, so the search moves on by one byte.
        if (length == 0) continue;
        const ByteView next = data.Sub(i + length, 20);
        // A frame with fewer than 8 bytes behind it cannot be checked against a next header and is
        // accepted as it is. In 1000 bytes, a frame of 985 at offset 10 leaves 5 and passes.
        bool chained = next.size() < 8;
        if (!chained) {
          // A sync pattern can occur by chance inside coded data, so a second header must stand
          // where the first frame ends. For ADTS the two must also agree in their key.
          if (s.kind == Kind::MpegAudio) chained = ParseMpegAudioHeader(next).length != 0;
          else if (s.kind == Kind::Adts) chained = ParseAdtsHeader(next).key == ParseAdtsHeader(h).key;
          else if (s.kind == Kind::Dts) chained = ParseDtsFrame(next).length != 0;
          else chained = ParseAc3Frame(next).length != 0;
        }
        if (!chained) continue;
        found = true;
        if (s.kind == Kind::MpegAudio) {
          const MpegAudioHeader m = ParseMpegAudioHeader(h);
          p.sampleRate = m.sampleRate;
          p.channels = m.channels;
          p.bitRate = m.bitRate;
          p.caps = MpegAudioCaps(m);
          // 1152 samples at 48000 Hz last 0.024 seconds.
          s.frameTime = static_cast<double>(m.samples) / m.sampleRate;
        } else if (s.kind == Kind::Adts) {
          const uint32_t mpegVersion = (h.U8(1) & 0x08) ? 2 : 4;
          // Two bits of profile, one less than the object type. Header bytes 0x50 0x80 give object
          // type 2, rate index 4 and channel configuration 2, whose top bit is in the first byte
          // and low two in the second.
          const uint32_t objectType = (h.U8(2) >> 6) + 1u;
          p.sampleRate = AacSampleRate((h.U8(2) >> 2) & 0x0F);
          p.channels = AacChannels((h.U8(2) & 0x01u) << 2 | h.U8(3) >> 6);
          p.caps = "audio/mpeg, framed=(boolean)true, " + CapsInt("mpegversion", mpegVersion) +
                   (AacProfileName(objectType).empty()
                        ? std::string()
                        : ", " + CapsString("base-profile", AacProfileName(objectType)) + ", " +
                              CapsString("profile", AacProfileName(objectType))) +
                   ", " + CapsInt("rate", p.sampleRate) + ", " + CapsInt("channels", p.channels) +
                   ", stream-format=(string)adts";
          p.code = 0x00FF;
          s.frameTime = 1024.0 / p.sampleRate;
          // The average rate of the frames held.
          uint64_t bytes = 0, samples = 0;
          // Steps from frame to frame and stops at a broken header or a frame cut off by the end,
          // so bytes and samples cover the same whole frames.
          for (std::size_t k = i; k + 7 <= data.size();) {
            const FrameHeader f = ParseAdtsHeader(data.Sub(k, 7));
            if (f.length == 0 || k + f.length > data.size()) break;
            bytes += f.length;
            samples += f.samples;
            k += f.length;
          }
          // Ten frames of 400 bytes at 48000 Hz: 4000 * 8 * 48000 / 10240 = 150000 bits per
          // second. The product is formed in 64 bits, as it passes 32 bits even here.
          if (samples) p.bitRate = static_cast<uint32_t>(bytes * 8 * p.sampleRate / samples);
        } else if (s.kind == Kind::Dts) {
          const DtsFrame f = ParseDtsFrame(h);
          p.sampleRate = f.sampleRate;
          p.channels = f.channels;
          p.bitRate = f.bitRate;
          p.caps = DtsCaps(f, true);
          p.code = 0x2001;
          s.frameTime = static_cast<double>(f.samples) / f.sampleRate;
        } else {
          const Ac3Frame f = ParseAc3Frame(h);
          p.sampleRate = f.sampleRate;
          p.channels = f.channels;
          p.bitRate = f.bitRate;
          p.caps = Ac3Caps(f);
          p.code = f.enhanced ? 0 : 0x2000;
          s.frameTime = static_cast<double>(f.samples) / f.sampleRate;
          // In E-AC-3 one stretch of time may be spread over several substreams, so the rate of a
          // single frame can be too low for the whole.
          if (f.enhanced) {
            uint64_t bytes = 0, samples = 0;
            for (std::size_t k = i; k + 8 <= data.size();) {
              const Ac3Frame e = ParseAc3Frame(data.Sub(k, 8));
              if (e.length == 0 || k + e.length > data.size()) break;
              bytes += e.length;
              // The bytes of all substreams count, the samples of independent substream 0 alone,
              // since the others cover the same time. 768 and 256 bytes for 1536 samples at 48000
              // Hz give 256000 bits per second.
              if (e.independent && e.substream == 0) samples += e.samples;
              k += e.length;
            }
            if (samples) p.bitRate = static_cast<uint32_t>(bytes * 8 * p.sampleRate / samples);
          }
        }
      }
      if (!found) {
        static const char* const kCaps[] = {"audio/mpeg, mpegversion=(int)1", "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts",
                                            "audio/x-ac3", "audio/x-eac3", "audio/x-dts"};
        // The indices follow the order of kCaps, so both must change together.
        const int index = s.kind == Kind::MpegAudio ? 0 : s.kind == Kind::Adts ? 1 : s.kind == Kind::Ac3 ? 2
                          : s.kind == Kind::Eac3 ? 3 : 4;
        p.caps = kCaps[index];
      }
      break;
    }
    case Kind::Latm:
      p.major = MajorType::Audio;
      p.caps = "audio/mpeg, mpegversion=(int)4, stream-format=(string)loas";
      p.code = 0x1602;
      // AudioSyncStream: 0x2B7, length, then an AudioMuxElement whose
      // StreamMuxConfig (version 0) holds the AudioSpecificConfig.
      for (std::size_t i = 0; i + 3 <= data.size() && !found; ++i) {
        // The 11-bit sync word is 0x56 and the top three bits of the next byte: 0x56 << 3 | 7 =
        // 0x2B7. The 13-bit length fills up the third byte, hence the reader starts at i + 3.
        if (data.U8(i) != 0x56 || (data.U8(i + 1) & 0xE0) != 0xE0) continue;
        BitReader r(data.Sub(i + 3, 64));
        if (r.Bit()) continue;  // useSameStreamMux: no config here
        if (r.Bit()) continue;  // audioMuxVersion 1: not read
        r.Skip(1 + 6 + 4 + 3);  // allStreamsSameTimeFraming, numSubFrames, numProgram, numLayer
        std::vector<uint8_t> config(8);
        for (uint8_t& b : config) b = static_cast<uint8_t>(r.Bits(8));
        AacConfig c;
        // A chance sync word tends to give a config that overruns, does not parse or has no
        // channels; the search then goes on.
        if (!r.Overrun() && ParseAudioSpecificConfig(ByteView(config.data(), config.size()), c) && c.channels) {
          p.sampleRate = c.outputRate;
          // Parametric stereo makes two channels out of a mono core.
          p.channels = static_cast<uint16_t>(c.ps ? 2 : c.channels);
          // Timed by c.sampleRate and not by the output rate reported above: 1024 samples at 24000
          // Hz last 42.7 ms.
          s.frameTime = 1024.0 / c.sampleRate;
          found = true;
        }
      }
      break;
    case Kind::Lpcm: {
      p.major = MajorType::Audio;
      p.caps = "audio/x-private-ts-lpcm";
      p.code = 0x0001;
      static constexpr uint8_t kLpcmChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
      // The stream opens with a four-byte header whose last two bytes hold the codes. 0x31 0x40
      // means channel code 3 (2 channels), 48000 Hz and 16 bits, so 1536000 bits per second. Codes
      // not listed become 0 and leave found false.
      const uint32_t rateCode = data.U8(2) & 0x0F, bitsCode = data.U8(3) >> 6;
      p.channels = kLpcmChannels[data.U8(2) >> 4];
      p.sampleRate = rateCode == 1 ? 48000 : rateCode == 4 ? 96000 : rateCode == 5 ? 192000 : 0;
      p.bitsPerSample = static_cast<uint16_t>(bitsCode == 1 ? 16 : bitsCode == 2 ? 20 : bitsCode == 3 ? 24 : 0);
      found = data.size() >= 4 && p.channels && p.sampleRate && p.bitsPerSample;
      if (found) p.bitRate = p.sampleRate * p.channels * p.bitsPerSample;
      break;
    }
    case Kind::TrueHd:
      p.major = MajorType::Audio;
      p.caps = "audio/x-true-hd";
      found = true;
      break;
    case Kind::None:
      break;
  }
  if (!found && !final) {
    // Try the next PES packet.
    s.collecting = false;
    s.data.clear();
    return;
  }
  // Reached without a result too when final is set: the stream then keeps its general caps and
  // leaves the unknown values at their defaults.
  s.done = true;
  s.data.clear();
  s.data.shrink_to_fit();
}

// Walks the packets of [from, to) in steps, resynchronising where a packet
// does not begin with the sync byte; f gets each packet (188 bytes from the
// sync byte) and returns false to stop. Returns the offset reached.
int64_t Walk(const ByteSource& source, const Demux& d, int64_t from, int64_t to, std::size_t step,
             const std::function<bool(ByteView)>& f) {
  const int64_t p = d.packetSize;
  int64_t at = from;                      // a sync byte's offset
  while (at + kPacket <= to) {
    // Whole packets are read, so that the next block begins on a sync byte again: a step of 65536
    // becomes 348 * 188 = 65424 bytes.
    const std::size_t want =
        static_cast<std::size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(step / p) * p));
    const std::vector<uint8_t> block = ReadBlock(source, at, want);
    const ByteView b(block.data(), block.size());
    if (b.size() < kPacket) break;
    std::size_t i = 0;
    while (i + kPacket <= b.size()) {
      if (b.U8(i) != 0x47) {
        // Lost: the next byte that begins two packets in a row.
        std::size_t k = i + 1;
        while (k + kPacket <= b.size() && !(b.U8(k) == 0x47 && (k + p >= b.size() || b.U8(k + p) == 0x47))) ++k;
        // When no packet start is left in the block, k stops within its last 187 bytes. The inner
        // loop then ends, and the next block is read from there, so a pattern across the border is
        // not missed.
        i = k;
        continue;
      }
      // The offset returned is that of the packet that stopped the walk, not of the one after it.
      if (!f(b.Sub(i, kPacket))) return at + static_cast<int64_t>(i);
      i += static_cast<std::size_t>(p);
    }
    // i is above 0 here, as the block held at least one packet length and both branches advance,
    // so the walk cannot stand still.
    at += static_cast<int64_t>(i);
  }
  return at;
}

// The offset of the first sync byte that begins a run of packets of the
// given size in b; -1 when none.
int64_t FindSync(ByteView b, int size, int minPackets) {
  for (std::size_t o = 0; o < static_cast<std::size_t>(size) && o < b.size(); ++o) {
    int run = 0;
    // Counts sync bytes one packet size apart and stops at minPackets, so a long block costs no
    // more than a short one.
    for (std::size_t k = o; k < b.size() && b.U8(k) == 0x47 && run < minPackets; k += static_cast<std::size_t>(size))
      ++run;
    // The last packet needs just its 188 bytes, without the extra ones of larger sizes. In 384
    // bytes with size 192 and o = 4, (384 - 4 + 192 - 188) / 192 = 2 packets fit.
    const std::size_t fits = (b.size() - o + static_cast<std::size_t>(size) - kPacket) / static_cast<std::size_t>(size);
    if (run >= minPackets || (run >= 2 && static_cast<std::size_t>(run) >= fits)) return static_cast<int64_t>(o);
  }
  return -1;
}

}  // namespace

int DescribeMpegTs(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  const int64_t size = source.Size();
  uint8_t first[8] = {};
  const std::size_t got = source.ReadAt(0, first, sizeof first);
  // Fast rejection: a transport stream begins with its sync byte (a 192-byte
  // packet four bytes in); captures that begin mid-packet are not taken.
  if (got < 1 || (first[0] != 0x47 && (got < 5 || first[4] != 0x47))) return -1;
  const std::vector<uint8_t> start = ReadBlock(source, 0, 4096);
  const ByteView sb(start.data(), start.size());
  Demux d;
  int64_t sync = -1;
  for (int packetSize : {188, 192, 204}) {
    sync = FindSync(sb, packetSize, kTsMinPackets);
    if (sync >= 0 && sync <= 4) {
      d.packetSize = packetSize;
      break;
    }
    // A run that begins beyond offset 4 is refused, and its offset must not survive to the test
    // after the loop.
    sync = -1;
  }
  if (sync < 0) return -1;
  // Four extra bytes per packet are the Blu-ray form, so its stream types apply even if the PMT
  // carries no HDMV registration.
  d.hdmv = d.packetSize == 192;

  // The first block: until the tables are read and every stream's format is
  // known (and, for video, enough time stamps for its frame rate).
  const auto allDone = [&d] {
    // PID 0x1FFF means the program has no clock, so none is waited for.
    if (!d.pmtRead || (d.pcrPid >= 0 && d.pcrPid != 0x1FFF && d.firstPcr < 0)) return false;
    // A listed stream that never sends data keeps this false, and the walk then runs to the limit
    // of the first block.
    for (const Stream& s : d.streams)
      if (!s.done || (IsVideo(s.kind) && s.parsed.fpsNum == 0 && s.pts.size() < 16) || s.pts.empty())
        return false;
    return true;
  };
  const int64_t headEnd = std::min(size, static_cast<int64_t>(kTsHeadBytes));
  int64_t reached = Walk(source, d, sync, headEnd, kTsStepBytes, [&](ByteView p) {
    HeadPacket(d, p);
    return !allDone();
  });
  if (!d.pmtRead) return -1;
  for (Stream& s : d.streams)
    if (!s.done) Examine(s, true);

  // The last block: the latest time stamps.
  int64_t tailFrom = std::max(reached, size - static_cast<int64_t>(kTsTailBytes));
  {
    const std::vector<uint8_t> probe = ReadBlock(source, tailFrom, static_cast<std::size_t>(3 * d.packetSize));
    // The tail begins at an arbitrary byte, so a packet start is sought in three packets' worth of
    // data. With an offset, perhaps two fit, which FindSync accepts. If none is found the second
    // walk is empty and the values of the first block stand.
    const int64_t o = FindSync(ByteView(probe.data(), probe.size()), d.packetSize, 3);
    tailFrom = o >= 0 ? tailFrom + o : size;
  }
  const auto tailPacket = [&](ByteView p) {
    const uint16_t pid = p.U16BE(1) & 0x1FFF;
    const uint8_t control = (p.U8(3) >> 4) & 3;
    std::size_t at = 4;
    if (control & 2) {
      const uint8_t adaptation = p.U8(4);
      if (adaptation > 0 && (p.U8(5) & 0x10) && static_cast<int>(pid) == d.pcrPid)
        d.lastPcr = PcrAt(p.Sub(6, 5));
      at = 5 + adaptation;
    }
    // Only packets that start a PES packet matter here, as time stamps are in its header.
    if ((control & 1) && at < kPacket && (p.U8(1) & 0x40)) {
      Stream* s = d.Find(pid);
      int64_t pts = -1;
      if (s && PesPayload(p.Sub(at), pts) && pts >= 0) {
        // Later than the first ones, across a wrap of the 33-bit clock.
        if (!s->pts.empty() && pts < s->pts.front() - kPtsWrap / 2) pts += kPtsWrap;
        s->lastPts = std::max(s->lastPts, pts);
      }
    }
    return true;
  };
  Walk(source, d, tailFrom, size, kTsStepBytes, tailPacket);

  // Durations: from each stream's first to its last time stamp and one frame
  // more; the file's from the earliest start to the latest end. Without time
  // stamps, the span of the program clock.
  double earliest = -1, latest = -1;
  ParsedFile out;
  for (Stream& s : d.streams) {
    if (s.parsed.major == MajorType::None) continue;
    if (IsVideo(s.kind) && s.parsed.fpsNum == 0 && s.pts.size() >= 2) {
      // No rate in the stream's headers: the smallest step between the
      // presentation times of its first frames.
      std::vector<int64_t> sorted = s.pts;
      // With reordered frames the stamps arrive out of order. 3600, 14400, 7200, 10800 sort to
      // steps of 3600, which gives 90000 / 3600 = 25 frames per second; equal stamps are skipped.
      std::sort(sorted.begin(), sorted.end());
      int64_t step = 0;
      for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] > sorted[i - 1] && (step == 0 || sorted[i] - sorted[i - 1] < step)) step = sorted[i] - sorted[i - 1];
      // A step above one second is a gap and not a frame, so the rate stays unknown.
      if (step > 0 && step <= 90000) {
        s.parsed.fpsNum = 90000;
        s.parsed.fpsDen = static_cast<uint32_t>(step);
        ReduceFraction(s.parsed.fpsNum, s.parsed.fpsDen);
        s.frameTime = static_cast<double>(step) / 90000;
      }
    }
    if (!s.pts.empty() && s.lastPts >= 0) {
      // The minimum, because the first packet to arrive need not be the first presented.
      const int64_t firstPts = *std::min_element(s.pts.begin(), s.pts.end());
      if (s.lastPts >= firstPts) {
        const double begin = static_cast<double>(firstPts) / 90000;
        // The last stamp marks when its frame begins, so one frame is added: stamps from 90000 to
        // 900000 and 0.04 seconds a frame give 10.04 - 1 = 9.04 seconds.
        const double end = static_cast<double>(s.lastPts) / 90000 + s.frameTime;
        s.parsed.duration = end - begin;
        earliest = earliest < 0 ? begin : std::min(earliest, begin);
        latest = std::max(latest, end);
      }
    }
    out.streams.push_back(s.parsed);
  }
  if (out.streams.empty()) return -1;
  double pcrSpan = 0;
  if (d.firstPcr >= 0 && d.lastPcr >= 0) {
    int64_t last = d.lastPcr;
    // The clock too starts again after 33 bits; a last value below the first is taken as one wrap.
    if (last < d.firstPcr) last += kPtsWrap;
    pcrSpan = static_cast<double>(last - d.firstPcr) / 90000;
  }
  // The clock also checks this figure below: with a clock span of 100 seconds, a result above 210
  // is replaced by 100.
  out.duration = latest > earliest && earliest >= 0 ? latest - earliest : pcrSpan;
  // Time stamps that jump (a concatenation, a reset clock) give spans far
  // from the clock's: then the clock's span is the better figure.
  if (pcrSpan > 0 && (out.duration > pcrSpan * 2 + 10 || out.duration <= 0)) out.duration = pcrSpan;
  // Has to follow the final choice of the file's duration, which stands in for a stream without
  // one or with one more than a second longer.
  for (ParsedStream& s : out.streams)
    if (s.duration <= 0 || s.duration > out.duration + 1) s.duration = out.duration;
  out.containerCaps = "video/mpegts, systemstream=(boolean)true, " + CapsInt("packetsize", d.packetSize);
  out.formatName = d.packetSize == 192 ? "BDAV" : "MPEG-TS";
  // The caller's record is written only here, so a return of -1 leaves it untouched.
  file = std::move(out);
  return 0;
}

}  // namespace analysis
