/*
 * Checks the Matroska reader against files built in memory and files made by ffmpeg and mkvmerge.
 * El and its variants put an EBML id and length in front of data; Info, Tracks, StatsTag, SeekHead
 * and Cluster are built from them, and Segment holds the result. Describe runs DescribeMatroska
 * over such bytes and returns result, media info and report together. The in-memory tests cover
 * field values, codec names, damaged structures and the number of reads. The fixture tests at the
 * end call ReadMatroska with a path and find the outcome in mi_.
 */
#include "analysis/matroska.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/readers.h"
#include "analysis/report.h"
#include "texts/texts.h"
#include "catalogue/codecnames.h"
#include "platform/system/textfield.h"
#include "support/readerfile.h"
#include "support/testutil.h"

using analysis::AudioTrackInfo;
using analysis::DescribeMatroska;
using analysis::MediaInfo;
using analysis::MemorySource;
using analysis::ReaderReport;
using platform::GetText;

namespace {

using Bytes = std::vector<uint8_t>;

// EBML element builders.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes IdBytes(uint32_t id) {
  Bytes b;
  // Ids are passed with their length marker in place, so only leading zero bytes are dropped: 0xAE
  // gives one byte, 0x4286 two and 0x1A45DFA3 four. Once a byte is out, b is no longer empty and
  // later zero bytes are kept.
  for (int s = 24; s >= 0; s -= 8)
    if (id >> s || !b.empty()) b.push_back(static_cast<uint8_t>(id >> s));
  return b;
}

Bytes SizeBytes(uint64_t n) {
  // Both limits are one short of what would fit, because a length with all its value bits set
  // means "unknown": 126 is FE, but 127 would be FF and so takes two bytes, 40 7F. From 0x3FFF on
  // the full eight bytes are used, which the 4 + 8 bytes of Segment header in the expectations
  // further down rest on.
  if (n < 0x7F) return {static_cast<uint8_t>(0x80 | n)};
  if (n < 0x3FFF) return {static_cast<uint8_t>(0x40 | n >> 8), static_cast<uint8_t>(n)};
  Bytes b{0x01};
  for (int s = 48; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(n >> s));
  return b;
}

const Bytes kUnknownSize{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes El(uint32_t id, const Bytes& data) { return Cat({IdBytes(id), SizeBytes(data.size()), data}); }
// Nothing in the element says where it stops; the reader has to see that from the ids that follow.
// The header is the id and eight bytes, whatever the data's length.
Bytes Unsized(uint32_t id, const Bytes& data) { return Cat({IdBytes(id), kUnknownSize, data}); }
Bytes UintEl(uint32_t id, uint64_t v) {
  // Leading zero bytes are left out, so 40'000'000 is written 02 62 5A 00, and 0 becomes an
  // element without data, which EBML reads as 0.
  Bytes data;
  for (int s = 56; s >= 0; s -= 8)
    if (v >> s || !data.empty()) data.push_back(static_cast<uint8_t>(v >> s));
  return El(id, data);
}
Bytes StrEl(uint32_t id, const std::string& s) { return El(id, Bytes(s.begin(), s.end())); }
Bytes FloatEl(uint32_t id, double v) {
  // The double's bits are copied into an integer so that the shifts below can write them high byte
  // first, independent of the machine's own order.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes data;
  for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<uint8_t>(bits >> s));
  return El(id, data);
}
Bytes Void(std::size_t n) { return El(0xEC, Bytes(n, 0)); }
// Four arbitrary bytes, not a checksum of what surrounds them: the tests expect the reader to pass
// over the element, not to verify it.
Bytes Crc() { return El(0xBF, {1, 2, 3, 4}); }

Bytes EbmlHeader(const std::string& docType = "matroska") {
  return El(0x1A45DFA3, Cat({UintEl(0x4286, 1), UintEl(0x42F7, 1), StrEl(0x4282, docType), UintEl(0x4287, 4)}));
}
// duration counts units of scale nanoseconds, so the two only make sense together: 599'960 units
// of 100'000 ns are 59.996 s.
Bytes Info(uint64_t scale, double duration) {
  return El(0x1549A966, Cat({Crc(), UintEl(0x2AD7B1, scale), FloatEl(0x4489, duration)}));
}
Bytes Tracks(std::initializer_list<Bytes> entries) { return El(0x1654AE6B, Cat(entries)); }
// The first Cluster ends what counts as header. Where it stands last in a file, the tests get the
// expected headerSize by taking this element's length from the file's.
Bytes Cluster() { return El(0x1F43B675, Cat({UintEl(0xE7, 0), El(0xA3, Bytes(40, 0x55))})); }
Bytes Segment(const Bytes& children) { return El(0x18538067, children); }

