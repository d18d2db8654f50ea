#include "analysis/isobmff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "analysis/bytes.h"
#include "analysis/mpeg.h"

namespace analysis {
namespace {

using platform::media::MajorType;

// A box type as its four bytes read big-endian.
constexpr uint32_t Type(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}

// The same four characters with the first in the low byte, as
// ParsedStream::code holds a video code.
constexpr uint32_t FileOrder(uint32_t type) {
  return (type >> 24) | (type >> 8 & 0xFF00u) | (type << 8 & 0xFF0000u) | type << 24;
}

// Top-level boxes that open such a file. A file must begin with one of
// these, of a plausible size, to be taken for one.
constexpr uint32_t kOpeningBoxes[] = {Type("ftyp"), Type("moov"), Type("mdat"), Type("free"), Type("skip"),
                                      Type("wide"), Type("pnot"), Type("styp"), Type("sidx"), Type("moof"),
                                      Type("junk"), Type("uuid")};

struct BoxHeader {
  uint32_t type = 0;
  uint64_t header = 0;  // 8, or 16 with a 64-bit size
  uint64_t size = 0;    // the whole box
};

// The header of a box at pos of a view that holds `limit` bytes from pos on
// (a size of 0 runs to the limit); false when it is no box.
bool BoxAt(const ByteView& v, std::size_t pos, uint64_t limit, BoxHeader* out) {
  if (!v.Has(pos, 8) || limit < 8) return false;
  uint64_t size = v.U32BE(pos);
  out->type = v.U32BE(pos + 4);
  out->header = 8;
  if (size == 1) {
    if (!v.Has(pos, 16) || limit < 16) return false;
    size = static_cast<uint64_t>(v.U32BE(pos + 8)) << 32 | v.U32BE(pos + 12);
    out->header = 16;
  } else if (size == 0) {
    size = limit;
  }
  if (size < out->header) return false;
  out->size = size;
  return true;
}

// The children of a box body, each with its body; a child that claims more
// than its parent holds is cut at the parent's end (a truncated movie box is
// read as far as it goes).
template <typename Visit>
void ForEachChild(const ByteView& body, Visit&& visit) {
  std::size_t pos = 0;
  for (int n = 0; n < 100000 && pos + 8 <= body.size(); ++n) {
    BoxHeader h;
    if (!BoxAt(body, pos, body.size() - pos, &h)) return;
    const uint64_t size = std::min<uint64_t>(h.size, body.size() - pos);
    visit(h.type, body.Sub(pos + static_cast<std::size_t>(h.header), static_cast<std::size_t>(size - h.header)));
    pos += static_cast<std::size_t>(size);
  }
}

ByteView Child(const ByteView& body, uint32_t type) {
  ByteView found;
  bool got = false;
  ForEachChild(body, [&](uint32_t t, const ByteView& b) {
    if (!got && t == type) {
      found = b;
      got = true;
    }
  });
  return found;
}

uint64_t U64BE(const ByteView& v, std::size_t off) {
  return static_cast<uint64_t>(v.U32BE(off)) << 32 | v.U32BE(off + 4);
}

// Bits of a byte view, most significant first; reads past the end give 0.
class Bits {
 public:
  explicit Bits(ByteView v) : v_(v) {}
  uint32_t Read(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      const std::size_t byte = pos_ >> 3;
      const unsigned bit = 7 - (pos_ & 7);
      value = value << 1 | ((v_.U8(byte) >> bit) & 1u);
      ++pos_;
    }
    return value;
  }
  std::size_t Left() const { return v_.size() * 8 > pos_ ? v_.size() * 8 - pos_ : 0; }

 private:
  ByteView v_;
  std::size_t pos_ = 0;
};

constexpr uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// What an MPEG-4 AudioSpecificConfig says: the object type of the core, its
// rate, the output rate with SBR signalled, the channels.
struct AudioConfig {
  uint32_t objectType = 0;
  uint32_t rate = 0;
  uint32_t outputRate = 0;
  uint16_t channels = 0;
  bool parametricStereo = false;
};

uint32_t ObjectType(Bits& b) {
  const uint32_t t = b.Read(5);
  return t == 31 ? 32 + b.Read(6) : t;
}

uint32_t Rate(Bits& b) {
  const uint32_t index = b.Read(4);
  return index == 15 ? b.Read(24) : kAacRates[index];
}

uint16_t ChannelsOfConfig(uint32_t config) {
  static constexpr uint16_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};
  return kChannels[config & 15];
}

AudioConfig ParseAudioConfig(ByteView asc) {
  AudioConfig c;
  Bits b(asc);
  c.objectType = ObjectType(b);
  c.rate = Rate(b);
  const uint32_t channelConfig = b.Read(4);
  c.channels = ChannelsOfConfig(channelConfig);
  c.outputRate = c.rate;
  if (c.objectType == 5 || c.objectType == 29) {
    // Explicit, hierarchical signalling of SBR (HE-AAC) and parametric stereo.
    c.parametricStereo = c.objectType == 29;
    c.outputRate = Rate(b);
    c.objectType = ObjectType(b);
    return c;
  }
  // Backward-compatible signalling: a sync extension after the
  // GASpecificConfig of the general audio object types.
  static constexpr uint32_t kGeneral[] = {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23};
  if (channelConfig == 0 || std::find(std::begin(kGeneral), std::end(kGeneral), c.objectType) == std::end(kGeneral))
    return c;
  b.Read(1);                      // frameLengthFlag
  if (b.Read(1)) b.Read(14);      // dependsOnCoreCoder: coreCoderDelay
  const uint32_t extension = b.Read(1);
  if (c.objectType == 6 || c.objectType == 20) b.Read(3);  // layerNr
  if (extension) {
    if (c.objectType == 22) b.Read(16);  // numOfSubFrame, layer_length
    if (c.objectType == 17 || c.objectType == 19 || c.objectType == 20 || c.objectType == 23) b.Read(3);
    b.Read(1);  // extensionFlag3
  }
  if (b.Left() >= 16 && b.Read(11) == 0x2B7 && ObjectType(b) == 5 && b.Read(1)) c.outputRate = Rate(b);
  return c;
}

