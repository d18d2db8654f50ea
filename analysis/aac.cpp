/*
 * Recognises AAC elementary files and turns their headers into a stream description. DescribeAac
 * takes the tags off both ends and looks at the first bytes: "ADIF" leads to DescribeAdif, and
 * everything else must hold a run of frames that ParseAdtsHeader accepts. Both paths build their
 * caps with AdtsCaps and fill a local ParsedFile, which reaches the caller only on success.
 * ParseAudioSpecificConfig stands apart from them and decodes a bare config with the same rate and
 * channel tables.
 */
#include "analysis/aac.h"

#include <array>

#include "analysis/id3.h"

namespace analysis {
namespace {

constexpr std::array<uint32_t, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};

// A program_config_element (ISO/IEC 14496-3 table 4.2): its object type,
// sampling frequency index and channels. The comment field is skipped.
struct ProgramConfig {
  uint32_t objectType = 0, rateIndex = 0;
  uint16_t channels = 0;
};

// Every field has to be consumed in order, even the unused ones, because the reader must stop
// exactly behind the comment, where the next config begins. A front single, a front pair, a back
// pair and one low-frequency element give 1 + 2 + 2 + 1 = 6 channels.
ProgramConfig ReadProgramConfig(BitReader& r) {
  ProgramConfig pce;
  r.Skip(4);  // element_instance_tag
  // The two bits hold the object type less one: a stored 1 becomes 2, "lc" in AacProfileName.
  pce.objectType = r.Bits(2) + 1;
  pce.rateIndex = r.Bits(4);
  const uint32_t front = r.Bits(4), side = r.Bits(4), back = r.Bits(4), lfe = r.Bits(2), assoc = r.Bits(3),
                 cc = r.Bits(4);
  if (r.Bit()) r.Skip(4);  // mono_mixdown_element_number
  if (r.Bit()) r.Skip(4);  // stereo_mixdown_element_number
  if (r.Bit()) r.Skip(3);  // matrix_mixdown_idx, pseudo_surround_enable
  unsigned channels = 0;
  for (uint32_t i = 0; i < front + side + back; ++i) {
    channels += r.Bit() ? 2 : 1;  // a channel pair element or a single one
    r.Skip(4);
  }
  channels += lfe;
  r.Skip(4 * (lfe + assoc) + 5 * cc);
  r.AlignToByte();
  r.Skip(8 * r.Bits(8));  // comment_field_bytes
  pce.channels = static_cast<uint16_t>(channels);
  return pce;
}

// An unnamed profile and a zero rate or channel count leave their fields out of the caps instead
// of showing an empty or zero value.
std::string AdtsCaps(uint32_t mpegVersion, uint32_t objectType, uint32_t rate, uint16_t channels,
                     const char* streamFormat) {
  std::string caps = "audio/mpeg, " + CapsBool("framed", true) + ", " + CapsInt("mpegversion", mpegVersion);
  const std::string profile = AacProfileName(objectType);
  if (!profile.empty()) caps += ", " + CapsString("base-profile", profile) + ", " + CapsString("profile", profile);
  if (rate) caps += ", " + CapsInt("rate", rate);
  if (channels) caps += ", " + CapsInt("channels", channels);
  return caps + ", " + CapsString("stream-format", streamFormat);
}

// Only the first config describes the stream. The others are still read, since the audio's size
// depends on where the header ends.
int DescribeAdif(const ByteSource& source, int64_t start, int64_t end, ParsedFile& file) {
  // The header is small: a few program config elements with their comments.
  const std::vector<uint8_t> head = ReadBlock(source, start, 4096);
  BitReader r(ByteView(head.data(), head.size()));
  r.Skip(32);                 // "ADIF"
  if (r.Bit()) r.Skip(72);    // copyright_id
  r.Skip(2);                  // original_copy, home
  const bool constantRate = !r.Bit();  // bitstream_type 0
  const uint32_t bitRate = r.Bits(23);
  const uint32_t configs = r.Bits(4) + 1;
  ProgramConfig first;
  for (uint32_t i = 0; i < configs; ++i) {
    if (constantRate) r.Skip(20);  // adif_buffer_fullness
    const ProgramConfig pce = ReadProgramConfig(r);
    if (i == 0) first = pce;
  }
  // The reads above go unchecked until here, so a header that does not fit in the 4096-byte block
  // is refused as well.
  if (r.Overrun() || AacSampleRate(first.rateIndex) == 0 || first.channels == 0) return -1;
  const int64_t headerBytes = static_cast<int64_t>((r.Position() + 7) / 8);
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.sampleRate = AacSampleRate(first.rateIndex);
  s.channels = first.channels;
  s.bitRate = bitRate;
  // Clamped before the cast: a header reaching past the end would otherwise turn into a huge
  // unsigned size.
  s.bytes = static_cast<uint64_t>(std::max<int64_t>(0, end - start - headerBytes));
  if (bitRate) s.duration = static_cast<double>(s.bytes) * 8 / bitRate;
  s.caps = AdtsCaps(4, first.objectType, s.sampleRate, s.channels, "adif");
  s.code = 0x00FF;
  file.duration = s.duration;
  file.formatName = "ADIF";
  if (file.containerCaps.empty())
    file.containerCaps = "audio/mpeg, framed=(boolean)false, mpegversion=(int)4, stream-format=(string)adif";
  file.streams.push_back(std::move(s));
  return 0;
}

}  // namespace

