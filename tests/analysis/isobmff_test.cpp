/*
 * Checks DescribeIsoMedia by building ISO media files byte by byte in memory and comparing the
 * tracks it reports with numbers known from the building. Integers are written big-endian, Box and
 * FullBox put size and type in front of them, and Trak, TwoTrackMoov and TwoTrackMovie stack the
 * boxes into a movie. Parse runs the reader and returns result code, description and report
 * together. A result of 0 means the movie was described; -1 with an empty error text leaves the
 * file to other readers, and -1 with a text refuses it. Counting and oversized sources check how
 * much is read.
 */
#include "analysis/isobmff.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/parsedreaders.h"

using analysis::CountingSource;
using analysis::DescribeIsoMedia;
using analysis::MemorySource;
using analysis::ParsedFile;
using analysis::ParsedStream;
using analysis::ReaderReport;
using platform::media::MajorType;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes U8(uint8_t v) { return {v}; }
// High byte first, as box fields are stored: 0x1234 gives 12 34. U32 and U64 are built on this
// one, so the byte order is settled here alone.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes U32(uint32_t v) { return Cat({U16(static_cast<uint16_t>(v >> 16)), U16(static_cast<uint16_t>(v))}); }
Bytes U64(uint64_t v) { return Cat({U32(static_cast<uint32_t>(v >> 32)), U32(static_cast<uint32_t>(v))}); }
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size counts its own eight bytes of header as well as the body. type must be four characters,
// since Text writes it without a length. Stco, with 4 bytes of version and flags and 8 of table,
// gets 8 + 12 = 20.
Bytes Box(const char* type, const Bytes& body) { return Cat({U32(static_cast<uint32_t>(8 + body.size())), Text(type), body}); }
// A box with a 64-bit size.
Bytes LargeBox(const char* type, const Bytes& body) { return Cat({U32(1), Text(type), U64(16 + body.size()), body}); }
// Version, 24 bits of flags, body.
Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& body) {
  return Box(type, Cat({U32(static_cast<uint32_t>(version) << 24 | (flags & 0xFFFFFF)), body}));
}

Bytes Mvhd(uint32_t timescale, uint32_t duration) {
  return FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(timescale), U32(duration), Zeros(80)}));
}
// The duration and, within the zeros at the end, the width and height are left at 0, so a size or
// length that a test expects has to come from other boxes.
Bytes Tkhd(uint32_t id) { return FullBox("tkhd", 0, 3, Cat({U32(0), U32(0), U32(id), U32(0), U32(0), Zeros(60)})); }
Bytes Mdhd(uint32_t timescale, uint32_t duration) {
  return FullBox("mdhd", 0, 0, Cat({U32(0), U32(0), U32(timescale), U32(duration), U32(0)}));
}
Bytes Hdlr(const char* handler) { return FullBox("hdlr", 0, 0, Cat({U32(0), Text(handler), Zeros(13)})); }

// stts with (count, delta) runs; stsz of the sizes; one chunk at chunkOffset.
Bytes Stts(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  Bytes b = U32(static_cast<uint32_t>(runs.size()));
  for (const auto& [n, d] : runs) b = Cat({b, U32(n), U32(d)});
  return FullBox("stts", 0, 0, b);
}
Bytes Stsz(const std::vector<uint32_t>& sizes) {
  // The first 0 stands for "no common size", which makes the table of sizes after the count the
  // one that applies.
  Bytes b = Cat({U32(0), U32(static_cast<uint32_t>(sizes.size()))});
  for (uint32_t s : sizes) b = Cat({b, U32(s)});
  return FullBox("stsz", 0, 0, b);
}
Bytes Stco(uint32_t offset) { return FullBox("stco", 0, 0, Cat({U32(1), U32(offset)})); }