// The ES descriptor of an esds box: the decoder configuration's object type,
// bit rates and decoder-specific information.
struct EsDescriptor {
  uint8_t objectType = 0;
  uint32_t maxBitrate = 0;
  uint32_t avgBitrate = 0;
  std::vector<uint8_t> specific;  // a copy: the box it comes from is gone once the movie is read
  bool present = false;
};

// A descriptor's tag and the size that follows it (up to four bytes of
// seven bits each); false past the end.
bool Descriptor(const ByteView& v, std::size_t& pos, uint8_t* tag, std::size_t* size) {
  if (!v.Has(pos, 2)) return false;
  *tag = v.U8(pos++);
  std::size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = v.U8(pos++);
    n = n << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  *size = n;
  return pos <= v.size();
}

EsDescriptor ParseEsds(const ByteView& esds) {
  EsDescriptor d;
  const ByteView v = esds.Sub(4);  // version and flags
  std::size_t pos = 0;
  uint8_t tag = 0;
  std::size_t size = 0;
  if (!Descriptor(v, pos, &tag, &size)) return d;
  if (tag == 0x03) {  // ES_Descriptor
    const uint8_t flags = v.U8(pos + 2);
    pos += 3;
    if (flags & 0x80) pos += 2;                   // dependsOn_ES_ID
    if (flags & 0x40) pos += 1 + v.U8(pos);       // URL
    if (flags & 0x20) pos += 2;                   // OCR_ES_Id
    if (!Descriptor(v, pos, &tag, &size)) return d;
  }
  if (tag != 0x04) return d;  // DecoderConfigDescriptor
  const ByteView config = v.Sub(pos, size);
  d.present = true;
  d.objectType = config.U8(0);
  d.maxBitrate = config.U32BE(5);
  d.avgBitrate = config.U32BE(9);
  std::size_t p = 13;
  if (Descriptor(config, p, &tag, &size) && tag == 0x05) {
    const ByteView specific = config.Sub(p, size);
    d.specific.assign(specific.data(), specific.data() + specific.size());
  }
  return d;
}

// A track as the movie box and the fragments describe it.
struct Track {
  uint32_t id = 0;
  uint32_t handler = 0;
  uint32_t timescale = 0;
  uint64_t mediaDuration = 0;  // in the track's timescale
  uint64_t editDuration = 0;   // in the movie's timescale, of the edits that show media
  bool edited = false;
  uint32_t format = 0;         // the sample entry's type
  uint64_t samples = 0;
  uint64_t sampleTime = 0;     // of the fragments' samples, in the track's timescale
  uint64_t bytes = 0;
  uint32_t firstDelta = 0;
  bool constantDelta = true;
  uint64_t firstChunk = 0;     // offset of the first chunk; 0 unknown
  // Defaults of the movie extends box for fragments.
  uint32_t defaultDuration = 0, defaultSize = 0;
  // The sample entry.
  uint16_t width = 0, height = 0;
  uint16_t channels = 0, sampleBits = 0;
  uint32_t sampleRate = 0;
  bool floatSamples = false, littleEndian = false, signedSamples = true;
  uint32_t btrtAvg = 0;
  uint32_t configBitrate = 0;  // of an AC-3 or E-AC-3 configuration
  uint32_t frameBitrate = 0;   // of the first MPEG audio frame
  const char* profile = nullptr;  // of the video, as its parser names it
  EsDescriptor esds;
  AudioConfig aac;
  bool hasAac = false;
  ParsedStream stream;
};

struct Movie {
  uint32_t timescale = 0;
  uint64_t duration = 0;
  uint64_t fragmentDuration = 0;  // of mehd, in the movie's timescale
  std::vector<Track> tracks;
};

void ParseMdhd(const ByteView& v, Track& t) {
  if (v.U8(0) == 1) {
    t.timescale = v.U32BE(20);
    t.mediaDuration = U64BE(v, 24);
  } else {
    t.timescale = v.U32BE(12);
    t.mediaDuration = v.U32BE(16);
  }
}

void ParseElst(const ByteView& v, Track& t) {
  const bool wide = v.U8(0) == 1;
  const uint32_t count = v.U32BE(4);
  const std::size_t entry = wide ? 20 : 12;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count && v.Has(8 + i * entry, entry); ++i) {
    const std::size_t at = 8 + i * entry;
    const uint64_t segment = wide ? U64BE(v, at) : v.U32BE(at);
    const int64_t mediaTime = wide ? static_cast<int64_t>(U64BE(v, at + 8)) : static_cast<int32_t>(v.U32BE(at + 4));
    if (mediaTime != -1) total += segment;  // an empty edit shows no media
  }
  t.edited = count > 0;
  t.editDuration = total;
}