uint32_t AacSampleRate(uint32_t index) { return index < kRates.size() ? kRates[index] : 0; }

std::string AacProfileName(uint32_t objectType) {
  switch (objectType) {
    case 1: return "main";
    case 2: return "lc";
    case 3: return "ssr";
    case 4: return "ltp";
    default: return {};
  }
}

uint16_t AacChannels(uint32_t channelConfiguration) {
  if (channelConfiguration >= 1 && channelConfiguration <= 6) return static_cast<uint16_t>(channelConfiguration);
  return channelConfiguration == 7 ? 8 : 0;
}

FrameHeader ParseAdtsHeader(ByteView h) {
  FrameHeader f;
  // syncword (12 bits), ID, layer (00), protection_absent.
  if (h.U8(0) != 0xFF || (h.U8(1) & 0xF6) != 0xF0) return f;
  const uint32_t rateIndex = (h.U8(2) >> 2) & 0x0F;
  if (AacSampleRate(rateIndex) == 0) return f;
  // Thirteen bits spread over three bytes, counting the header too: 0x80, 0x2E, 0x7F give 0 + 368
  // + 3 = 371 bytes.
  const uint32_t length = (h.U8(3) & 0x03u) << 11 | static_cast<uint32_t>(h.U8(4)) << 3 | h.U8(5) >> 5;
  const uint32_t headerLength = (h.U8(1) & 0x01) ? 7 : 9;
  if (length <= headerLength) return f;
  f.length = length;
  // The field holds the number of raw data blocks less one, so a frame has 1024 to 4096 samples.
  f.samples = 1024 * ((h.U8(6) & 0x03u) + 1);
  // The masks drop what may change between frames, such as the private bit (0x02 of byte 2) and
  // the length. FF F1 50 80 gives the key 0x015080.
  f.key = static_cast<uint32_t>(h.U8(1) & 0x09) << 16 | static_cast<uint32_t>(h.U8(2) & 0xFD) << 8 | (h.U8(3) & 0xC0);
  return f;
}