Bytes VideoTrack(uint64_t uid, const std::string& codecId, const Bytes& codecPrivate = {}, Bytes video = {}) {
  // uid serves as track number and as UID, and the UID is what a StatsTag names its track by. The
  // frame duration of 40'000'000 ns is 25 frames a second, reported as 25000. A video argument
  // replaces all the settings, not single fields, so a caller who gives one must include width and
  // height.
  if (video.empty()) video = Cat({UintEl(0xB0, 640), UintEl(0xBA, 480)});
  return El(0xAE, Cat({UintEl(0xD7, uid), UintEl(0x73C5, uid), UintEl(0x83, 1), StrEl(0x86, codecId),
                       codecPrivate.empty() ? Bytes{} : El(0x63A2, codecPrivate), UintEl(0x23E383, 40'000'000),
                       El(0xE0, video)}));
}
Bytes AudioTrack(uint64_t uid, const std::string& codecId, const Bytes& codecPrivate = {}, Bytes audio = {}) {
  // The defaults also set the expected rate of uncompressed audio in the codec table: 44100 Hz, 2
  // channels and 16 bits come to 44100 * 2 * 2 = 176400 bytes a second.
  if (audio.empty()) audio = Cat({FloatEl(0xB5, 44100.0), UintEl(0x9F, 2), UintEl(0x6264, 16)});
  return El(0xAE, Cat({UintEl(0xD7, uid), UintEl(0x73C5, uid), UintEl(0x83, 2), StrEl(0x86, codecId),
                       codecPrivate.empty() ? Bytes{} : El(0x63A2, codecPrivate), El(0xE1, audio)}));
}

// A Tag with the statistics of one track.
Bytes StatsTag(uint64_t uid, const std::string& bpsName, const std::string& bps, const std::string& frames,
               const std::string& bytes) {
  // Statistics are stored as decimal text, not as EBML integers, so the reader has to parse them.
  // The bit rate's name is a parameter because it can carry a language suffix.
  const auto simple = [](const std::string& name, const std::string& value) {
    return El(0x67C8, Cat({StrEl(0x45A3, name), StrEl(0x4487, value)}));
  };
  return El(0x7373, Cat({El(0x63C0, UintEl(0x63C5, uid)), simple(bpsName, bps), simple("DURATION", "00:00:02.000"),
                         simple("NUMBER_OF_FRAMES", frames), simple("NUMBER_OF_BYTES", bytes)}));
}

// SeekHead entries: element id and position from the Segment's data (eight
// bytes each, so that the SeekHead's length does not depend on them).
Bytes SeekHead(std::initializer_list<std::pair<uint32_t, uint64_t>> entries) {
  Bytes seeks;
  for (const auto& [id, pos] : entries) {
    Bytes position;
    for (int s = 56; s >= 0; s -= 8) position.push_back(static_cast<uint8_t>(pos >> s));
    const Bytes one = El(0x4DBB, Cat({El(0x53AB, IdBytes(id)), El(0x53AC, position)}));
    seeks.insert(seeks.end(), one.begin(), one.end());
  }
  return El(0x114D9B74, seeks);
}

struct Described {
  int result;
  MediaInfo mi;
  ReaderReport report;
};

Described Describe(const Bytes& bytes) {
  Described d{0, MediaInfo{}, {}};
  d.result = DescribeMatroska(MemorySource(bytes), d.mi, d.report);
  return d;
}

constexpr uint32_t kTags = 0x1254C367;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kInfo = 0x1549A966;

}  // namespace