Bytes VideoEntry(const char* format, uint16_t w, uint16_t h, const Bytes& children) {
  // The fixed fields take 78 bytes, so with the box header the first child, such as avcC, starts
  // 86 bytes into the entry.
  return Box(format, Cat({Zeros(6), U16(1), Zeros(16), U16(w), U16(h), U32(0x00480000), U32(0x00480000), U32(0),
                          U16(1), Zeros(32), U16(24), U16(0xFFFF), children}));
}
Bytes AudioEntry(const char* format, uint16_t version, uint16_t channels, uint16_t bits, uint32_t rate,
                 const Bytes& extra) {
  // The rate is a 16.16 fixed-point number, so it must stay below 65536: 44100 becomes 0xAC440000.
  // The fixed fields take 28 bytes; extra follows at once and holds child boxes such as esds or
  // the further fields of sound versions 1 and 2.
  return Box(format, Cat({Zeros(6), U16(1), U16(version), U16(0), U32(0), U16(channels), U16(bits), U16(0), U16(0),
                          U32(rate << 16), extra}));
}
Bytes Esds(uint8_t objectType, uint32_t avgBitrate, const Bytes& specific) {
  // The three descriptors are built from the inside out, because a length byte needs the finished
  // size of what it encloses. A 4-byte specific gives 6 bytes for the innermost, a length of 13 +
  // 6 = 19 for the middle one and 3 + 21 = 24 for the outer. Lengths take one byte here, so they
  // must stay below 128, where the high bit would announce another length byte.
  const Bytes decSpecific = Cat({U8(0x05), U8(static_cast<uint8_t>(specific.size())), specific});
  const Bytes config = Cat({U8(0x04), U8(static_cast<uint8_t>(13 + decSpecific.size())), U8(objectType), U8(0x15),
                            Zeros(3), U32(avgBitrate), U32(avgBitrate), decSpecific});
  const Bytes es = Cat({U8(0x03), U8(static_cast<uint8_t>(3 + config.size())), U16(1), U8(0), config});
  return FullBox("esds", 0, 0, es);
}
Bytes Stsd(const Bytes& entry) { return FullBox("stsd", 0, 0, Cat({U32(1), entry})); }

// duration counts ticks of the track's own timescale, not of the one in mvhd: 25600 at 12800 is
// the same 2 s as 2000 at 1000. An edts left out adds no bytes.
Bytes Trak(uint32_t id, const char* handler, uint32_t timescale, uint32_t duration, const Bytes& stsd,
           const Bytes& tables, const Bytes& edts = {}) {
  return Box("trak", Cat({Tkhd(id), edts,
                          Box("mdia", Cat({Mdhd(timescale, duration), Hdlr(handler),
                                           Box("minf", Box("stbl", Cat({stsd, tables})))}))}));
}

Bytes Ftyp() { return Box("ftyp", Cat({Text("isom"), U32(512), Text("isomiso2avc1mp41")})); }

// A source of a terabyte that holds the given bytes at its start, zeros after.
class HugeSource final : public analysis::ByteSource {
 public:
  // Only a reference is kept, so the bytes must outlive the source; a temporary passed here would
  // be gone before the first read.
  explicit HugeSource(const Bytes& start) : start_(start) {}
  int64_t Size() const override { return int64_t{1} << 40; }
  std::size_t ReadAt(int64_t offset, void* buf, std::size_t n) const override {
    auto* out = static_cast<uint8_t*>(buf);
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t at = static_cast<uint64_t>(offset) + i;
      out[i] = at < start_.size() ? start_[at] : 0;
    }
    return n;
  }

 private:
  const Bytes& start_;
};

struct Parsed {
  int result;
  ParsedFile file;
  ReaderReport report;
};

Parsed Parse(const Bytes& bytes) {
  Parsed p;
  const MemorySource source(bytes);
  p.result = DescribeIsoMedia(source, p.file, p.report);
  return p;
}

// The movie box of 2 s: H.264 at 25 fps (50 samples of 1000 bytes), HE-AAC
// at 22050 Hz core with SBR to 44100 (explicit signalling), whose esds gives
// no bit rate.
Bytes TwoTrackMoov() {
  std::vector<uint32_t> video(50, 1000), audio(44, 200);
  // AOT 5 (SBR), rate index 7 (22050), 2 channels, extension rate index 4 (44100), AOT 2.
  const Bytes asc{0x2B, 0x92, 0x08, 0x00};
  // The audio track gives 22050 Hz in its media header but 44100 in its sample entry, and its
  // decoder configuration names both. Its 44 frames of 1024 ticks make 45056 ticks, about 2.043 s,
  // a little longer than the movie. The video's 50 frames of 512 ticks make 25600 at 12800, and
  // its edit list gives 2000 ticks of the movie's clock, 2 s as well.
  const Bytes moov = Box(
      "moov",
      Cat({Mvhd(1000, 2000),
           Trak(1, "vide", 12800, 25600,
                Stsd(VideoEntry("avc1", 320, 240, Box("avcC", {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0}))),
                Cat({Stts({{50, 512}}), Stsz(video), Stco(48)}),
                Box("edts", FullBox("elst", 0, 0, Cat({U32(1), U32(2000), U32(0), U32(0x10000)})))),
           Trak(2, "soun", 22050, 45056, Stsd(AudioEntry("mp4a", 0, 2, 16, 44100, Esds(0x40, 0, asc))),
                Cat({Stts({{44, 1024}}), Stsz(audio), Stco(48)}))}));
  return moov;
}

