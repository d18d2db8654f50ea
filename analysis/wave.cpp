#include "analysis/wave.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/audiocaps.h"
#include "analysis/bytes.h"

namespace analysis {

namespace {

using namespace audiocaps;

// Wave64 names its chunks by GUIDs; the first four bytes spell the RIFF name,
// the other twelve are one of two fixed tails.
constexpr uint8_t kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// The tail of the KSDATAFORMAT_SUBTYPE GUIDs whose first two bytes are a
// format tag (PCM, IEEE float, A-law, ...).
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class Layout { Riff, Rf64, Bw64, Wave64 };

struct Format {
  uint16_t tag = 0;  // the sub-format's tag for WAVE_FORMAT_EXTENSIBLE
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  bool extensible = false;
  bool knownSubtype = true;  // an extensible sub-format of the tag family
  std::vector<uint8_t> extra;  // the bytes after cbSize
};

Format ReadFormat(ByteView f) {
  Format fmt;
  fmt.tag = f.U16LE(0);
  fmt.channels = f.U16LE(2);
  fmt.sampleRate = f.U32LE(4);
  fmt.byteRate = f.U32LE(8);
  fmt.blockAlign = f.U16LE(12);
  fmt.bits = f.U16LE(14);
  if (f.size() >= 18) {
    const ByteView extra = f.Sub(18, f.U16LE(16));
    fmt.extra.assign(extra.data(), extra.data() + extra.size());
  }
  if (fmt.tag == 0xFFFE && fmt.extra.size() >= 22) {
    const ByteView e(fmt.extra.data(), fmt.extra.size());
    fmt.extensible = true;
    fmt.knownSubtype = std::memcmp(fmt.extra.data() + 8, kSubtypeTail, sizeof kSubtypeTail) == 0;
    fmt.tag = fmt.knownSubtype ? e.U16LE(6) : 0xFFFE;
  }
  return fmt;
}

bool IsPcmLike(uint16_t tag) { return tag == 0x0001 || tag == 0x0003 || tag == 0x0006 || tag == 0x0007; }

// The caps the wave demuxer puts on its pad for this format; empty where it
// has none (it then gives the file no stream).
std::string WaveCaps(const Format& f) {
  if (f.extensible && !f.knownSubtype) return {};
  if (f.tag == 0x0001 || f.tag == 0x0003) {
    const bool isFloat = f.tag == 0x0003;
    if ((isFloat && f.bits != 32 && f.bits != 64) || f.channels == 0 || f.sampleRate == 0) return {};
    return RawCaps(RawFormat(f.bits, false, isFloat, f.bits > 8));
  }
  switch (f.tag) {
    case 0x0002: return "audio/x-adpcm, layout=(string)microsoft";
    case 0x0006: return "audio/x-alaw";
    case 0x0007: return "audio/x-mulaw";
    case 0x0011:
    case 0x0069: return "audio/x-adpcm, layout=(string)dvi";
    case 0x0022: return "audio/x-truespeech";
    case 0x0031: return "audio/ms-gsm";
    case 0x0045: return "audio/x-adpcm, layout=(string)g726";
    case 0x0050: return "audio/mpeg, mpegversion=(int)1, layer=(int)2";
    case 0x0055: return "audio/mpeg, mpegversion=(int)1, layer=(int)3";
    case 0x0070:
    case 0x0075: return "audio/x-voxware" + IntField("voxwaretype", f.tag);
    case 0x00FF:
    case 0x706D: return "audio/mpeg, mpegversion=(int)4";
    case 0x0160:
    case 0x0161:
    case 0x0162:
    case 0x0163: return "audio/x-wma" + IntField("wmaversion", f.tag - 0x015F);
    case 0x0270: return "audio/x-vnd.sony.atrac3";
    case 0x2000: return "audio/x-ac3";
    case 0x2001: return "audio/x-dts";
    case 0x674F:
    case 0x6750:
    case 0x6751:
    case 0x676F:
    case 0x6770:
    case 0x6771: return "audio/x-vorbis";
    default: return {};
  }
}

// One chunk as its header gives it: the body's offset and declared size.
struct Chunk {
  char id[4] = {};
  bool isData = false, isFormat = false, isFact = false, isDs64 = false;
  int64_t body = 0;
  uint64_t size = 0;
  int64_t next = 0;  // where the following chunk header begins
};

bool ReadChunk(const ByteSource& source, Layout layout, int64_t at, Chunk& chunk) {
  uint8_t header[24];
  const std::size_t want = layout == Layout::Wave64 ? 24 : 8;
  const ByteView h(header, source.ReadAt(at, header, want));
  if (h.size() < want) return false;
  std::memcpy(chunk.id, header, 4);
  if (layout == Layout::Wave64) {
    if (std::memcmp(header + 4, kW64Tail, sizeof kW64Tail) != 0) return false;
    const uint64_t total = h.U64LE(16);  // counts the 24-byte header
    if (total < 24) return false;
    chunk.body = at + 24;
    chunk.size = total - 24;
    const uint64_t aligned = (total + 7) & ~uint64_t{7};
    chunk.next = aligned > static_cast<uint64_t>(INT64_MAX - at) ? INT64_MAX : at + static_cast<int64_t>(aligned);
  } else {
    chunk.body = at + 8;
    chunk.size = h.U32LE(4);
    chunk.next = at + 8 + static_cast<int64_t>(chunk.size) + static_cast<int64_t>(chunk.size & 1);
  }
  chunk.isData = std::memcmp(chunk.id, "data", 4) == 0;
  chunk.isFormat = std::memcmp(chunk.id, "fmt ", 4) == 0;
  chunk.isFact = std::memcmp(chunk.id, "fact", 4) == 0;
  chunk.isDs64 = std::memcmp(chunk.id, "ds64", 4) == 0;
  return true;
}

// The RIFF layouts (RIFF, RF64, BW64) or Wave64.
int Describe(const ByteSource& source, ParsedFile& file, ReaderReport& report, bool wave64) {
  uint8_t head[40];
  const ByteView h(head, source.ReadAt(0, head, sizeof head));
  Layout layout;
  int64_t first;
  if (h.Match(8, "WAVE") && h.Match(0, "RIFF")) layout = Layout::Riff, first = 12;
  else if (h.Match(8, "WAVE") && h.Match(0, "RF64")) layout = Layout::Rf64, first = 12;
  else if (h.Match(8, "WAVE") && h.Match(0, "BW64")) layout = Layout::Bw64, first = 12;
  else if (h.Has(0, 40) && std::memcmp(head, kW64Riff, 16) == 0 && h.Match(24, "wave") &&
           std::memcmp(head + 28, kW64Tail, sizeof kW64Tail) == 0)
    layout = Layout::Wave64, first = 40;
  else
    return -1;
  if ((layout == Layout::Wave64) != wave64) return -1;

  const int64_t fileSize = source.Size();
  Format fmt;
  bool haveFormat = false, haveData = false;
  // Each kind of chunk body is read once, at its first chunk, whatever it held.
  bool triedFormat = false, triedFact = false, triedDs64 = false;
  uint64_t factSamples = 0, ds64Data = 0, ds64Samples = 0;
  int64_t dataOffset = 0;
  uint64_t dataSize = 0;
  int64_t at = first;
  for (int n = 0; n < kWaveMaxChunks && at >= first && at < fileSize; ++n) {
    Chunk chunk;
    if (!ReadChunk(source, layout, at, chunk)) break;
    if (chunk.isFormat && !triedFormat && chunk.size >= 16) {
      triedFormat = true;
      const std::vector<uint8_t> body =
          ReadBlock(source, chunk.body, static_cast<std::size_t>(std::min<uint64_t>(chunk.size, kWaveFormatRead)));
      if (body.size() >= 16) {
        fmt = ReadFormat(ByteView(body));
        haveFormat = true;
      }
    } else if (chunk.isFact && !triedFact) {
      triedFact = true;
      uint8_t b[8] = {};
      const ByteView f(b, source.ReadAt(chunk.body, b, layout == Layout::Wave64 ? 8 : 4));
      factSamples = f.size() == 8 ? f.U64LE(0) : f.U32LE(0);
    } else if (chunk.isDs64 && !triedDs64 && layout != Layout::Riff && layout != Layout::Wave64) {
      triedDs64 = true;
      // riffSize, dataSize, sampleCount (64 bits each), then a table.
      uint8_t b[24];
      const ByteView d(b, source.ReadAt(chunk.body, b, sizeof b));
      ds64Data = d.U64LE(8);
      ds64Samples = d.U64LE(16);
    } else if (chunk.isData && !haveData) {
      haveData = true;
      dataOffset = chunk.body;
      dataSize = chunk.size;
      if (layout != Layout::Riff && layout != Layout::Wave64 && chunk.size == 0xFFFFFFFF) dataSize = ds64Data;
      if (haveFormat) break;
      // A data chunk of unknown size (0, or all ones from a writer that could
      // not seek back) runs to the end; there is nothing after it to find.
      if (dataSize == 0 || dataSize == 0xFFFFFFFF) break;
      if (layout == Layout::Rf64 || layout == Layout::Bw64)
        chunk.next = dataOffset + static_cast<int64_t>(std::min<uint64_t>(dataSize + (dataSize & 1), INT64_MAX / 2));
    }
    if (chunk.next <= at) break;
    at = chunk.next;
  }
  if (!haveFormat) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }

  static constexpr const char* kCaps[] = {"audio/x-wav", "audio/x-rf64", "audio/x-bw64", "audio/x-w64"};
  static constexpr const char* kNames[] = {"Wave", "RF64", "BW64", "Wave64"};
  file.containerCaps = kCaps[static_cast<int>(layout)];
  file.formatName = kNames[static_cast<int>(layout)];

  ParsedStream s;
  s.major = platform::media::MajorType::Audio;
  s.caps = WaveCaps(fmt);
  s.code = fmt.tag;
  s.channels = fmt.channels;
  s.sampleRate = fmt.sampleRate;
  if (IsPcmLike(fmt.tag)) s.bitsPerSample = fmt.tag == 0x0006 || fmt.tag == 0x0007 ? 8 : fmt.bits;
  if (haveData) {
    const uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(0, fileSize - dataOffset));
    s.bytes = dataSize == 0 || dataSize == 0xFFFFFFFF || dataSize > rest ? rest : dataSize;
  }
  // PCM lasts its bytes over the bytes of a second of samples; compressed
  // audio its "fact" sample count over the rate when it has one.
  const uint64_t frameBytes = uint64_t{fmt.blockAlign} * fmt.sampleRate;
  if (fmt.tag == 0x0001 || fmt.tag == 0x0003) {
    if (frameBytes) s.duration = static_cast<double>(s.bytes) / static_cast<double>(frameBytes);
    s.bitRate = static_cast<uint32_t>(std::min<uint64_t>(frameBytes * 8, UINT32_MAX));
  } else {
    const uint64_t samples = ds64Samples ? ds64Samples : factSamples;
    if (samples && fmt.sampleRate) s.duration = static_cast<double>(samples) / fmt.sampleRate;
    else if (fmt.byteRate) s.duration = static_cast<double>(s.bytes) / fmt.byteRate;
    s.bitRate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{fmt.byteRate} * 8, UINT32_MAX));
  }
  file.duration = s.duration;
  file.streams.push_back(std::move(s));
  return 0;
}

}  // namespace

int DescribeWave(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  return Describe(source, file, report, false);
}

int DescribeWave64(const ByteSource& source, ParsedFile& file, ReaderReport& report) {
  return Describe(source, file, report, true);
}

}  // namespace analysis