TEST(Matroska, ReadsInfoTracksAndStatisticsTags) {
  // Five audio tracks (three described), statistics for the video, for the
  // first audio track (language-suffixed name, as older muxers write it) and
  // for a track that does not exist; Void and CRC-32 elements in between.
  const Bytes tracks = Tracks(
      {Crc(),
       VideoTrack(11, "V_MPEG4/ISO/AVC", {},
                  Cat({UintEl(0xB0, 720), UintEl(0xBA, 576), UintEl(0x54B0, 1024), UintEl(0x54BA, 576)})),
       Void(3),
       AudioTrack(21, "A_AAC/MPEG4/LC/SBR", {},
                  Cat({FloatEl(0xB5, 24000.0), FloatEl(0x78B5, 48000.0), UintEl(0x9F, 6)})),
       AudioTrack(22, "A_EAC3"), AudioTrack(23, "A_OPUS"), AudioTrack(24, "A_MPEG/L3"), AudioTrack(25, "A_AC3")});
  const Bytes tags =
      El(kTags, Cat({StatsTag(11, "BPS", "1600000", "1499", "12000000"),
                     StatsTag(21, "BPS-eng", "128000", "2811", "960000"), StatsTag(99, "BPS", "1", "1", "1")}));
  const Bytes segmentData = Cat({Void(10), Info(100'000, 599'960.0), tracks, tags});
  const Bytes file = Cat({EbmlHeader(), Segment(Cat({segmentData, Cluster()}))});
  const Described d = Describe(file);
  ASSERT_EQ(d.result, 0);
  const MediaInfo& mi = d.mi;
  EXPECT_EQ(mi.fileDuration, 60u);  // 59.996 s rounded
  EXPECT_EQ(mi.containerSize, file.size());
  EXPECT_EQ(mi.headerSize, file.size() - Cluster().size());
  EXPECT_EQ(GetText(mi.videoFourcc), "H264");
  EXPECT_EQ(mi.width, 720);
  EXPECT_EQ(mi.height, 576);
  // 1024 / 576 is 1.777, cut to 177 and not rounded; the 720 by 576 pixels would give 125.
  EXPECT_EQ(mi.aspectX100, 177);  // the display size, not the pixels
  EXPECT_EQ(mi.frameRate, 25000u);
  // BPS counts bits and the field bytes: 1600000 / 8 = 200000. The same division makes 16000 of
  // the first audio track's 128000.
  EXPECT_EQ(mi.videoByteRate, 200000u);
  EXPECT_EQ(mi.frameCount, 1499u);
  EXPECT_EQ(mi.videoSize, 12000000u);
  // The count can be larger than the number of tracks described, so it is no limit for an index
  // into mi.audio.
  EXPECT_EQ(mi.audioStreamCount, 5);
  const AudioTrackInfo* a = mi.audio;
  EXPECT_EQ(a[0].formatTag, 0x00FF);
  EXPECT_EQ(a[0].sampleRate, 48000u);  // the output frequency of SBR
  EXPECT_EQ(a[0].channels, 6);
  EXPECT_EQ(a[0].byteRate, 16000u);
  EXPECT_EQ(a[0].lengthUnits, 2811u);
  EXPECT_EQ(a[0].size, 960000u);
  // This codec is told by name and its tag stays 0. No StatsTag carries UID 22, so its byte rate
  // stays 0 too; the tag for UID 99 must not land on it.
  EXPECT_EQ(a[1].formatTag, 0);
  EXPECT_EQ(GetText(a[1].codecName), "E-AC-3");
  EXPECT_EQ(a[1].byteRate, 0u);
  EXPECT_EQ(a[2].formatTag, 0x704F);
  EXPECT_EQ(a[2].sampleRate, 44100u);
  EXPECT_EQ(a[2].channels, 2);
}