// The file: the movie box after the media data.
Bytes TwoTrackMovie(bool largeMdat, std::size_t dataSize = 50 * 1000 + 44 * 200) {
  const Bytes data = Zeros(dataSize);
  return Cat({Ftyp(), largeMdat ? LargeBox("mdat", data) : Box("mdat", data), TwoTrackMoov()});
}

// The movie box comes last, so the reader has to step over mdat by its size, in either form, to
// reach it. With a single run of deltas the frame rate is the clock over the delta as stored,
// 12800/512, not reduced to 25/1.
TEST(IsoMedia, TracksOfAMovieAfterItsMediaData) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "64-bit mdat size" : "32-bit mdat size");
    const Parsed p = Parse(TwoTrackMovie(large));
    ASSERT_EQ(p.result, 0) << p.report.errorText;
    EXPECT_EQ(p.file.containerCaps, "video/quicktime");
    EXPECT_DOUBLE_EQ(p.file.duration, 2.0);
    ASSERT_EQ(p.file.streams.size(), 2u);
    const ParsedStream& v = p.file.streams[0];
    EXPECT_EQ(v.major, MajorType::Video);
    EXPECT_EQ(v.caps, "video/x-h264, stream-format=(string)avc, alignment=(string)au, profile=(string)high");
    EXPECT_EQ(v.code, 0x31637661u);  // "avc1", first character in the low byte
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(v.frames, 50u);
    EXPECT_EQ(v.fpsNum, 12800u);
    EXPECT_EQ(v.fpsDen, 512u);
    EXPECT_EQ(v.bytes, 50000u);
    EXPECT_EQ(v.bitRate, 200000u);  // 50000 bytes over 2 s
    EXPECT_DOUBLE_EQ(v.duration, 2.0);  // the edit list's
    const ParsedStream& a = p.file.streams[1];
    EXPECT_EQ(a.major, MajorType::Audio);
    EXPECT_EQ(a.caps, "audio/mpeg, mpegversion=(int)4, framed=(boolean)true, stream-format=(string)raw");
    EXPECT_EQ(a.code, 0x00FFu);
    EXPECT_EQ(a.sampleRate, 44100u);  // with SBR, not the core's 22050
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.bytes, 8800u);
    EXPECT_EQ(a.bitRate, 34453u);  // 8800 bytes over 45056/22050 s
  }
}

// The sample table alone would give 8600 bytes over 2 s, 34400 bits a second, so 96000 can only
// come from esds. The file has neither mdat nor stco: the description must do without them.
TEST(IsoMedia, BitRateOfTheDecoderConfigurationWhereGiven) {
  const Bytes moov = Box("moov", Cat({Mvhd(44100, 88200),
                                      Trak(1, "soun", 44100, 88200,
                                           Stsd(AudioEntry("mp4a", 0, 1, 16, 44100, Esds(0x40, 96000, {0x12, 0x08}))),
                                           Cat({Stts({{86, 1024}}), Stsz(std::vector<uint32_t>(86, 100))}))}));
  const Parsed p = Parse(Cat({Ftyp(), moov}));
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.file.streams.size(), 1u);
  EXPECT_EQ(p.file.streams[0].bitRate, 96000u);
  EXPECT_EQ(p.file.streams[0].channels, 1);
  EXPECT_EQ(p.file.streams[0].sampleRate, 44100u);
}

TEST(IsoMedia, VariableFrameRateIsTheAverage) {
  // 30 frames in 1.5 s of a 90 kHz clock: 20 frames a second on average.
  const Bytes moov = Box("moov", Cat({Mvhd(1000, 1500),
                                      Trak(1, "vide", 90000, 135000, Stsd(VideoEntry("mp4v", 64, 48, {})),
                                           Cat({Stts({{10, 3000}, {10, 4500}, {10, 6000}}),
                                                Stsz(std::vector<uint32_t>(30, 10))}))}));
  const Parsed p = Parse(Cat({Ftyp(), moov}));
  ASSERT_EQ(p.result, 0);
  const ParsedStream& v = p.file.streams.at(0);
  EXPECT_EQ(v.caps, "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false");
  EXPECT_EQ(v.frames, 30u);
  // Mixed deltas leave no single clock/delta pair, so the average is given in thousandths: 30
  // frames over 1.5 s is 20, written 20000/1000.
  EXPECT_EQ(v.fpsNum, 20000u);
  EXPECT_EQ(v.fpsDen, 1000u);
}