void ParseStts(const ByteView& v, Track& t) {
  const uint32_t count = v.U32BE(4);
  for (uint32_t i = 0; i < count && v.Has(8 + i * 8, 8); ++i) {
    const uint32_t n = v.U32BE(8 + i * 8);
    const uint32_t delta = v.U32BE(12 + i * 8);
    if (n == 0) continue;
    if (t.firstDelta == 0 && t.samples == 0) t.firstDelta = delta;
    else if (delta != t.firstDelta) t.constantDelta = false;
    t.samples += n;
  }
}

void ParseStsz(const ByteView& v, Track& t) {
  const uint32_t size = v.U32BE(4);
  const uint32_t count = v.U32BE(8);
  if (size != 0) {
    t.bytes += static_cast<uint64_t>(size) * count;
    return;
  }
  const std::size_t n = std::min<std::size_t>(count, (v.size() - std::min<std::size_t>(v.size(), 12)) / 4);
  for (std::size_t i = 0; i < n; ++i) t.bytes += v.U32BE(12 + i * 4);
}

void ParseStz2(const ByteView& v, Track& t) {
  const uint8_t field = v.U8(7);
  const uint32_t count = v.U32BE(8);
  for (uint32_t i = 0; i < count; ++i) {
    if (field == 4) {
      const uint8_t b = v.U8(12 + i / 2);
      t.bytes += (i & 1) ? (b & 15) : (b >> 4);
    } else if (field == 8) {
      t.bytes += v.U8(12 + i);
    } else if (field == 16) {
      t.bytes += v.U16BE(12 + i * 2);
    } else {
      break;
    }
    if (!v.Has(12 + i * (field / 8), 1)) break;
  }
}

// The profile of an H.264 stream as its parser names it in caps, from the
// profile and the constraint flags of its decoder configuration.
const char* H264Profile(uint8_t profile, uint8_t constraints) {
  const bool set1 = constraints & 0x40, set3 = constraints & 0x10, set4 = constraints & 0x08, set5 = constraints & 0x04;
  switch (profile) {
    case 66: return set1 ? "constrained-baseline" : "baseline";
    case 77: return "main";
    case 88: return "extended";
    case 100: return set4 ? (set5 ? "constrained-high" : "progressive-high") : "high";
    case 110: return set3 ? "high-10-intra" : set4 ? "progressive-high-10" : "high-10";
    case 122: return set3 ? "high-4:2:2-intra" : "high-4:2:2";
    case 244: return set3 ? "high-4:4:4-intra" : "high-4:4:4";
    case 44: return "cavlc-4:4:4-intra";
    default: return nullptr;
  }
}

const char* H265Profile(uint8_t profile) {
  switch (profile) {
    case 1: return "main";
    case 2: return "main-10";
    case 3: return "main-still-picture";
    default: return nullptr;
  }
}

// MPEG-4 Visual's profile, from the profile and level of the visual object
// sequence that its decoder configuration begins with.
const char* Mpeg4VisualProfile(const ByteView& config) {
  if (config.U32BE(0) != 0x000001B0) return nullptr;
  const uint8_t p = config.U8(4);
  if (p >= 0x01 && p <= 0x08) return "simple";
  if (p >= 0xF0 && p <= 0xF7) return "advanced-simple";
  if (p >= 0x21 && p <= 0x22) return "core";
  if (p >= 0x32 && p <= 0x34) return "main";
  return nullptr;
}

// The channels of an AC-3 audio coding mode.
constexpr uint16_t kAc3Channels[] = {2, 1, 2, 3, 3, 4, 4, 5};

// AC-3's configuration (dac3): rate code, stream id, mode, coding mode, LFE,
// bit rate code; E-AC-3's (dec3): the data rate, then per independent
// substream its rate code, coding mode and LFE (the first one counts here).
void ParseAc3Config(const ByteView& b, bool enhanced, Track& t) {
  static constexpr uint32_t kRates[] = {48000, 44100, 32000, 0};
  static constexpr uint16_t kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  Bits bits(b);
  if (enhanced) {
    t.configBitrate = bits.Read(13) * 1000;
    bits.Read(3);  // independent substreams - 1
    const uint32_t fscod = bits.Read(2);
    bits.Read(5 + 1 + 1 + 3);  // stream id, reserved, associated service, mode
    const uint32_t acmod = bits.Read(3);
    const uint32_t lfe = bits.Read(1);
    if (kRates[fscod]) t.sampleRate = kRates[fscod];
    t.channels = static_cast<uint16_t>(kAc3Channels[acmod] + lfe);
    return;
  }
  const uint32_t fscod = bits.Read(2);
  bits.Read(5 + 3);  // stream id, mode
  const uint32_t acmod = bits.Read(3);
  const uint32_t lfe = bits.Read(1);
  const uint32_t rateCode = bits.Read(5);
  if (kRates[fscod]) t.sampleRate = kRates[fscod];
  t.channels = static_cast<uint16_t>(kAc3Channels[acmod] + lfe);
  if (rateCode < std::size(kKbps)) t.configBitrate = kKbps[rateCode] * 1000u;
}