TEST(Matroska, CodecIdsGiveTheCodesOfAviFiles) {
  testutil::LoadShippedTexts();
  Bytes bitmap(40, 0);  // BITMAPINFOHEADER with biCompression "DIV3"
  std::memcpy(bitmap.data() + 16, "DIV3", 4);
  // The QuickTime data comes in two layouts. This one is a whole sample description, with its
  // 32-bit size (0x56, which the resize matches) before the format; the other, further down in the
  // table, starts with the format itself.
  Bytes quicktime{0, 0, 0, 0x56, 'S', 'V', 'Q', '3'};
  quicktime.resize(0x56);
  struct VideoCase {
    const char* codecId;
    Bytes codecPrivate;
    // Empty where no code can be given; name then holds the Matroska codec id. The private data
    // {1, 2, 3} is too short to reach biCompression at byte 16, so that row ends up there although
    // its codec id is a known one.
    const char* fourcc;
    const char* name;  // videoCodecName the reader sets
  } videoCases[] = {
      {"V_MPEGH/ISO/HEVC", {}, "HEVC", ""},
      {"V_VP8", {}, "VP80", ""},
      {"V_VP9", {}, "VP90", ""},
      {"V_AV1", {}, "AV01", ""},
      {"V_MPEG4/ISO/ASP", {}, "FMP4", ""},
      {"V_MPEG1", {}, "MPG1", ""},
      {"V_MPEG2", {}, "MPG2", ""},
      {"V_THEORA", {}, "THEO", ""},
      {"V_MJPEG", {}, "MJPG", ""},
      {"V_REAL/RV40", {}, "RV40", ""},
      {"V_MS/VFW/FOURCC", bitmap, "DIV3", ""},
      {"V_QUICKTIME", quicktime, "SVQ3", ""},
      {"V_QUICKTIME", {'S', 'V', 'Q', '1', 0, 0}, "SVQ1", ""},
      {"V_MS/VFW/FOURCC", {1, 2, 3}, "", "V_MS/VFW/FOURCC"},
      {"V_FFV1", {}, "", "V_FFV1"},
  };
  for (const VideoCase& c : videoCases) {
    const Described d =
        Describe(Cat({EbmlHeader(), Segment(Cat({Tracks({VideoTrack(1, c.codecId, c.codecPrivate)}), Cluster()}))}));
    ASSERT_EQ(d.result, 0) << c.codecId;
    EXPECT_EQ(GetText(d.mi.videoFourcc), c.fourcc) << c.codecId;
    EXPECT_EQ(GetText(d.mi.videoCodecName), c.name) << c.codecId;
    EXPECT_EQ(d.mi.width, 640) << c.codecId;
    // codecs.xml names every code the reader gives.
    if (c.fourcc[0]) {
      EXPECT_NE(catalogue::FindVideoCodec(c.fourcc), 0) << c.fourcc;
    }
  }

  Bytes wave(18, 0);  // WAVEFORMATEX: Microsoft ADPCM, 11025 bytes per second
  wave[0] = 0x02;
  // The average bytes per second start at byte 8, low byte first: 11 2B is 0x2B11, which is 11025.
  wave[8] = 0x11;
  wave[9] = 0x2B;
  struct AudioCase {
    const char* codecId;
    Bytes codecPrivate;
    uint16_t tag;
    const char* name;
    // Not 0 only where the track header itself settles the rate: for PCM it follows from rate,
    // channels and sample size, and for A_MS/ACM it stands in the WAVEFORMATEX.
    uint32_t byteRate;
  } audioCases[] = {
      {"A_MPEG/L2", {}, 0x0050, "", 0},
      {"A_MPEG/L1", {}, 0x0050, "", 0},
      {"A_AC3/BSID9", {}, 0x2000, "", 0},
      {"A_DTS", {}, 0x2001, "", 0},
      {"A_AAC", {}, 0x00FF, "", 0},
      {"A_VORBIS", {}, 0x674F, "", 0},
      {"A_FLAC", {}, 0xF1AC, "", 0},
      {"A_PCM/INT/LIT", {}, 0x0001, "", 176400},
      {"A_PCM/FLOAT/IEEE", {}, 0x0003, "", 176400},
      {"A_MS/ACM", wave, 0x0002, "", 11025},
      {"A_TRUEHD", {}, 0, "Dolby TrueHD", 0},
      {"A_PCM/INT/BIG", {}, 0, "PCM big-endian", 176400},
      {"A_REAL/COOK", {}, 0, "A_REAL/COOK", 0},
  };
  for (const AudioCase& c : audioCases) {
    // These files have no Cluster, and their document type is webm; the reader has to accept both.
    const Described d =
        Describe(Cat({EbmlHeader("webm"), Segment(Tracks({AudioTrack(1, c.codecId, c.codecPrivate)}))}));
    ASSERT_EQ(d.result, 0) << c.codecId;
    EXPECT_EQ(d.mi.videoFourcc[0], 0) << c.codecId;
    ASSERT_EQ(d.mi.audioStreamCount, 1) << c.codecId;
    EXPECT_EQ(d.mi.audio[0].formatTag, c.tag) << c.codecId;
    EXPECT_EQ(GetText(d.mi.audio[0].codecName), c.name) << c.codecId;
    EXPECT_EQ(d.mi.audio[0].byteRate, c.byteRate) << c.codecId;
    EXPECT_EQ(d.mi.audio[0].sampleRate, 44100u) << c.codecId;
    // A tag of 0 means the codec is told by name, so there is no code to look up in the catalogue.
    if (c.tag) {
      EXPECT_NE(catalogue::FindAudioCodec(c.tag), 0) << c.codecId;
    }
  }
}