TEST(IsoMedia, FragmentsAddTheirRunsToTheTracks) {
  // trex holds the defaults of track 1: frames of 1000 ticks and 500 bytes. The first fragment
  // overrides both and the second only the duration, so a wrong order of precedence would show in
  // the totals.
  const Bytes mvex = Box("mvex", Cat({FullBox("mehd", 0, 0, U32(3000)),
                                      FullBox("trex", 0, 0, Cat({U32(1), U32(1), U32(1000), U32(500), U32(0)}))}));
  const Bytes moov = Box("moov", Cat({Mvhd(1000, 0),
                                      Trak(1, "vide", 1000, 0, Stsd(VideoEntry("hvc1", 1920, 1080, {})),
                                           Cat({Stts({}), Stsz({})})),
                                      mvex}));
  // Two fragments: 1 s of 25 frames with sizes of their own, 2 s of 50 frames of the default size.
  Bytes sizes;
  for (int i = 0; i < 25; ++i) sizes = Cat({sizes, U32(40), U32(800)});
  const Bytes moof1 = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x020000, U32(1)),
                                                    FullBox("trun", 0, 0x300, Cat({U32(25), sizes}))})));
  // Flag 0x08 on tfhd brings a default duration of 40 ticks, which replaces the 1000 of trex. This
  // trun has only a count, so its 50 frames take 500 bytes apiece from trex.
  const Bytes moof2 = Box("moof", Box("traf", Cat({FullBox("tfhd", 0, 0x08, Cat({U32(1), U32(40)})),
                                                    FullBox("trun", 0, 0, U32(50))})));
  const Parsed p = Parse(Cat({Ftyp(), moov, moof1, Box("mdat", Zeros(20000)), moof2, Box("mdat", Zeros(25000))}));
  ASSERT_EQ(p.result, 0);
  EXPECT_DOUBLE_EQ(p.file.duration, 3.0);  // mehd
  const ParsedStream& v = p.file.streams.at(0);
  EXPECT_EQ(v.caps, "video/x-h265, stream-format=(string)hvc1, alignment=(string)au");
  EXPECT_EQ(v.frames, 75u);
  EXPECT_EQ(v.bytes, 25u * 800 + 50u * 500);
  EXPECT_EQ(v.fpsNum, 1000u);  // every run's frames last 40 ms
  EXPECT_EQ(v.fpsDen, 40u);
}