// The children of an audio sample entry, and those of QuickTime's wave box,
// which wraps the decoder configuration of compressed audio.
void ParseAudioChildren(const ByteView& children, Track& t) {
  ForEachChild(children, [&](uint32_t type, const ByteView& b) {
    if (type == Type("esds") && !t.esds.present) {
      t.esds = ParseEsds(b);
    } else if (type == Type("wave")) {
      ParseAudioChildren(b, t);
    } else if (type == Type("btrt")) {
      t.btrtAvg = b.U32BE(8);
    } else if (type == Type("pcmC")) {
      // ISO PCM: format flags (bit 0: little-endian) and the sample size.
      t.littleEndian = (b.U8(4) & 1) != 0;
      t.sampleBits = b.U8(5);
    } else if (type == Type("alac") && b.size() >= 24) {
      // ALAC's own configuration: bit depth, channels, rate.
      t.sampleBits = b.U8(9);
      t.channels = b.U8(13);
      t.sampleRate = b.U32BE(24);
    } else if (type == Type("dfLa")) {
      // FLAC's STREAMINFO: 20 bits of rate, 3 of channels - 1, 5 of bits - 1.
      const ByteView info = b.Sub(8);
      const uint32_t v = info.U32BE(10);
      t.sampleRate = v >> 12;
      t.channels = static_cast<uint16_t>(((v >> 9) & 7) + 1);
    } else if (type == Type("dOps")) {
      t.channels = b.U8(1);
    } else if (type == Type("dac3") || type == Type("dec3")) {
      ParseAc3Config(b, type == Type("dec3"), t);
    }
  });
}

void ParseSampleEntry(const ByteView& stsd, Track& t) {
  if (stsd.U32BE(4) == 0) return;
  BoxHeader h;
  if (!BoxAt(stsd, 8, stsd.size() - std::min<std::size_t>(stsd.size(), 8), &h)) return;
  const ByteView entry = stsd.Sub(8, static_cast<std::size_t>(std::min<uint64_t>(h.size, stsd.size())));
  t.format = h.type;
  if (t.handler == Type("vide")) {
    t.width = entry.U16BE(32);
    t.height = entry.U16BE(34);
    ForEachChild(entry.Sub(86), [&](uint32_t type, const ByteView& b) {
      if (type == Type("esds") && !t.esds.present) t.esds = ParseEsds(b);
      if (type == Type("btrt")) t.btrtAvg = b.U32BE(8);
      if (type == Type("avcC")) t.profile = H264Profile(b.U8(1), b.U8(2));
      if (type == Type("hvcC")) t.profile = H265Profile(b.U8(1) & 0x1F);
    });
    if (t.esds.specific.size() >= 5 && t.format == Type("mp4v"))
      t.profile = Mpeg4VisualProfile(ByteView(t.esds.specific.data(), t.esds.specific.size()));
    return;
  }
  if (t.handler != Type("soun")) return;
  const uint16_t version = entry.U16BE(16);
  t.channels = entry.U16BE(24);
  t.sampleBits = entry.U16BE(26);
  t.sampleRate = entry.U32BE(32) >> 16;
  std::size_t children = 36;
  if (version == 1) {
    children = 52;
  } else if (version == 2) {
    // QuickTime's version 2: the rate as a double, then the layout of PCM.
    uint64_t bits = U64BE(entry, 40);
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    t.sampleRate = rate > 0 && rate < 1e7 ? static_cast<uint32_t>(rate + 0.5) : 0;
    t.channels = static_cast<uint16_t>(entry.U32BE(48));
    t.sampleBits = static_cast<uint16_t>(entry.U32BE(56));
    const uint32_t flags = entry.U32BE(60);
    t.floatSamples = (flags & 1) != 0;
    t.littleEndian = (flags & 2) == 0;
    t.signedSamples = (flags & 4) != 0 || t.sampleBits > 8;
    children = 72;
  }
  ParseAudioChildren(entry.Sub(children), t);
}

void ParseStco(const ByteView& v, Track& t, bool wide) {
  if (v.U32BE(4) == 0) return;
  t.firstChunk = wide ? U64BE(v, 8) : v.U32BE(8);
}

void ParseTrak(const ByteView& trak, Movie& movie) {
  Track t;
  ForEachChild(trak, [&](uint32_t type, const ByteView& b) {
    if (type == Type("tkhd")) t.id = b.U32BE(b.U8(0) == 1 ? 20 : 12);
    if (type == Type("edts")) {
      const ByteView elst = Child(b, Type("elst"));
      if (elst.size()) ParseElst(elst, t);
    }
  });
  const ByteView mdia = Child(trak, Type("mdia"));
  ParseMdhd(Child(mdia, Type("mdhd")), t);
  t.handler = Child(mdia, Type("hdlr")).U32BE(8);
  const ByteView stbl = Child(Child(mdia, Type("minf")), Type("stbl"));
  ForEachChild(stbl, [&](uint32_t type, const ByteView& b) {
    if (type == Type("stsd")) ParseSampleEntry(b, t);
    else if (type == Type("stts")) ParseStts(b, t);
    else if (type == Type("stsz")) ParseStsz(b, t);
    else if (type == Type("stz2")) ParseStz2(b, t);
    else if (type == Type("stco")) ParseStco(b, t, false);
    else if (type == Type("co64")) ParseStco(b, t, true);
  });
  movie.tracks.push_back(std::move(t));
}

void ParseMoov(const ByteView& moov, Movie& movie) {
  ForEachChild(moov, [&](uint32_t type, const ByteView& b) {
    if (type == Type("mvhd")) {
      if (b.U8(0) == 1) {
        movie.timescale = b.U32BE(20);
        movie.duration = U64BE(b, 24);
      } else {
        movie.timescale = b.U32BE(12);
        movie.duration = b.U32BE(16);
      }
    } else if (type == Type("trak")) {
      if (movie.tracks.size() < 64) ParseTrak(b, movie);
    } else if (type == Type("mvex")) {
      ForEachChild(b, [&](uint32_t child, const ByteView& c) {
        if (child == Type("mehd")) movie.fragmentDuration = c.U8(0) == 1 ? U64BE(c, 4) : c.U32BE(4);
        if (child == Type("trex")) {
          for (Track& t : movie.tracks)
            if (t.id == c.U32BE(4)) {
              t.defaultDuration = c.U32BE(12);
              t.defaultSize = c.U32BE(16);
            }
        }
      });
    }
  });
}

