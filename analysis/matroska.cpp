#include "analysis/matroska.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bytes.h"
#include "platform/system/textfield.h"

// A Matroska file is a tree of EBML elements: an id (a variable-size integer
// of 1-4 bytes that keeps its length marker), a data size (a variable-size
// integer of 1-8 bytes without its marker; all value bits set means
// "unknown") and the data. Numbers are big-endian. The file opens with the
// EBML header, then the Segment whose children (SeekHead, Info, Tracks, Tags,
// Cues, Clusters, ...) hold everything else; SeekHead positions count from
// the start of the Segment's data.

namespace analysis {

namespace {

// Element ids (RFC 8794, RFC 9559).
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackUid = 0x73C5;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kCodecName = 0x258688;
constexpr uint32_t kVideo = 0xE0;
constexpr uint32_t kPixelWidth = 0xB0;
constexpr uint32_t kPixelHeight = 0xBA;
constexpr uint32_t kDisplayWidth = 0x54B0;
constexpr uint32_t kDisplayHeight = 0x54BA;
constexpr uint32_t kAudio = 0xE1;
constexpr uint32_t kSamplingFrequency = 0xB5;
constexpr uint32_t kOutputSamplingFrequency = 0x78B5;
constexpr uint32_t kChannels = 0x9F;
constexpr uint32_t kBitDepth = 0x6264;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTag = 0x7373;
constexpr uint32_t kTargets = 0x63C0;
constexpr uint32_t kTagTrackUid = 0x63C5;
constexpr uint32_t kSimpleTag = 0x67C8;
constexpr uint32_t kTagName = 0x45A3;
constexpr uint32_t kTagString = 0x4487;
// Void (0xEC) and CRC-32 (0xBF) may stand in any master element; like every
// element not named here they are stepped over.

constexpr uint64_t kVideoTrack = 1;
constexpr uint64_t kAudioTrack = 2;
constexpr uint64_t kDefaultTimestampScale = 1'000'000;  // ns per tick
constexpr double kDefaultSamplingFrequency = 8000.0;
// The EBML header may follow other bytes within the detection window.
constexpr std::size_t kEbmlSearch = 128;
// Bytes of CodecPrivate kept: the format structures' leading fields.
constexpr std::size_t kPrivateKept = 32;
// biCompression in a BITMAPINFOHEADER, wFormatTag and nAvgBytesPerSec in a
// WAVEFORMATEX.
constexpr std::size_t kBiCompression = 16;
constexpr std::size_t kWFormatTag = 0;
constexpr std::size_t kNAvgBytesPerSec = 8;

struct Header {
  uint32_t id = 0;
  std::size_t dataAt = 0;  // in the view the header was read from
  uint64_t size = 0;
  bool unknownSize = false;
};

// Length of a variable-size integer from its first byte (1-8); 0 for a zero byte.
unsigned VintLength(uint8_t first) {
  for (unsigned n = 1; n <= 8; ++n)
    if (first & (0x80u >> (n - 1))) return n;
  return 0;
}

// The element header at `at`; false when it is malformed or not all held.
bool ReadHeader(ByteView v, std::size_t at, Header& h) {
  const unsigned idLength = VintLength(v.U8(at));
  if (idLength == 0 || idLength > 4 || !v.Has(at, idLength)) return false;
  uint32_t id = 0;
  for (unsigned i = 0; i < idLength; ++i) id = id << 8 | v.U8(at + i);
  const std::size_t sizeAt = at + idLength;
  const unsigned sizeLength = VintLength(v.U8(sizeAt));
  if (sizeLength == 0 || !v.Has(sizeAt, sizeLength)) return false;
  const uint8_t valueBits = static_cast<uint8_t>(0xFFu >> sizeLength);
  uint64_t size = v.U8(sizeAt) & valueBits;
  bool allOnes = size == valueBits;
  for (unsigned i = 1; i < sizeLength; ++i) {
    const uint8_t b = v.U8(sizeAt + i);
    size = size << 8 | b;
    allOnes = allOnes && b == 0xFF;
  }
  h = {id, sizeAt + sizeLength, size, allOnes};
  return true;
}

bool IsLevelOne(uint32_t id) {
  switch (id) {
    case kSeekHead:
    case kInfo:
    case kTracks:
    case kCluster:
    case kCues:
    case kChapters:
    case kAttachments:
    case kTags:
    case kEbml:
    case kSegment:
      return true;
    default:
      return false;
  }
}

// Where an element of unknown size whose data starts at `from` ends: at the
// first element that cannot be its child (one of the Segment's own children),
// or where the bytes held, or their sizes, give out.
std::size_t EndOfUnknownSize(ByteView v, std::size_t from) {
  std::size_t at = from;
  Header h;
  while (ReadHeader(v, at, h)) {
    if (IsLevelOne(h.id)) return at;
    if (h.unknownSize || h.size > v.size() - h.dataAt) return v.size();
    at = h.dataAt + static_cast<std::size_t>(h.size);
  }
  return std::max(at, std::min(from, v.size()));
}

// The data of the element whose header is h, clamped to v; `complete` tells
// whether all of it is held.
ByteView DataOf(ByteView v, const Header& h, bool& complete) {
  if (h.unknownSize) {
    const std::size_t end = EndOfUnknownSize(v, h.dataAt);
    complete = end < v.size();
    return v.Sub(h.dataAt, end - h.dataAt);
  }
  complete = h.size <= v.size() - h.dataAt;
  return v.Sub(h.dataAt, complete ? static_cast<std::size_t>(h.size) : SIZE_MAX);
}

// Calls visit(id, data) for each child in the data of a master element. A
// child that is not all held is visited with what there is and ends the walk.
template <class Visit>
void ForEachChild(ByteView v, Visit&& visit) {
  std::size_t at = 0;
  Header h;
  while (ReadHeader(v, at, h)) {
    bool complete = false;
    const ByteView data = DataOf(v, h, complete);
    visit(h.id, data);
    if (!complete) return;
    at = h.dataAt + data.size();
  }
}

uint64_t Uint(ByteView d) {
  if (d.size() > 8) return 0;
  uint64_t value = 0;
  for (std::size_t i = 0; i < d.size(); ++i) value = value << 8 | d.U8(i);
  return value;
}

double Float(ByteView d) {
  if (d.size() == 4) {
    const uint32_t bits = d.U32BE(0);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  if (d.size() == 8) {
    const uint64_t bits = static_cast<uint64_t>(d.U32BE(0)) << 32 | d.U32BE(4);
    double f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return 0.0;
}

// A string element: its bytes up to the first zero (strings may be padded).
std::string_view String(ByteView d) {
  const std::string_view s = d.Text(0, d.size());
  return s.substr(0, s.find('\0'));
}

// A decimal number written as text (the statistics tags); 0 for anything else.
uint64_t DecimalOf(std::string_view s) {
  if (s.empty() || s.size() > 19) return 0;
  uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
int32_t ClampInt32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A non-negative figure rounded to the nearest whole number; 0 when it is no
// number or does not fit.
uint32_t Rounded(double v) {
  if (!std::isfinite(v) || v < 0 || v >= 4294967295.5) return 0;
  return static_cast<uint32_t>(std::llround(v));
}

struct Track {
  uint64_t uid = 0;
  uint64_t type = 0;
  std::string codecId;
  std::string codecName;
  std::array<uint8_t, kPrivateKept> codecPrivate{};
  std::size_t privateSize = 0;   // bytes held in codecPrivate
  uint64_t defaultDuration = 0;  // ns per frame
  uint64_t pixelWidth = 0, pixelHeight = 0;
  uint64_t displayWidth = 0, displayHeight = 0;
  double samplingFrequency = kDefaultSamplingFrequency;
  double outputSamplingFrequency = 0.0;
  uint64_t channels = 1;
  uint64_t bitDepth = 0;

  ByteView Private() const { return ByteView(codecPrivate.data(), privateSize); }
};

// Statistics tags of one track, as a muxer like mkvmerge writes them.
struct Statistics {
  uint64_t trackUid = 0;
  uint64_t bitsPerSecond = 0;
  uint64_t frames = 0;
  uint64_t bytes = 0;
};

// A SeekHead entry's target: the Segment's child, and whether it was read whole.
struct Target {
  int64_t seekPosition = -1;  // from the Segment's data; -1 when not listed
  bool done = false;
};

struct Segment {
  int64_t dataAt = 0;  // file offset of the Segment's data
  int64_t end = 0;     // file offset of its end (the file's end when unknown)
  bool sizeKnown = false;
  int64_t firstCluster = -1;
  Target info, tracks, tags, cluster;

  uint64_t timestampScale = kDefaultTimestampScale;
  double duration = 0.0;  // ticks
  std::vector<Track> trackList;
  std::vector<Statistics> statistics;
};

void ParseSeekHead(ByteView data, Segment& s) {
  ForEachChild(data, [&](uint32_t id, ByteView seek) {
    if (id != kSeek) return;
    uint64_t target = 0;
    uint64_t position = 0;
    bool havePosition = false;
    ForEachChild(seek, [&](uint32_t field, ByteView value) {
      if (field == kSeekId) target = Uint(value);
      if (field == kSeekPosition) {
        position = Uint(value);
        havePosition = true;
      }
    });
    if (!havePosition || position > static_cast<uint64_t>(INT64_MAX)) return;
    Target* t = target == kInfo      ? &s.info
                : target == kTracks  ? &s.tracks
                : target == kTags    ? &s.tags
                : target == kCluster ? &s.cluster
                                     : nullptr;
    if (t && t->seekPosition < 0) t->seekPosition = static_cast<int64_t>(position);
  });
}

void ParseInfo(ByteView data, Segment& s) {
  ForEachChild(data, [&](uint32_t id, ByteView value) {
    if (id == kTimestampScale) {
      const uint64_t scale = Uint(value);
      s.timestampScale = scale != 0 ? scale : kDefaultTimestampScale;
    } else if (id == kDuration) {
      s.duration = Float(value);
    }
  });
}

void ParseVideo(ByteView data, Track& t) {
  ForEachChild(data, [&](uint32_t id, ByteView value) {
    switch (id) {
      case kPixelWidth:
        t.pixelWidth = Uint(value);
        break;
      case kPixelHeight:
        t.pixelHeight = Uint(value);
        break;
      case kDisplayWidth:
        t.displayWidth = Uint(value);
        break;
      case kDisplayHeight:
        t.displayHeight = Uint(value);
        break;
      default:
        break;
    }
  });
}

void ParseAudio(ByteView data, Track& t) {
  ForEachChild(data, [&](uint32_t id, ByteView value) {
    switch (id) {
      case kSamplingFrequency:
        t.samplingFrequency = Float(value);
        break;
      case kOutputSamplingFrequency:
        t.outputSamplingFrequency = Float(value);
        break;
      case kChannels:
        t.channels = Uint(value);
        break;
      case kBitDepth:
        t.bitDepth = Uint(value);
        break;
      default:
        break;
    }
  });
}

void ParseTracks(ByteView data, Segment& s) {
  s.trackList.clear();
  ForEachChild(data, [&](uint32_t id, ByteView entry) {
    if (id != kTrackEntry) return;
    Track t;
    ForEachChild(entry, [&](uint32_t field, ByteView value) {
      switch (field) {
        case kTrackUid:
          t.uid = Uint(value);
          break;
        case kTrackType:
          t.type = Uint(value);
          break;
        case kCodecId:
          t.codecId = String(value.Sub(0, 64));
          break;
        case kCodecName:
          t.codecName = String(value.Sub(0, 64));
          break;
        case kDefaultDuration:
          t.defaultDuration = Uint(value);
          break;
        case kCodecPrivate:
          t.privateSize = std::min(value.size(), kPrivateKept);
          value.Copy(0, t.codecPrivate.data(), t.privateSize);
          break;
        case kVideo:
          ParseVideo(value, t);
          break;
        case kAudio:
          ParseAudio(value, t);
          break;
        default:
          break;
      }
    });
    s.trackList.push_back(std::move(t));
  });
}

void ParseTags(ByteView data, Segment& s) {
  s.statistics.clear();
  ForEachChild(data, [&](uint32_t id, ByteView tag) {
    if (id != kTag) return;
    std::vector<uint64_t> uids;
    Statistics figures;
    ForEachChild(tag, [&](uint32_t field, ByteView value) {
      if (field == kTargets) {
        ForEachChild(value, [&](uint32_t target, ByteView uid) {
          if (target == kTagTrackUid && uids.size() < 64) uids.push_back(Uint(uid));
        });
      } else if (field == kSimpleTag) {
        std::string_view name;
        std::string_view text;
        ForEachChild(value, [&](uint32_t part, ByteView content) {
          if (part == kTagName) name = String(content);
          if (part == kTagString) text = String(content);
        });
        // Older muxers append the language: "BPS-eng".
        name = name.substr(0, name.find('-'));
        if (name == "BPS")
          figures.bitsPerSecond = DecimalOf(text);
        else if (name == "NUMBER_OF_FRAMES")
          figures.frames = DecimalOf(text);
        else if (name == "NUMBER_OF_BYTES")
          figures.bytes = DecimalOf(text);
      }
    });
    // A track UID of 0 addresses every track: no one track's figures.
    for (const uint64_t uid : uids) {
      if (uid == 0) continue;
      figures.trackUid = uid;
      s.statistics.push_back(figures);
    }
  });
}

// Parses one of the Segment's children; records whether it was held whole.
void ParseLevelOne(uint32_t id, ByteView data, bool complete, Segment& s) {
  switch (id) {
    case kSeekHead:
      ParseSeekHead(data, s);
      break;
    case kInfo:
      ParseInfo(data, s);
      s.info.done = complete;
      break;
    case kTracks:
      ParseTracks(data, s);
      s.tracks.done = complete;
      break;
    case kTags:
      ParseTags(data, s);
      s.tags.done = complete;
      break;
    default:
      break;
  }
}

// Bytes read from the start of the file, in a buffer that may grow to its
// capacity (never beyond the file's end).
struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;
  ByteView View() const { return ByteView(bytes.get(), size); }
};

// The file's first kMatroskaFirstRead bytes, in a block of kMatroskaHeadSize.
Block ReadHead(const ByteSource& source) {
  Block b;
  const int64_t fileSize = source.Size();
  if (fileSize <= 0) return b;
  b.capacity = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kMatroskaHeadSize), fileSize));
  b.bytes.reset(new uint8_t[b.capacity]);  // not zeroed: only what is read is looked at
  b.size = source.ReadAt(0, b.bytes.get(), std::min(kMatroskaFirstRead, b.capacity));
  return b;
}

// Reads on to the block's capacity.
void ReadRest(const ByteSource& source, Block& b) {
  if (b.size < b.capacity)
    b.size += source.ReadAt(static_cast<int64_t>(b.size), b.bytes.get() + b.size, b.capacity - b.size);
}

// Walks the Segment's children held in the first block, up to the first Cluster.
void WalkSegment(const Block& head, Segment& s) {
  const std::size_t limit = static_cast<std::size_t>(std::min<int64_t>(s.end, static_cast<int64_t>(head.size)));
  const ByteView v = head.View().Sub(0, limit);
  std::size_t at = static_cast<std::size_t>(s.dataAt);
  Header h;
  while (ReadHeader(v, at, h)) {
    if (h.id == kCluster) {
      s.firstCluster = static_cast<int64_t>(at);
      return;
    }
    bool complete = false;
    const ByteView data = DataOf(v, h, complete);
    ParseLevelOne(h.id, data, complete, s);
    if (!complete) return;
    at = h.dataAt + data.size();
  }
}

// Reads Info, Tracks and Tags where the SeekHead places them and the walk did
// not get them whole: one bounded read each, at most kMatroskaFurtherReads.
void ReadListedElements(const ByteSource& source, Segment& s) {
  int reads = 0;
  const std::pair<Target*, uint32_t> wanted[] = {{&s.info, kInfo}, {&s.tracks, kTracks}, {&s.tags, kTags}};
  for (const auto& [target, id] : wanted) {
    if (target->done || target->seekPosition < 0 || reads == kMatroskaFurtherReads) continue;
    if (target->seekPosition > s.end - s.dataAt) continue;  // beyond the Segment
    const int64_t at = s.dataAt + target->seekPosition;
    if (at >= source.Size()) continue;  // beyond the file: nothing to read
    ++reads;
    const std::vector<uint8_t> block = ReadBlock(source, at, kMatroskaFurtherReadSize);
    const ByteView v = ByteView(block.data(), block.size()).Sub(0, static_cast<std::size_t>(s.end - at));
    Header h;
    if (!ReadHeader(v, 0, h) || h.id != id) continue;  // the SeekHead is wrong
    bool complete = false;
    const ByteView data = DataOf(v, h, complete);
    ParseLevelOne(h.id, data, complete, s);
  }
}

// Finds the EBML header, checks its document type and opens the Segment after it.
bool OpenSegment(const Block& head, int64_t fileSize, Segment& s) {
  const ByteView v = head.View();
  std::size_t at = 0;
  while (at < kEbmlSearch && v.Has(at, 4) && v.U32BE(at) != kEbml) ++at;
  Header h;
  if (!ReadHeader(v, at, h) || h.id != kEbml || h.unknownSize || h.size > v.size() - h.dataAt) return false;
  const ByteView ebml = v.Sub(h.dataAt, static_cast<std::size_t>(h.size));
  std::string_view docType = "matroska";  // when the header does not say
  ForEachChild(ebml, [&](uint32_t id, ByteView value) {
    if (id == kDocType) docType = String(value);
  });
  if (docType != "matroska" && docType != "webm") return false;

  // Elements such as Void may stand between the header and the Segment.
  at = h.dataAt + static_cast<std::size_t>(h.size);
  while (ReadHeader(v, at, h) && h.id != kSegment) {
    if (h.unknownSize || IsLevelOne(h.id) || h.size > v.size() - h.dataAt) return false;
    at = h.dataAt + static_cast<std::size_t>(h.size);
  }
  if (h.id != kSegment) return false;
  s.dataAt = static_cast<int64_t>(h.dataAt);
  s.sizeKnown = !h.unknownSize && h.size <= static_cast<uint64_t>(INT64_MAX) - h.dataAt;
  s.end = s.sizeKnown ? s.dataAt + static_cast<int64_t>(h.size) : fileSize;
  return true;
}

struct VideoCode {
  std::string_view codecId;
  const char* fourcc;
};

// The code under which each codec is known in AVI files.
constexpr VideoCode kVideoCodes[] = {
    {"V_MPEG4/ISO/AVC", "H264"}, {"V_MPEGH/ISO/HEVC", "HEVC"}, {"V_VP8", "VP80"},          {"V_VP9", "VP90"},
    {"V_AV1", "AV01"},           {"V_MPEG4/ISO/ASP", "FMP4"},  {"V_MPEG4/ISO/SP", "FMP4"}, {"V_MPEG4/ISO/AP", "FMP4"},
    {"V_MPEG1", "MPG1"},         {"V_MPEG2", "MPG2"},          {"V_THEORA", "THEO"},       {"V_MJPEG", "MJPG"},
};

void FillVideo(const Track& t, MediaInfo& mi) {
  const ByteView priv = t.Private();
  std::string_view code;
  for (const VideoCode& c : kVideoCodes)
    if (t.codecId == c.codecId) code = c.fourcc;
  if (t.codecId == "V_MS/VFW/FOURCC") {
    code = priv.Text(kBiCompression, 4);
  } else if (t.codecId == "V_QUICKTIME") {
    // The sample description, with or without its leading size field.
    const uint32_t lead = priv.U32BE(0);
    code = priv.Text(lead >= 8 && lead <= 0xFFFF ? 4 : 0, 4);
  } else if (t.codecId.starts_with("V_REAL/")) {
    code = std::string_view(t.codecId).substr(7, 4);
  }
  if (code.size() == 4) platform::SetText(mi.videoFourcc, code);
  if (mi.videoFourcc[0] == 0) platform::SetText(mi.videoCodecName, t.codecName.empty() ? t.codecId : t.codecName);

  mi.width = ClampInt32(t.pixelWidth);
  mi.height = ClampInt32(t.pixelHeight);
  if (t.displayWidth != 0 && t.displayHeight != 0)
    mi.aspectX100 = static_cast<uint16_t>(std::min<uint64_t>(t.displayWidth * 100 / t.displayHeight, UINT16_MAX));
  if (t.defaultDuration != 0)
    mi.frameRate = Clamp32((1'000'000'000'000ULL + t.defaultDuration / 2) / t.defaultDuration);
}

struct AudioCode {
  std::string_view codecId;
  bool prefix;  // the codec id begins so (profiles and variants follow)
  uint16_t tag;
};

constexpr AudioCode kAudioCodes[] = {
    {"A_MPEG/L3", false, 0x0055},
    {"A_MPEG/L2", false, 0x0050},
    {"A_MPEG/L1", false, 0x0050},
    {"A_AC3", true, 0x2000},
    {"A_DTS", true, 0x2001},
    {"A_AAC", true, 0x00FF},
    {"A_VORBIS", false, 0x674F},
    {"A_OPUS", false, 0x704F},
    {"A_FLAC", false, 0xF1AC},
    {"A_PCM/INT/LIT", false, 0x0001},
    {"A_PCM/FLOAT/IEEE", false, 0x0003},
};

struct AudioName {
  std::string_view codecId;
  const char* name;
};

// Readable names of codecs that have no wave format tag.
constexpr AudioName kAudioNames[] = {
    {"A_EAC3", "E-AC-3"},         {"A_TRUEHD", "Dolby TrueHD"},        {"A_MLP", "MLP"},
    {"A_ALAC", "Apple Lossless"}, {"A_PCM/INT/BIG", "PCM big-endian"}, {"A_TTA1", "True Audio"},
    {"A_WAVPACK4", "WavPack"},
};

void FillAudio(const Track& t, AudioTrackInfo& a) {
  for (const AudioCode& c : kAudioCodes)
    if (c.prefix ? t.codecId.starts_with(c.codecId) : t.codecId == c.codecId) a.formatTag = c.tag;
  if (t.codecId == "A_MS/ACM") {
    const ByteView format = t.Private();
    a.formatTag = format.U16LE(kWFormatTag);
    a.byteRate = format.U32LE(kNAvgBytesPerSec);
  }
  if (a.formatTag == 0) {
    std::string_view name = t.codecName.empty() ? std::string_view(t.codecId) : std::string_view(t.codecName);
    for (const AudioName& n : kAudioNames)
      if (t.codecId == n.codecId) name = n.name;
    platform::SetText(a.codecName, name);
  }
  a.sampleRate = Rounded(t.outputSamplingFrequency > 0 ? t.outputSamplingFrequency : t.samplingFrequency);
  a.channels = static_cast<uint8_t>(std::min<uint64_t>(t.channels, UINT8_MAX));
  // Uncompressed samples: the rate follows from their size.
  if (t.codecId.starts_with("A_PCM/") && t.bitDepth <= 64 && t.channels <= UINT8_MAX)
    a.byteRate = Clamp32(uint64_t{a.sampleRate} * t.channels * t.bitDepth / 8);
}

void Fill(const Segment& s, MediaInfo& mi) {
  mi.fileDuration = Rounded(s.duration * static_cast<double>(s.timestampScale) / 1e9);
  if (s.sizeKnown) mi.containerSize = Clamp32(static_cast<uint64_t>(s.end));
  const int64_t firstCluster = s.firstCluster >= 0 ? s.firstCluster
                               : s.cluster.seekPosition >= 0 && s.cluster.seekPosition <= s.end - s.dataAt
                                   ? s.dataAt + s.cluster.seekPosition
                                   : -1;
  if (firstCluster >= 0) mi.headerSize = Clamp32(static_cast<uint64_t>(firstCluster));

  const Track* video = nullptr;
  std::vector<std::pair<uint64_t, unsigned>> audioSlots;  // track UID, audio index
  for (const Track& t : s.trackList) {
    if (t.type == kVideoTrack && !video) {
      video = &t;
      FillVideo(t, mi);
    } else if (t.type == kAudioTrack) {
      const unsigned k = mi.audioStreamCount;
      if (mi.audioStreamCount < UINT8_MAX) ++mi.audioStreamCount;
      if (k >= 3) continue;
      FillAudio(t, mi.audio[k]);
      audioSlots.emplace_back(t.uid, k);
    }
  }

  for (const Statistics& st : s.statistics) {
    if (video && video->uid == st.trackUid) {
      if (st.bitsPerSecond) mi.videoByteRate = Clamp32(st.bitsPerSecond / 8);
      if (st.frames) mi.frameCount = Clamp32(st.frames);
      if (st.bytes) mi.videoSize = Clamp32(st.bytes);
      continue;
    }
    for (const auto& [uid, k] : audioSlots) {
      if (uid != st.trackUid) continue;
      AudioTrackInfo& a = mi.audio[k];
      if (st.bitsPerSecond) a.byteRate = Clamp32(st.bitsPerSecond / 8);
      if (st.frames) a.lengthUnits = Clamp32(st.frames);
      if (st.bytes) a.size = Clamp32(st.bytes);
    }
  }
}

}  // namespace

int DescribeMatroska(const ByteSource& source, MediaInfo& info, ReaderReport& report) {
  Block head = ReadHead(source);
  if (head.size == 0) {
    report.Fail(ReaderText::CannotOpen);
    return -1;
  }
  Segment s;
  bool open = OpenSegment(head, source.Size(), s);
  if (open) WalkSegment(head, s);
  // The rest of the head only when the elements before the first Cluster
  // reach beyond the first read; then walked afresh.
  if (head.size < head.capacity && (!open || (s.firstCluster < 0 && static_cast<int64_t>(head.size) < s.end))) {
    ReadRest(source, head);
    s = Segment{};
    open = OpenSegment(head, source.Size(), s);
    if (open) WalkSegment(head, s);
  }
  if (!open) return -1;
  ReadListedElements(source, s);
  Fill(s, info);
  return 0;
}

}  // namespace analysis