// Structures no encoder writes, or damaged files: each is read as far as it
// holds, never beyond.
TEST(Matroska, ReadsUnknownSizesVoidAndDamagedStructures) {
  const Bytes tracks = Tracks({VideoTrack(1, "V_VP9"), AudioTrack(2, "A_OPUS")});
  // 2500 units of 1 ms are 2.5 s, and the half is rounded up; hence the duration of 3 in all the
  // cases below.
  const Bytes info = Info(1'000'000, 2500.0);
  const Bytes cluster = Cluster();
  struct Case {
    const char* what;
    Bytes file;
    uint32_t fileDuration;
    const char* fourcc;
    uint8_t audioStreams;
    // What the Segment's length claims, not what the file holds: 0 when the length is unknown, and
    // the full original size for a file that was cut.
    uint32_t containerSize;
    // The offset of the first Cluster, or 0 for the files that end before one.
    uint32_t headerSize;
  };
  // Info and Tracks lie inside a Segment and none of the three has a size, so Info has to end
  // where the id of Tracks appears and Tracks where that of the Cluster does.
  const Bytes live =
      Cat({EbmlHeader("webm"),
           Unsized(0x18538067, Cat({Unsized(0x1549A966, Cat({UintEl(0x2AD7B1, 1'000'000), FloatEl(0x4489, 2500.0)})),
                                    Unsized(kTracks, Cat({VideoTrack(1, "V_VP9"), Void(2), AudioTrack(2, "A_OPUS")})),
                                    Unsized(0x1F43B675, Bytes(30, 0xA3))}))});
  // The Cluster is last and takes 30 bytes of data after 4 of id and 8 of unknown size, which
  // gives its start counted from the end.
  const std::size_t liveCluster = live.size() - 30 - 12;
  Bytes voidsBefore = Cat({EbmlHeader(), Void(5), Segment(Cat({Void(200), info, Void(1), tracks, cluster}))});
  // Tracks beyond the first read of the head: the rest of the head is read.
  Bytes largeVoid = Cat({EbmlHeader(), Segment(Cat({info, Void(30'000), tracks, cluster}))});
  // The Segment's header is written by hand so that its length can claim more than follows. It
  // takes 4 + 8 bytes, and the expected container size adds the claimed 1'000'000 to them.
  const Bytes segmentPastTheEnd = Cat({EbmlHeader(), IdBytes(0x18538067), SizeBytes(1'000'000), info, tracks});
  const Bytes truncated = Cat({EbmlHeader(), Segment(Cat({info, tracks, cluster}))});
  // Where the Segment's data begins: after the EBML header, 4 bytes of id and a length field whose
  // width depends on the data's size. The cut below falls 8 bytes before the end of Tracks, within
  // the audio settings, late enough for that track still to be counted.
  const std::size_t headerLength =
      EbmlHeader().size() + 4 + SizeBytes(info.size() + tracks.size() + cluster.size()).size();
  // Cut inside the audio track: the video track is whole.
  const Bytes cut(truncated.begin(),
                  truncated.begin() + static_cast<std::ptrdiff_t>(headerLength + info.size() + tracks.size() - 8));
  // Three bad positions: 2^30 lies past the end, 3 falls inside the SeekHead itself, and 2^63 - 1
  // overflows a signed offset once the Segment's start is added. The elements stand in their usual
  // order behind the SeekHead and must still be found.
  const Bytes badSeek =
      Cat({EbmlHeader(),
           Segment(Cat({SeekHead({{kInfo, 1u << 30}, {kTags, 3}, {kTracks, ~0ull >> 1}}), info, tracks, cluster}))});
  // A length marker of zero inside Tracks ends the walk of its children.
  const Bytes badChild = Cat(
      {EbmlHeader(),
       Segment(Cat({info, El(kTracks, Cat({VideoTrack(1, "V_VP8"), Bytes{0x00, 0x00, 0x00}, AudioTrack(2, "A_OPUS")})),
                    cluster}))});
  // In the malformed case the damage stays within Tracks. The audio track behind the three zero
  // bytes is lost, hence 0 streams, but the length of Tracks itself is intact, so the walk goes on
  // after it and finds the Cluster.
  const Case cases[] = {
      {"unknown sizes of a live stream", live, 3, "VP90", 1, 0, static_cast<uint32_t>(liveCluster)},
      {"Void before and inside the Segment", voidsBefore, 3, "VP90", 1, static_cast<uint32_t>(voidsBefore.size()),
       static_cast<uint32_t>(voidsBefore.size() - cluster.size())},
      {"a Void larger than the first read", largeVoid, 3, "VP90", 1, static_cast<uint32_t>(largeVoid.size()),
       static_cast<uint32_t>(largeVoid.size() - cluster.size())},
      {"a Segment larger than the file", segmentPastTheEnd, 3, "VP90", 1,
       static_cast<uint32_t>(EbmlHeader().size() + 4 + 8 + 1'000'000), 0},
      {"a file cut inside Tracks", cut, 3, "VP90", 1, static_cast<uint32_t>(truncated.size()), 0},
      {"a SeekHead pointing past the end and at the wrong element", badSeek, 3, "VP90", 1,
       static_cast<uint32_t>(badSeek.size()), static_cast<uint32_t>(badSeek.size() - cluster.size())},
      {"a malformed child", badChild, 3, "VP80", 0, static_cast<uint32_t>(badChild.size()),
       static_cast<uint32_t>(badChild.size() - cluster.size())},
  };
  for (const Case& c : cases) {
    const Described d = Describe(c.file);
    ASSERT_EQ(d.result, 0) << c.what;
    EXPECT_EQ(d.mi.fileDuration, c.fileDuration) << c.what;
    EXPECT_EQ(GetText(d.mi.videoFourcc), c.fourcc) << c.what;
    EXPECT_EQ(d.mi.width, 640) << c.what;
    EXPECT_EQ(d.mi.audioStreamCount, c.audioStreams) << c.what;
    EXPECT_EQ(d.mi.containerSize, c.containerSize) << c.what;
    EXPECT_EQ(d.mi.headerSize, c.headerSize) << c.what;
    EXPECT_TRUE(d.report.notices.empty()) << c.what;
    // Every shorter copy is read without a fault.
    for (std::size_t n = 0; n<c.file.size(); n += c.file.size()> 4096 ? 97 : 1)
      Describe(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}

TEST(Matroska, FailsOnWhatIsNoMatroskaSegment) {
  const testutil::AnalysisState state;  // puts back the interface text set below
  // This Segment is well formed, so in the first case the document type alone has to make the
  // reader refuse.
  const Bytes body = Segment(Tracks({VideoTrack(1, "V_VP8")}));
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"another document type", Cat({EbmlHeader("mkvtest"), body})},
      {"no Segment after the header", Cat({EbmlHeader(), Tracks({VideoTrack(1, "V_VP8")})})},
      {"a header larger than the file", Cat({IdBytes(0x1A45DFA3), SizeBytes(500), StrEl(0x4282, "webm")})},
      {"the magic and zeros", Cat({IdBytes(0x1A45DFA3), Bytes(2048, 0)})},
      {"no EBML header at all", Bytes(300, 0x1A)},
  };
  // The cases fail at different points: 500 bytes of header are claimed but not there, and the
  // zeros after the magic give a length byte without a marker bit, which is no valid length.
  for (const Case& c : cases) {
    const Described d = Describe(c.file);
    EXPECT_EQ(d.result, -1) << c.what;
    EXPECT_FALSE(d.report.error) << c.what;  // the pipeline's default text stays
    EXPECT_EQ(d.mi.videoFourcc[0], 0) << c.what;
  }
  // Entry 7 is the text that ErrorTextOf falls back on when a report carries no error of its own.
  // The table is shared by the whole program, which is why state has to put it back.
  texts::LangStrings[7] = "The file cannot be read.";
  const Described empty = Describe({});
  EXPECT_EQ(empty.result, -1);
  EXPECT_EQ(analysis::ErrorTextOf(empty.report), "The file cannot be read.");
}

// Tags at the end of a large file, as mkvmerge writes them: the SeekHead
// leads there with one read. With Info, Tracks and Tags all beyond the first
// block, two further reads take the first two.
TEST(Matroska, FollowsTheSeekHeadWithinItsBudget) {
  const Bytes info = Info(1'000'000, 10'000.0);
  const Bytes tracks = Tracks({VideoTrack(5, "V_AV1"), AudioTrack(6, "A_FLAC")});
  const Bytes tags = El(kTags, Cat({StatsTag(5, "BPS", "800", "250", "1000")}));
  // Long enough that what follows it lies outside the first read and, in the second file, that one
  // further read does not take in two of the elements.
  const Bytes filler = Void(200'000);
  {
    const Bytes seek = SeekHead({{kTags, 0}});  // placeholder of the same length
    // The sum leaves out the EBML header and the Segment's own header, as positions count from the
    // Segment's data, but includes the SeekHead. That is why a SeekHead has to be measured before
    // the real one can be written.
    const uint64_t tagsAt = seek.size() + info.size() + tracks.size() + Cluster().size() + filler.size();
    const Bytes file =
        Cat({EbmlHeader(), Segment(Cat({SeekHead({{kTags, tagsAt}}), info, tracks, Cluster(), filler, tags}))});
    const MemorySource memory(file);
    const analysis::CountingSource source(memory);
    MediaInfo mi{};
    ReaderReport report;
    ASSERT_EQ(DescribeMatroska(source, mi, report), 0);
    // One read for the head and one straight to the Tags; walking through the filler would cost
    // more.
    EXPECT_EQ(source.reads(), 2);
    EXPECT_LE(source.largest(), analysis::kMatroskaHeadSize);
    EXPECT_EQ(mi.videoByteRate, 100u);
    EXPECT_EQ(mi.frameCount, 250u);
    EXPECT_EQ(mi.videoSize, 1000u);
    EXPECT_EQ(mi.fileDuration, 10u);
  }
  {
    const Bytes seek = SeekHead({{kInfo, 0}, {kTracks, 0}, {kTags, 0}});
    // The sums follow the order of the parts in the Cat below, so moving a part there means
    // changing them here as well.
    const uint64_t infoAt = seek.size() + Cluster().size() + filler.size();
    const uint64_t tracksAt = infoAt + info.size() + filler.size();
    const uint64_t tagsAt = tracksAt + tracks.size() + filler.size();
    const Bytes file =
        Cat({EbmlHeader(), Segment(Cat({SeekHead({{kInfo, infoAt}, {kTracks, tracksAt}, {kTags, tagsAt}}), Cluster(),
                                        filler, info, filler, tracks, filler, tags}))});
    const MemorySource memory(file);
    const analysis::CountingSource source(memory);
    MediaInfo mi{};
    ReaderReport report;
    ASSERT_EQ(DescribeMatroska(source, mi, report), 0);
    // The further reads go to Info and Tracks. The Tags are left out although the SeekHead gives
    // their place, so a file laid out like this is described without its statistics.
    EXPECT_EQ(source.reads(), 1 + analysis::kMatroskaFurtherReads);
    EXPECT_LE(source.largest(), analysis::kMatroskaFurtherReadSize);
    EXPECT_EQ(mi.fileDuration, 10u);
    EXPECT_EQ(GetText(mi.videoFourcc), "AV01");
    EXPECT_EQ(mi.audio[0].formatTag, 0xF1AC);
    EXPECT_EQ(mi.frameCount, 0u);  // the Tags were not read
  }
}

namespace {

// The base supplies mi_, where ReadMatroska leaves its result, and dir_, a place for files that a
// test writes.
class MatroskaFile : public testutil::ReaderFileTest {};

bool HaveMkvmerge() {
  // Static, so the program is started once however often this is asked. A status of 0 is the only
  // answer taken as yes.
  static const bool have = std::system("mkvmerge --version >/dev/null 2>&1") == 0;
  return have;
}

// Runs a command and returns its standard output.
std::string Output(const std::string& cmd) {
  std::string out;
  // When the pipe cannot be opened, out stays empty, which ProbedField turns into 0.
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    // Lines longer than the buffer arrive in pieces, and the loop joins them again.
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A number of one stream as ffprobe reports it: an entry such as "bit_rate"
// or a tag ("stream_tags=BPS"); 0 when absent or without ffprobe.
uint64_t ProbedField(const std::string& path, const char* stream, const std::string& entry) {
  // An entry with "=" names a subsection and is joined with "_": "tags=BPS" becomes
  // stream_tags=BPS, while "bit_rate" becomes stream=bit_rate. The output options leave the bare
  // value, without key or wrapper, for the number parser below.
  const std::string text =
      Output(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream" +
             (entry.find('=') == std::string::npos ? "=" : "_") + entry + " -of default=nw=1:nk=1 '" + path + "'");
  // Text that does not begin with a number, such as N/A or nothing at all, gives 0.
  return std::strtoull(text.c_str(), nullptr, 10);
}
uint64_t ProbedTag(const std::string& path, const char* stream, const char* tag) {
  return ProbedField(path, stream, std::string("tags=") + tag);
}

// The offset of the first Cluster id in a file.
uint32_t FirstClusterOffset(const Bytes& b) {
  // A plain search for the four id bytes, so the expected header size does not depend on the
  // reader under test. Writing i + 4 <= size instead of i <= size - 4 keeps the unsigned
  // subtraction from wrapping for fewer than 4 bytes.
  for (std::size_t i = 0; i + 4 <= b.size(); ++i)
    if (b[i] == 0x1F && b[i + 1] == 0x43 && b[i + 2] == 0xB6 && b[i + 3] == 0x75) return static_cast<uint32_t>(i);
  return 0;
}

}  // namespace

// Files made by ffmpeg (no statistics tags) and the same files remuxed by
// mkvmerge (statistics tags after the Clusters, reached through the SeekHead).
TEST_F(MatroskaFile, DescribesFilesMadeByFfmpegAndMkvmerge) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not available";
  const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 ";
  const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
  // Both inputs last 2 s; the expected duration of 2 and the 50 frames at 25 a second rest on
  // that.
  const std::string both = video + audio + "-shortest ";
  // The source of vfw-acm.mkv, whose streams are copied and not encoded again. It has to exist
  // before the table below, which puts its path into a command.
  const std::string msAvi = testutil::CachedMedia("ms-source.avi", both + "-c:v msmpeg4v2 -c:a adpcm_ms -ac 2");
  ASSERT_FALSE(msAvi.empty());
  struct Case {
    const char* name;
    std::string args;
    const char* fourcc;
    uint16_t aspectX100;
    // One entry for each audio stream; with a single stream the second stays 0 and is not looked
    // at.
    uint16_t tags[2];
    uint8_t audioStreams;
    uint32_t sampleRate;
    bool rateInHeader;  // the track header gives the audio byte rate
  } cases[] = {
      {"h264-aac-ac3.mkv",
       video + audio + "-shortest -map 0:v -map 1:a -map 1:a -c:v libx264 -aspect 16:9 -c:a:0 aac -c:a:1 ac3 -ac 2",
       "H264",
       177,
       {0x00FF, 0x2000},
       2,
       44100,
       false},
      {"mpeg4-mp3.mkv", both + "-c:v mpeg4 -c:a libmp3lame -ac 2", "FMP4", 0, {0x0055}, 1, 44100, false},
      {"vp8-vorbis.webm", both + "-c:v libvpx -b:v 300k -c:a libvorbis -ac 2", "VP80", 0, {0x674F}, 1, 44100, false},
      {"vp9-opus.webm", both + "-c:v libvpx-vp9 -b:v 300k -c:a libopus -ac 2", "VP90", 0, {0x704F}, 1, 48000, false},
      {"flac.mka", audio + "-c:a flac -ac 2", "", 0, {0xF1AC}, 1, 44100, false},
      {"vfw-acm.mkv", "-i '" + msAvi + "' -c copy", "MP42", 0, {0x0002}, 1, 44100, true},
      {"mjpeg-pcm.mkv", both + "-c:v mjpeg -c:a pcm_s16le -ac 2", "MJPG", 0, {0x0001}, 1, 44100, true},
  };
  for (const Case& c : cases) {
    const std::string made = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(made.empty()) << c.name;
    std::vector<std::string> files{made};
    const std::string remuxed = made + ".mkvmerge.mkv";
    // The remuxed copy is an extra: without mkvmerge, or when it returns anything but 0, only
    // ffmpeg's file is checked.
    if (HaveMkvmerge() && std::system(("mkvmerge -q -o '" + remuxed + "' '" + made + "' >/dev/null").c_str()) == 0)
      files.push_back(remuxed);
    for (const std::string& path : files) {
      const bool statistics = path == remuxed;
      const std::string what = std::string(c.name) + (statistics ? " remuxed by mkvmerge" : "");
      // The same object serves file after file, so it is cleared first; a value left from the last
      // file could hide a field that the reader did not set.
      mi_ = MediaInfo{};
      ASSERT_EQ(analysis::ReadMatroska(path), 0) << what;
      const Bytes bytes = testutil::ReadFile(path);
      EXPECT_EQ(mi_.fileDuration, 2u) << what;
      EXPECT_EQ(mi_.containerSize, bytes.size()) << what;
      EXPECT_EQ(mi_.headerSize, FirstClusterOffset(bytes)) << what;
      EXPECT_EQ(GetText(mi_.videoFourcc), c.fourcc) << what;
      const bool hasVideo = c.fourcc[0] != 0;
      EXPECT_EQ(mi_.width, hasVideo ? 320 : 0) << what;
      EXPECT_EQ(mi_.height, hasVideo ? 240 : 0) << what;
      // mkvmerge writes the display size always, ffmpeg when it differs.
      EXPECT_EQ(mi_.aspectX100, c.aspectX100 ? c.aspectX100 : statistics && hasVideo ? 133 : 0) << what;
      EXPECT_EQ(mi_.frameRate, hasVideo ? 25000u : 0u) << what;
      ASSERT_EQ(mi_.audioStreamCount, c.audioStreams) << what;
      for (unsigned k = 0; k < c.audioStreams; ++k) {
        const AudioTrackInfo& a = mi_.audio[k];
        EXPECT_EQ(a.formatTag, c.tags[k]) << what << " track " << k;
        EXPECT_EQ(a.sampleRate, c.sampleRate) << what << " track " << k;
        EXPECT_EQ(a.channels, 2) << what << " track " << k;
        if (statistics) {
          const std::string stream = "a:" + std::to_string(k);
          // The expected numbers come from ffprobe's reading of the same tags, in bits a second
          // and therefore divided by 8. The EXPECT_GT checks below are needed because ProbedTag
          // gives 0 on failure, and 0 on both sides would otherwise pass.
          EXPECT_EQ(a.byteRate, ProbedTag(path, stream.c_str(), "BPS") / 8) << what << " track " << k;
          EXPECT_EQ(a.size, ProbedTag(path, stream.c_str(), "NUMBER_OF_BYTES")) << what << " track " << k;
          EXPECT_GT(a.byteRate, 0u) << what << " track " << k;
          EXPECT_GT(a.lengthUnits, 0u) << what << " track " << k;
        } else {
          const std::string stream = "a:" + std::to_string(k);
          // ffprobe is asked only for tracks whose header gives a rate. For the others the reader
          // must leave 0, whatever rate ffprobe might report.
          const uint64_t probed = c.rateInHeader ? ProbedField(path, stream.c_str(), "bit_rate") / 8 : 0;
          EXPECT_EQ(a.byteRate, probed) << what << " track " << k;
        }
      }
      if (statistics && hasVideo) {
        EXPECT_EQ(mi_.frameCount, 50u) << what;
        EXPECT_EQ(mi_.videoByteRate, ProbedTag(path, "v:0", "BPS") / 8) << what;
        EXPECT_EQ(mi_.videoSize, ProbedTag(path, "v:0", "NUMBER_OF_BYTES")) << what;
        EXPECT_GT(mi_.videoByteRate, 0u) << what;
      } else {
        // Reached for audio without video as well as for files without statistics, so neither may
        // show counts.
        EXPECT_EQ(mi_.frameCount, 0u) << what;
        EXPECT_EQ(mi_.videoByteRate, 0u) << what;
      }
    }
  }
}

// (A file that cannot be opened: the table of tests/analysis/reader_files_test.cpp.)
TEST_F(MatroskaFile, AnotherDocumentTypeLeavesTheDefaultText) {
  const std::string other = dir_.File("other.mkv");
  testutil::WriteFile(other, Cat({EbmlHeader("notmkv"), Segment({})}));
  // A marker text is set first. The reader refuses the file without setting an error, so the
  // marker must still be there afterwards; a text written by the reader would replace it.
  texts::SetLastErrorText("default");
  EXPECT_EQ(analysis::ReadMatroska(other), -1);
  EXPECT_STREQ(texts::LastErrorText, "default");
}