// A movie fragment's track runs: their samples, durations and sizes.
void ParseMoof(const ByteView& moof, Movie& movie) {
  ForEachChild(moof, [&](uint32_t type, const ByteView& traf) {
    if (type != Type("traf")) return;
    const ByteView tfhd = Child(traf, Type("tfhd"));
    const uint32_t flags = tfhd.U32BE(0) & 0xFFFFFF;
    Track* track = nullptr;
    for (Track& t : movie.tracks)
      if (t.id == tfhd.U32BE(4)) track = &t;
    if (!track) return;
    std::size_t at = 8;
    if (flags & 0x1) at += 8;  // base data offset
    if (flags & 0x2) at += 4;  // sample description index
    uint32_t duration = track->defaultDuration, size = track->defaultSize;
    if (flags & 0x8) duration = tfhd.U32BE(at), at += 4;
    if (flags & 0x10) size = tfhd.U32BE(at), at += 4;
    ForEachChild(traf, [&](uint32_t runType, const ByteView& trun) {
      if (runType != Type("trun")) return;
      const uint32_t f = trun.U32BE(0) & 0xFFFFFF;
      const uint32_t count = trun.U32BE(4);
      std::size_t p = 8;
      if (f & 0x1) p += 4;  // data offset
      if (f & 0x4) p += 4;  // first sample's flags
      const std::size_t per = ((f & 0x100) ? 4 : 0) + ((f & 0x200) ? 4 : 0) + ((f & 0x400) ? 4 : 0) + ((f & 0x800) ? 4 : 0);
      uint64_t n = count;
      if (per) n = std::min<uint64_t>(count, (trun.size() - std::min(trun.size(), p)) / per);
      const auto delta = [&](uint32_t d) {
        if (track->samples == 0 && track->firstDelta == 0) track->firstDelta = d;
        else if (d != track->firstDelta) track->constantDelta = false;
      };
      for (uint64_t i = 0; i < n && per; ++i) {
        std::size_t q = p + static_cast<std::size_t>(i) * per;
        uint32_t d = duration, s = size;
        if (f & 0x100) d = trun.U32BE(q), q += 4;
        if (f & 0x200) s = trun.U32BE(q);
        delta(d);
        track->sampleTime += d;
        track->bytes += s;
        ++track->samples;
      }
      if (!per && count) {
        delta(duration);
        track->sampleTime += static_cast<uint64_t>(duration) * count;
        track->bytes += static_cast<uint64_t>(size) * count;
        track->samples += count;
      }
    });
  });
}

// Reads of the source: the first and the last block are read once.
class Blocks {
 public:
  explicit Blocks(const ByteSource& source) : source_(source), size_(source.Size()) {
    head_ = ReadBlock(source, 0, kIsoBlock);
    if (size_ > static_cast<int64_t>(kIsoBlock)) {
      tailAt_ = std::max<int64_t>(static_cast<int64_t>(kIsoBlock), size_ - static_cast<int64_t>(kIsoBlock));
      tail_ = ReadBlock(source, tailAt_, static_cast<std::size_t>(size_ - tailAt_));
    }
  }
  int64_t size() const { return size_; }
  const std::vector<uint8_t>& head() const { return head_; }

  // n bytes at offset (fewer at the end): from the blocks when they hold them.
  std::vector<uint8_t> Read(int64_t offset, std::size_t n) const {
    if (offset >= 0 && static_cast<uint64_t>(offset) + n <= head_.size())
      return {head_.begin() + offset, head_.begin() + offset + static_cast<std::ptrdiff_t>(n)};
    if (!tail_.empty() && offset >= tailAt_ && static_cast<uint64_t>(offset - tailAt_) + n <= tail_.size()) {
      const auto from = tail_.begin() + (offset - tailAt_);
      return {from, from + static_cast<std::ptrdiff_t>(n)};
    }
    return ReadBlock(source_, offset, n);
  }

 private:
  const ByteSource& source_;
  int64_t size_;
  std::vector<uint8_t> head_;
  int64_t tailAt_ = 0;
  std::vector<uint8_t> tail_;
};