TEST(IsoMedia, QuickTimeSoundDescriptions) {
  struct Case {
    const char* format;
    uint16_t version;
    Bytes extra;
    std::string caps;
    uint32_t code;
    uint32_t rate;
    uint16_t channels;
  };
  // Version 2: size of the struct, rate as a double, channels, 0x7F000000,
  // bits, flags (float 1, big-endian 2, signed 4), bytes per packet, frames per packet.
  const Bytes v2 = Cat({U32(72), U64(0x40E7700000000000ull), U32(6), U32(0x7F000000), U32(24), U32(4 | 2), U32(18),
                        U32(1)});
  // The version 2 fields, 48000 Hz and 6 channels, must win over the 44100 and 2 that the common
  // part of the entry is given below. Their 18 bytes a packet are 6 channels of 3 bytes, and 72 is
  // 8 bytes of box header, 28 of common fields and 36 of their own. samr is expected as 8000 Hz
  // mono although its entry says otherwise.
  const Case cases[] = {
      {"sowt", 0, {}, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved", 0x0001, 44100, 2},
      {"twos", 0, {}, "audio/x-raw, format=(string)S16BE, layout=(string)interleaved", 0x0001, 44100, 2},
      {"lpcm", 2, v2, "audio/x-raw, format=(string)S24BE, layout=(string)interleaved", 0x0001, 48000, 6},
      {"alaw", 0, {}, "audio/x-alaw", 0x0006, 44100, 2},
      {"samr", 0, {}, "audio/AMR", 0x0057, 8000, 1},
      {"QDM2", 1, Zeros(16), "audio/x-qdm2", 0, 44100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Bytes moov = Box("moov", Cat({Mvhd(600, 600), Trak(1, "soun", 44100, 44100,
                                                              Stsd(AudioEntry(c.format, c.version, 2, 16, 44100, c.extra)),
                                                              Cat({Stts({{44100, 1}}), Stsz({})}))}));
    const Parsed p = Parse(Cat({Box("ftyp", Text("qt  \0\0\0\0qt  ")), moov}));
    ASSERT_EQ(p.result, 0);
    const ParsedStream& a = p.file.streams.at(0);
    EXPECT_EQ(a.caps, c.caps);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.sampleRate, c.rate);
    EXPECT_EQ(a.channels, c.channels);
  }
}

TEST(IsoMedia, OtherFilesAreNotTaken) {
  const Bytes riff = Cat({Text("RIFF"), U32(100), Text("WAVEfmt "), Zeros(100)});
  // A size of 3 cannot cover even the 8 bytes of header, so the type alone must not make this an
  // ISO file.
  const Bytes noise = Bytes{0x00, 0x00, 0x00, 0x03, 'f', 't', 'y', 'p'};
  for (const Bytes& b : {riff, noise, Bytes{}, Cat({Ftyp(), Box("mdat", Zeros(40))})}) {
    const Parsed p = Parse(b);
    EXPECT_EQ(p.result, -1);
    EXPECT_TRUE(p.report.errorText.empty());  // not ours: the next reader is asked
  }
}

TEST(IsoMedia, TruncatedAndHostileMoviesGiveARowOrTheReadersText) {
  const Bytes whole = TwoTrackMovie(false);
  // Every cut of the file, and every byte of the movie box set to 0xFF.
  for (std::size_t cut = 0; cut < whole.size(); cut += 97) {
    const Parsed p = Parse(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(p.result == 0 || p.result == -1);
  }
  // The movie box is last, so its start is the file's length less its own. Both results pass in
  // these two loops; what they check is that the reader comes back from damaged input.
  for (std::size_t i = whole.size() - TwoTrackMoov().size(); i < whole.size(); ++i) {
    Bytes b = whole;
    b[i] = 0xFF;
    const Parsed p = Parse(b);
    EXPECT_TRUE(p.result == 0 || p.result == -1);
  }
  // A movie box that claims more than the file holds is read as far as it goes.
  const Bytes moov = TwoTrackMoov();
  // The box's own 8-byte header is dropped (begin() + 8) and a 16-byte one put in its place: size
  // 1 announces a 64-bit size, here 2^40.
  const Bytes claims = Cat({Ftyp(), U32(1), Text("moov"), U64(1ull << 40), Bytes(moov.begin() + 8, moov.end())});
  EXPECT_EQ(Parse(claims).result, 0);
  // A movie box larger than any index may be: the reader's text.
  const HugeSource huge(claims);
  ParsedFile parsed;
  ReaderReport report;
  // This source does deliver bytes that far, so the end of the data does not cut the claim down.
  // The text shows the file was recognised, unlike the silent -1 for files of other kinds.
  EXPECT_EQ(DescribeIsoMedia(huge, parsed, report), -1);
  EXPECT_EQ(report.errorText, "The movie header is too large.");
}

TEST(IsoMedia, ReadsTheBlocksAndTheMovieBoxNotTheMediaData) {
  // 32 MiB of media data between the file type and the movie.
  const Bytes big = TwoTrackMovie(true, 32u << 20);
  const MemorySource memory(big);
  const CountingSource counted(memory);
  ParsedFile parsed;
  ReaderReport report;
  ASSERT_EQ(DescribeIsoMedia(counted, parsed, report), 0);
  EXPECT_EQ(parsed.streams.size(), 2u);
  // The limit is on bytes asked for, so a reader that went through mdat instead of stepping over
  // it would fail here.
  EXPECT_LE(counted.requested(), 3 * analysis::kIsoBlock);
}

TEST(IsoMedia, IsTheFirstReaderTried) {
  const Bytes b = TwoTrackMovie(false);
  const MemorySource source(b);
  ParsedFile parsed;
  ReaderReport report;
  const analysis::ParsedReaderEntry* used = nullptr;
  ASSERT_EQ(analysis::DescribeParsed(source, parsed, report, &used), 0);
  ASSERT_NE(used, nullptr);
  EXPECT_STREQ(used->name, "ISO base media");
}

}  // namespace