// The bits are read strictly in sequence, and out is written only on success. For example, 2B 92
// 08 reads as type 5, rate index 7 (22050), two channels, then output rate index 4 (44100) and
// core type 2.
bool ParseAudioSpecificConfig(ByteView config, AacConfig& out) {
  BitReader r(config);
  const auto objectType = [&r] {
    const uint32_t t = r.Bits(5);
    // 31 is an escape: six more bits follow, counted from 32.
    return t == 31 ? 32 + r.Bits(6) : t;
  };
  const auto rate = [&r] {
    const uint32_t index = r.Bits(4);
    return index == 15 ? r.Bits(24) : AacSampleRate(index);
  };
  AacConfig c;
  c.objectType = objectType();
  c.sampleRate = rate();
  const uint32_t channelConfiguration = r.Bits(4);
  c.channels = AacChannels(channelConfiguration);
  c.outputRate = c.sampleRate;
  if (c.objectType == 5 || c.objectType == 29) {
    // Explicit, hierarchical signalling: the extension's rate, then the core.
    c.sbr = true;
    c.ps = c.objectType == 29;
    c.outputRate = rate();
    c.objectType = objectType();
  } else if (channelConfiguration != 0 &&
             (c.objectType == 1 || c.objectType == 2 || c.objectType == 3 || c.objectType == 4)) {
    // GASpecificConfig, then the backward-compatible extension, if any.
    r.Skip(1);                // frameLengthFlag
    if (r.Bit()) r.Skip(14);  // dependsOnCoreCoder: coreCoderDelay
    if (r.Bit() && c.objectType == 3) r.Skip(0);  // extensionFlag (nothing more for these types)
    const uint64_t total = static_cast<uint64_t>(config.size()) * 8;
    // Overrun is tested first because the subtraction is unsigned and would wrap. The 16 bits are
    // the 11-bit sync word and the 5-bit object type.
    if (!r.Overrun() && total - r.Position() >= 16 && r.Bits(11) == 0x2B7 && objectType() == 5) {
      if (r.Bit()) {
        c.sbr = true;
        c.outputRate = rate();
        if (total - r.Position() >= 12 && r.Bits(11) == 0x548) c.ps = r.Bit();
      }
    }
  }
  if (r.Overrun() && c.sampleRate == 0) return false;
  if (c.sampleRate == 0 || c.outputRate == 0) return false;
  out = c;
  return true;
}

int DescribeAac(const ByteSource& source, ParsedFile& file, ReaderReport& /*report*/) {
  const int64_t size = source.Size();
  const int64_t start = Id3v2End(source, 0);
  uint8_t magic[4] = {};
  if (source.ReadAt(start, magic, sizeof magic) < 2) return -1;
  const ByteView m(magic, sizeof magic);
  const bool adif = m.Match(0, "ADIF");
  const int64_t end = size - TrailingTagBytes(source, start, size);
  // The caps of the stream itself, also behind ID3v2 tags: the tag demuxer
  // that typefinding may name first is no splitter, the parser after it is.
  ParsedFile out;
  if (adif) {
    if (DescribeAdif(source, start, end, out) != 0) return -1;
    file = std::move(out);
    return 0;
  }
  // Seven bytes are the most ParseAdtsHeader looks at, and 0xFF is the first byte it demands.
  const FrameScan scan =
      ScanFrames(source, start, end, 7, ParseAdtsHeader, kAdtsMinFrames, kAacSearchBytes, kAacScanBytes, "\xFF");
  if (scan.first < 0) return -1;
  uint8_t header[7];
  source.ReadAt(scan.first, header, sizeof header);
  const ByteView h(header, sizeof header);
  const uint32_t mpegVersion = (h.U8(1) & 0x08) ? 2 : 4;
  const uint32_t objectType = (h.U8(2) >> 6) + 1u;
  // The three bits straddle two bytes: 0x50 and 0x80 give 0 and 2, hence stereo.
  const uint32_t channelConfiguration = (h.U8(2) & 0x01u) << 2 | h.U8(3) >> 6;
  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.sampleRate = AacSampleRate((h.U8(2) >> 2) & 0x0F);
  s.channels = AacChannels(channelConfiguration);
  // Counted from the first accepted frame, so bytes skipped in the search add nothing to the size
  // or the bit rate.
  s.bytes = static_cast<uint64_t>(end - scan.first);
  s.duration = FramesDuration(scan, end, s.sampleRate);
  s.bitRate = BitRateOf(static_cast<double>(s.bytes), s.duration);
  s.caps = AdtsCaps(mpegVersion, objectType, s.sampleRate, s.channels, "adts");
  s.code = 0x00FF;
  out.duration = s.duration;
  out.formatName = "ADTS";
  if (out.containerCaps.empty())
    out.containerCaps = "audio/mpeg, framed=(boolean)false, " + CapsInt("mpegversion", mpegVersion) +
                        ", stream-format=(string)adts";
  out.streams.push_back(std::move(s));
  file = std::move(out);
  return 0;
}

}  // namespace analysis