// The layer of the MPEG audio frame that bytes begin with; 0 for none.
int MpegAudioLayer(const std::vector<uint8_t>& b) {
  if (b.size() < 2 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return 0;
  const int layer = (b[1] >> 1) & 3;
  return layer == 0 ? 0 : 4 - layer;
}

// The bit rate an MPEG audio frame header gives, in bits per second; 0 for
// none or free format.
uint32_t MpegAudioFrameRate(const std::vector<uint8_t>& b) {
  const int layer = MpegAudioLayer(b);
  if (layer == 0 || b.size() < 3) return 0;
  const unsigned version = (b[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned index = b[2] >> 4;
  if (version == 1 || index == 15) return 0;
  return 1000u * MpegAudioBitRate(version == 3 ? 1 : 0, static_cast<uint32_t>(layer), index);
}

std::string RawAudioCaps(const Track& t) {
  std::string format;
  if (t.floatSamples) {
    format = t.sampleBits == 64 ? "F64" : "F32";
  } else if (t.sampleBits <= 8) {
    return t.signedSamples ? "audio/x-raw, format=(string)S8, layout=(string)interleaved"
                           : "audio/x-raw, format=(string)U8, layout=(string)interleaved";
  } else {
    format = "S" + std::to_string(t.sampleBits == 0 ? 16 : t.sampleBits);
  }
  return "audio/x-raw, format=(string)" + format + (t.littleEndian ? "LE" : "BE") + ", layout=(string)interleaved";
}

// The caps the demuxer gives a track and the code of its own format where
// the caps carry none; empty caps for a track that is not exposed.
void DescribeFormat(Track& t, const Blocks& blocks) {
  ParsedStream& s = t.stream;
  const uint32_t f = t.format;
  if (t.handler == Type("vide")) {
    s.major = MajorType::Video;
    s.code = FileOrder(f);
    const uint8_t oti = t.esds.objectType;
    if (f == Type("avc1") || f == Type("avc2") || f == Type("avc3") || f == Type("avc4"))
      s.caps = std::string("video/x-h264, stream-format=(string)") + (f == Type("avc3") || f == Type("avc4") ? "avc3" : "avc") +
               ", alignment=(string)au";
    else if (f == Type("hvc1") || f == Type("hev1"))
      s.caps = std::string("video/x-h265, stream-format=(string)") + (f == Type("hev1") ? "hev1" : "hvc1") +
               ", alignment=(string)au";
    else if (f == Type("mp4v") && (oti == 0x6A))
      s.caps = "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false";
    else if (f == Type("mp4v") && oti >= 0x60 && oti <= 0x65)
      s.caps = "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false";
    else if (f == Type("mp4v") && oti == 0x6C)
      s.caps = "image/jpeg";
    else if (f == Type("mp4v") || f == Type("xvid") || f == Type("XVID") || f == Type("FMP4"))
      s.caps = "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false";
    else if (f == Type("jpeg") || f == Type("mjpa") || f == Type("AVDJ") || f == Type("dmb1"))
      s.caps = "image/jpeg";
    else if (f == Type("mjpb"))
      s.caps = "image/jpeg";
    else if (f == Type("s263") || f == Type("h263") || f == Type("H263"))
      s.caps = "video/x-h263, variant=(string)itu";
    else if (f == Type("SVQ1"))
      s.caps = "video/x-svq, svqversion=(int)1";
    else if (f == Type("SVQ3"))
      s.caps = "video/x-svq, svqversion=(int)3";
    else if (f == Type("rpza"))
      s.caps = "video/x-apple-video";
    else if (f == Type("cvid"))
      s.caps = "video/x-cinepak";
    else if (f == Type("smc "))
      s.caps = "video/x-smc";
    else if (f == Type("rle "))
      s.caps = "video/x-rle, layout=(string)quicktime";
    else if (f == Type("vp08"))
      s.caps = "video/x-vp8";
    else if (f == Type("vp09"))
      s.caps = "video/x-vp9";
    else if (f == Type("av01"))
      s.caps = "video/x-av1, stream-format=(string)obu-stream, alignment=(string)tu";
    else if (f == Type("dvc ") || f == Type("dvcp") || f == Type("dvpp") || f == Type("dv5n") || f == Type("dv5p"))
      s.caps = "video/x-dv, systemstream=(boolean)false";
    else if (f == Type("apcn") || f == Type("apch") || f == Type("apcs") || f == Type("apco") || f == Type("ap4h") ||
             f == Type("ap4x"))
      s.caps = "video/x-prores";
    else if (f == Type("2vuy"))
      s.caps = "video/x-raw, format=(string)UYVY";
    else if (f == Type("yuv2"))
      s.caps = "video/x-raw, format=(string)YUY2";
    else if (f == Type("raw "))
      s.caps = "video/x-raw, format=(string)RGB";
    else
      s.caps = "video/x-gst-fourcc-" + std::string{static_cast<char>(f >> 24), static_cast<char>(f >> 16),
                                                    static_cast<char>(f >> 8), static_cast<char>(f)};
    // The parser names the profile (the missing decoder's description has it).
    if (t.profile && (s.caps.starts_with("video/x-h26") || s.caps.starts_with("video/mpeg, mpegversion=(int)4")))
      s.caps += std::string(", profile=(string)") + t.profile;
    return;
  }
  if (t.handler == Type("soun")) {
    s.major = MajorType::Audio;
    const uint8_t oti = t.esds.objectType;
    const bool mp4a = f == Type("mp4a");
    if (mp4a && (oti == 0x40 || oti == 0 || (oti >= 0x66 && oti <= 0x68))) {
      s.caps = std::string("audio/mpeg, mpegversion=(int)") + (oti >= 0x66 ? "2" : "4") +
               ", framed=(boolean)true, stream-format=(string)raw";
      s.code = 0x00FF;
    } else if ((mp4a && (oti == 0x69 || oti == 0x6B)) || f == Type(".mp3") || f == 0x6D730055u || f == Type(".mp2") ||
               f == Type(".mp1")) {
      // The layer is that of the first frame, where the chunk table points.
      int layer = f == Type(".mp3") || f == 0x6D730055u ? 3 : f == Type(".mp2") ? 2 : f == Type(".mp1") ? 1 : 0;
      const std::vector<uint8_t> frame =
          t.firstChunk > 0 ? blocks.Read(static_cast<int64_t>(t.firstChunk), 4) : std::vector<uint8_t>{};
      if (layer == 0) layer = MpegAudioLayer(frame);
      t.frameBitrate = MpegAudioFrameRate(frame);
      s.caps = "audio/mpeg, mpegversion=(int)1";
      if (layer) s.caps += ", layer=(int)" + std::to_string(layer);
      s.code = layer == 3 ? 0x0055 : 0x0050;
    } else if (f == Type("ac-3") || f == Type("sac3") || (mp4a && oti == 0xA5)) {
      s.caps = "audio/x-ac3";
      s.code = 0x2000;
    } else if (f == Type("ec-3") || (mp4a && oti == 0xA6)) {
      s.caps = "audio/x-eac3";
    } else if (f == Type("dtsc") || f == Type("dtsh") || f == Type("dtsl") || f == Type("dtse") || (mp4a && oti == 0xA9)) {
      s.caps = "audio/x-dts";
      s.code = 0x2001;
    } else if (f == Type("Opus") || (mp4a && oti == 0xAD)) {
      s.caps = "audio/x-opus";
      s.code = 0x704F;
    } else if (f == Type("fLaC")) {
      s.caps = "audio/x-flac, framed=(boolean)true";
      s.code = 0xF1AC;
    } else if (f == Type("alac")) {
      s.caps = "audio/x-alac";
    } else if (f == Type("samr")) {
      s.caps = "audio/AMR";
      s.code = 0x0057;
    } else if (f == Type("sawb")) {
      s.caps = "audio/AMR-WB";
      s.code = 0x0058;
    } else if (f == Type("Qclp") || f == Type("sqcp") || (mp4a && oti == 0xE1)) {
      s.caps = "audio/qcelp";
    } else if (f == Type("QDM2")) {
      s.caps = "audio/x-qdm2";
    } else if (f == Type("QDMC")) {
      s.caps = "audio/x-qdm";
    } else if (f == Type("ima4")) {
      s.caps = "audio/x-adpcm, layout=(string)quicktime";
    } else if (f == Type("alaw")) {
      s.caps = "audio/x-alaw";
      s.code = 0x0006;
    } else if (f == Type("ulaw")) {
      s.caps = "audio/x-mulaw";
      s.code = 0x0007;
    } else if (f == Type("sowt") || f == Type("twos") || f == Type("NONE") || f == Type("raw ") || f == Type("in24") ||
               f == Type("in32") || f == Type("fl32") || f == Type("fl64") || f == Type("lpcm") || f == Type("ipcm") ||
               f == Type("fpcm")) {
      if (f == Type("sowt")) t.littleEndian = true;
      if (f == Type("twos") || f == Type("NONE")) t.littleEndian = false;
      if (f == Type("raw ")) t.signedSamples = false, t.sampleBits = 8;
      if (f == Type("in24")) t.sampleBits = 24;
      if (f == Type("in32")) t.sampleBits = 32;
      if (f == Type("fl32")) t.floatSamples = true, t.sampleBits = 32;
      if (f == Type("fl64")) t.floatSamples = true, t.sampleBits = 64;
      if (f == Type("fpcm")) t.floatSamples = true;
      s.caps = RawAudioCaps(t);
      s.code = t.floatSamples ? 0x0003 : 0x0001;
      s.bitsPerSample = t.sampleBits;
    } else {
      s.caps = "audio/x-gst-fourcc-" + std::string{static_cast<char>(f >> 24), static_cast<char>(f >> 16),
                                                    static_cast<char>(f >> 8), static_cast<char>(f)};
    }
    return;
  }
  if (t.handler == Type("text") || t.handler == Type("sbtl") || t.handler == Type("subt")) {
    s.major = MajorType::Text;
    if (f == Type("tx3g") || f == Type("text")) s.caps = "text/x-raw, format=(string)utf8";
    else if (f == Type("wvtt")) s.caps = "application/x-subtitle-vtt";
    else s.caps = "";
  }
}

// The figures of a track: durations, rates, sizes, picture and sound.
void DescribeFigures(Track& t, const Movie& movie) {
  ParsedStream& s = t.stream;
  const uint64_t mediaTime = t.mediaDuration ? t.mediaDuration : t.sampleTime;
  const double media = t.timescale ? static_cast<double>(mediaTime) / t.timescale : 0.0;
  if (t.edited && movie.timescale && t.editDuration)
    s.duration = static_cast<double>(t.editDuration) / movie.timescale;
  else
    s.duration = media;
  s.bytes = t.bytes;
  s.frames = t.samples;
  if (media > 0 && t.bytes > 0) s.bitRate = static_cast<uint32_t>(std::min(4e9, static_cast<double>(t.bytes) * 8 / media));
  const uint32_t given = t.esds.avgBitrate ? t.esds.avgBitrate : t.btrtAvg ? t.btrtAvg : t.configBitrate;
  if (given) s.bitRate = given;
  // Constant-rate MPEG audio: the rate its frames name, where the sizes agree with it.
  if (t.frameBitrate && s.bitRate && s.bitRate > t.frameBitrate * 0.98 && s.bitRate < t.frameBitrate * 1.02)
    s.bitRate = t.frameBitrate;
  if (s.major == MajorType::Video) {
    s.width = t.width;
    s.height = t.height;
    if (t.samples > 0 && t.timescale) {
      if (t.constantDelta && t.firstDelta) {
        s.fpsNum = t.timescale;
        s.fpsDen = t.firstDelta;
      } else if (mediaTime) {
        // Variable rate: the average over the track, in thousandths.
        s.fpsNum = static_cast<uint32_t>(std::min<double>(4e9, static_cast<double>(t.samples) * t.timescale * 1000.0 / mediaTime));
        s.fpsDen = 1000;
      }
    }
  } else if (s.major == MajorType::Audio) {
    s.channels = t.channels;
    s.sampleRate = t.sampleRate;
    if (t.esds.specific.size() >= 2 && s.code == 0x00FF) {
      const AudioConfig c = ParseAudioConfig(ByteView(t.esds.specific.data(), t.esds.specific.size()));
      // The sample entry's rate is the output rate where the muxer knew of
      // SBR that the configuration signals only in the stream itself.
      s.sampleRate = c.outputRate;
      if (t.sampleRate == 2 * c.outputRate && c.outputRate <= 24000) s.sampleRate = t.sampleRate;
      if (c.channels) s.channels = c.channels;
      if (c.parametricStereo && s.channels == 1) s.channels = 2;
    }
    if (s.code == 0x0057) s.sampleRate = 8000, s.channels = 1;
    if (s.code == 0x0058) s.sampleRate = 16000, s.channels = 1;
  }
}

bool IsOpening(uint32_t type) { return std::find(std::begin(kOpeningBoxes), std::end(kOpeningBoxes), type) != std::end(kOpeningBoxes); }

}  // namespace

namespace {

int Describe(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  {
    // The first box tells the format: nothing more is read of a file that
    // opens with anything else (the readers after this one are asked then).
    uint8_t probe[16];
    const ByteView p(probe, source.ReadAt(0, probe, sizeof probe));
    BoxHeader opening;
    if (!BoxAt(p, 0, static_cast<uint64_t>(source.Size()), &opening) || !IsOpening(opening.type)) return -1;
  }
  const Blocks blocks(source);
  const ByteView head(blocks.head().data(), blocks.head().size());
  BoxHeader first;
  const int64_t size = blocks.size();
  if (!BoxAt(head, 0, static_cast<uint64_t>(size), &first) || !IsOpening(first.type)) return -1;
  if (first.size > static_cast<uint64_t>(size) && first.type != Type("mdat")) return -1;

  Movie movie;
  bool haveMovie = false;
  int fragments = 0;
  bool fragmentsCut = false;
  uint64_t fragmentBytesSeen = 0;
  int64_t pos = 0;
  for (int n = 0; n < kIsoMaxTopBoxes && pos + 8 <= size; ++n) {
    const std::vector<uint8_t> bytes = blocks.Read(pos, 16);
    const ByteView hv(bytes.data(), bytes.size());
    BoxHeader h;
    if (!BoxAt(hv, 0, static_cast<uint64_t>(size - pos), &h)) break;
    const uint64_t left = static_cast<uint64_t>(size - pos);
    const uint64_t boxSize = std::min(h.size, left);
    const uint64_t bodySize = boxSize - std::min(boxSize, h.header);
    if (h.type == Type("moov") && !haveMovie) {
      if (bodySize > kIsoMaxMovieBox) {
        report.Fail("The movie header is too large.");
        return -1;
      }
      std::vector<uint8_t> body = blocks.Read(pos + static_cast<int64_t>(h.header), static_cast<std::size_t>(bodySize));
      ParseMoov(ByteView(body.data(), body.size()), movie);
      haveMovie = true;
    } else if (h.type == Type("moof") && haveMovie) {
      if (fragments < kIsoMaxFragments && bodySize <= (4u << 20)) {
        std::vector<uint8_t> body = blocks.Read(pos + static_cast<int64_t>(h.header), static_cast<std::size_t>(bodySize));
        ParseMoof(ByteView(body.data(), body.size()), movie);
        ++fragments;
        fragmentBytesSeen = static_cast<uint64_t>(pos) + boxSize;
      } else {
        fragmentsCut = true;
      }
    }
    pos += static_cast<int64_t>(boxSize);
    if (fragmentsCut) break;
  }
  // No movie, or none of its tracks a stream: nothing to describe here; the
  // framework is asked.
  if (!haveMovie) return -1;

  // Where the fragments were too many to read, the tracks' figures stand for
  // the share of the file read.
  if (fragmentsCut && fragmentBytesSeen > 0) {
    const double scale = static_cast<double>(size) / static_cast<double>(fragmentBytesSeen);
    const auto scaled = [scale](uint64_t v) {
      return static_cast<uint64_t>(std::min(1.8e19, static_cast<double>(v) * scale));
    };
    for (Track& t : movie.tracks) {
      t.samples = scaled(t.samples);
      t.sampleTime = scaled(t.sampleTime);
      t.bytes = scaled(t.bytes);
    }
  }

  file.containerCaps = "video/quicktime";
  file.formatName = "MPEG-4";
  for (Track& t : movie.tracks) {
    DescribeFormat(t, blocks);
    if (t.stream.caps.empty()) continue;  // not exposed as a stream (hint, timecode, metadata)
    DescribeFigures(t, movie);
    file.streams.push_back(t.stream);
  }
  if (movie.timescale && movie.duration) {
    file.duration = static_cast<double>(movie.duration) / movie.timescale;
  } else if (movie.timescale && movie.fragmentDuration) {
    file.duration = static_cast<double>(movie.fragmentDuration) / movie.timescale;
  } else {
    for (const ParsedStream& s : file.streams) file.duration = std::max(file.duration, s.duration);
  }
  if (file.streams.empty()) {
    file = ParsedFile{};
    return -1;
  }
  return 0;
}

}  // namespace

int DescribeIsoMedia(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  try {
    return Describe(source, file, report);
  } catch (const std::bad_alloc&) {
    // No memory for a block or the movie box.
    file = ParsedFile{};
    report.outOfMemory = true;
    return -1;
  }
}

}  // namespace analysis
