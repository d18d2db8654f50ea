/*
 * Assembles WAVE, RF64, BW64 and Wave64 files in memory and checks the stream that DescribeWave or
 * DescribeWave64 makes of them. FmtBody, Chunk and Riff nest to form a file, and Wave combines
 * them for the common case. Parse runs one reader over the bytes and returns its result code, the
 * described file, the report and figures on the reads it made. Those figures let the tests bound
 * the work as well as the answer. The last test compares the same fields for files written by
 * ffmpeg.
 */
#include "analysis/wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readerfile.h"
#include "support/testutil.h"
#include "tests/analysis/audiobytes.h"

namespace {

using namespace audiotest;
using analysis::DescribeWave;
using analysis::DescribeWave64;

// The defaults are a consistent 16-bit stereo format: 2 channels of 2 bytes give a block of 4, and
// 44100 * 4 = 176400 bytes per second. Tests that want contradictory fields have to set them.
struct Fmt {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint32_t byteRate = 176400;
  uint16_t blockAlign = 4;
  uint16_t bits = 16;
  Bytes extra;            // after cbSize
  bool withCbSize = false;  // an 18-byte WAVEFORMATEX even without extra bytes
};

Fmt F(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate, uint16_t blockAlign, uint16_t bits,
      Bytes extra = {}) {
  Fmt f;
  f.tag = tag, f.channels = channels, f.rate = rate, f.byteRate = byteRate, f.blockAlign = blockAlign, f.bits = bits;
  f.extra = std::move(extra);
  return f;
}

// Without extra bytes the body is the plain 16 bytes. With them it gains a 2-byte count and the
// bytes themselves, so the 22-byte extension gives a body of 40.
Bytes FmtBody(const Fmt& f) {
  Bytes b = Cat({Le16(f.tag), Le16(f.channels), Le32(f.rate), Le32(f.byteRate), Le16(f.blockAlign), Le16(f.bits)});
  if (f.withCbSize || !f.extra.empty()) b = Cat({b, Le16(static_cast<uint16_t>(f.extra.size())), f.extra});
  return b;
}

// The default for declared, 0xFFFFFFFE, stands for "use the body's size", because 0xFFFFFFFF is
// itself a size that files declare. An odd body gets a zero byte that the size does not count: 3
// bytes of body are declared as 3 but take 12 with the header. A reader that missed the padding
// would start the next chunk one byte early.
Bytes Chunk(const char* id, const Bytes& body, uint32_t declared = 0xFFFFFFFF - 1) {
  Bytes b = Cat({Text(id), Le32(declared == 0xFFFFFFFF - 1 ? static_cast<uint32_t>(body.size()) : declared), body});
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes Riff(const Bytes& chunks, const char* form = "RIFF") {
  // The size covers the word "WAVE" and the chunks, but not the 8 bytes before them, hence the 4.
  return Cat({Text(form), Le32(static_cast<uint32_t>(chunks.size() + 4)), Text("WAVE"), chunks});
}

// WAVE_FORMAT_EXTENSIBLE's extension: valid bits, channel mask, sub-format GUID.
Bytes Extension(uint16_t valid, uint32_t mask, uint16_t subtype) {
  return Cat({Le16(valid), Le32(mask), Le16(subtype),
              Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
}

Bytes Wave(const Fmt& f, const Bytes& data, const Bytes& before = {}) {
  return Riff(Cat({Chunk("fmt ", FmtBody(f)), before, Chunk("data", data)}));
}

TEST(WaveReader, FormatTagsGiveTheWaveDemuxersCaps) {
  const Bytes adpcmExtra = {0xF4, 0x07, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00};
  const Bytes mp3Extra = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x04, 0x01, 0x00, 0x71, 0x05};
  // The rows with empty caps still expect a result of 0 and one stream, so an unknown or odd
  // format is listed rather than refused. In the 20-bit row a block of 18 over 6 channels is 3
  // bytes per sample: the caps say S24LE while the bit depth remains 20.
  struct Case {
    const char* name;
    Fmt fmt;
    std::string caps;
    uint16_t bitsPerSample;
  } cases[] = {
      {"PCM stereo", Fmt{}, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved", 16},
      {"PCM mono 8-bit", F(1, 1, 8000, 8000, 1, 8), "audio/x-raw, format=(string)U8, layout=(string)interleaved", 8},
      {"PCM 5.1 of 20 bits in 24", F(1, 6, 48000, 864000, 18, 20),
       "audio/x-raw, format=(string)S24LE, layout=(string)interleaved", 20},
      {"IEEE float 64", F(3, 2, 44100, 705600, 16, 64), "audio/x-raw, format=(string)F64LE, layout=(string)interleaved",
       64},
      {"A-law", F(6, 1, 8000, 8000, 1, 8), "audio/x-alaw", 8},
      {"mu-law", F(7, 2, 8000, 16000, 2, 8), "audio/x-mulaw", 8},
      {"MS ADPCM", F(2, 1, 22050, 11155, 512, 4, adpcmExtra), "audio/x-adpcm, layout=(string)microsoft", 0},
      {"IMA ADPCM", F(0x11, 1, 44100, 22311, 1024, 4, {0xF9, 0x07}), "audio/x-adpcm, layout=(string)dvi", 0},
      {"GSM 6.10", F(0x31, 1, 8000, 1625, 65, 0), "audio/ms-gsm", 0},
      {"MPEG Layer 3", F(0x55, 2, 44100, 16000, 1, 0, mp3Extra), "audio/mpeg, mpegversion=(int)1, layer=(int)3", 0},
      {"MPEG", F(0x50, 2, 48000, 24000, 1, 0), "audio/mpeg, mpegversion=(int)1, layer=(int)2", 0},
      {"WMA 2", F(0x161, 2, 44100, 16000, 2972, 16, {0, 0, 0, 0, 0x17, 0, 0, 0, 0, 0}),
       "audio/x-wma, wmaversion=(int)2", 0},
      {"AC-3", F(0x2000, 6, 48000, 56000, 1792, 0), "audio/x-ac3", 0},
      {"DTS", F(0x2001, 6, 48000, 192000, 4096, 0), "audio/x-dts", 0},
      {"G.726", F(0x45, 1, 8000, 4000, 1, 4), "audio/x-adpcm, layout=(string)g726", 0},
      {"Vorbis", F(0x6750, 2, 44100, 16000, 1, 0), "audio/x-vorbis", 0},
      {"Voxware", F(0x75, 1, 8000, 1000, 1, 0), "audio/x-voxware, voxwaretype=(int)117", 0},
      {"no caps: tag 0x0092", F(0x92, 2, 48000, 24000, 1, 0), "", 0},
      {"no caps: float of 16 bits", F(3, 2, 44100, 176400, 4, 16), "", 16},
      {"no caps: PCM without channels", F(1, 0, 44100, 0, 0, 16), "", 16},
      {"extensible PCM 24 in 32", F(0xFFFE, 2, 96000, 768000, 8, 32, Extension(24, 3, 1)),
       "audio/x-raw, format=(string)S32LE, layout=(string)interleaved", 32},
      {"extensible float", F(0xFFFE, 1, 44100, 176400, 4, 32, Extension(32, 4, 3)),
       "audio/x-raw, format=(string)F32LE, layout=(string)interleaved", 32},
      {"extensible mu-law", F(0xFFFE, 1, 8000, 8000, 1, 8, Extension(8, 4, 7)), "audio/x-mulaw", 8},
      {"extensible AC-3", F(0xFFFE, 2, 44100, 176400, 4, 16, Extension(16, 3, 0x2000)), "audio/x-ac3", 0},
  };
  for (const Case& c : cases) {
    const Result r = Parse(DescribeWave, Wave(c.fmt, Bytes(1000, 0)));
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.file.containerCaps, "audio/x-wav") << c.name;
    ASSERT_EQ(r.file.streams.size(), 1u) << c.name;
    const auto& s = r.stream();
    EXPECT_EQ(s.caps, c.caps) << c.name;
    // For an extensible format the expected code is the sub-format, which follows 2 bytes of valid
    // bits and 4 of channel mask in the extension. For AC-3 the bytes 0x00 and 0x20 give 0x2000.
    EXPECT_EQ(s.code, c.fmt.tag == 0xFFFE ? c.fmt.extra[6] | c.fmt.extra[7] << 8 : c.fmt.tag) << c.name;
    EXPECT_EQ(s.channels, c.fmt.channels) << c.name;
    EXPECT_EQ(s.sampleRate, c.fmt.rate) << c.name;
    EXPECT_EQ(s.bitsPerSample, c.bitsPerSample) << c.name;
    EXPECT_EQ(s.bytes, 1000u) << c.name;
  }
}

TEST(WaveReader, LengthsFromTheSamplesOrTheFactCount) {
  {
    // PCM: bytes over block align times rate; the rate is the samples' own.
    const Fmt f = F(1, 2, 44100, 999, 4, 16);
    // 88200 bytes over a block of 4 and a rate of 44100 are half a second. The byte rate of 999 in
    // the header is wrong on purpose: used as the divisor, it would give about 88 seconds.
    const Result r = Parse(DescribeWave, Wave(f, Bytes(44100 * 4 / 2, 0)));
    ASSERT_EQ(r.rc, 0);
    EXPECT_DOUBLE_EQ(r.stream().duration, 0.5);
    EXPECT_EQ(r.stream().bitRate, 1411200u);
    EXPECT_DOUBLE_EQ(r.file.duration, 0.5);
  }
  {
    // Compressed: the fact sample count, else bytes over the byte rate.
    const Fmt f = F(0x55, 1, 44100, 8000, 1, 0);
    const Bytes fact = Chunk("fact", Le32(88200));
    // 88200 samples at 44100 per second are 2 seconds. Without the count, 16000 bytes at 8000 per
    // second are used below.
    EXPECT_DOUBLE_EQ(Parse(DescribeWave, Wave(f, Bytes(16000, 0), fact)).stream().duration, 2.0);
    const Result r = Parse(DescribeWave, Wave(f, Bytes(16000, 0)));
    EXPECT_DOUBLE_EQ(r.stream().duration, 2.0);
    EXPECT_EQ(r.stream().bitRate, 64000u);
  }
  {
    // A data chunk that claims more than the file, or nothing (a writer that
    // could not go back), runs to the end of the file.
    for (uint32_t declared : {0u, 0xFFFFFFFFu, 1000000u}) {
      // All three claims must come out as the 17640 bytes that follow, which are 4410 blocks or a
      // tenth of a second. The data chunk stands last, so the end of the file is the end of the
      // samples.
      const Bytes file = Riff(Cat({Chunk("fmt ", FmtBody(Fmt{})), Cat({Text("data"), Le32(declared)}), Bytes(4410 * 4, 0)}));
      const Result r = Parse(DescribeWave, file);
      ASSERT_EQ(r.rc, 0) << declared;
      EXPECT_EQ(r.stream().bytes, 4410u * 4) << declared;
      EXPECT_DOUBLE_EQ(r.stream().duration, 0.1) << declared;
    }
  }
  {
    // Chunks before the format chunk, an odd chunk padded, and the format
    // chunk after the data.
    const Bytes file = Riff(Cat({Chunk("LIST", Text("INFOISFT")), Chunk("junk", Bytes(3, 1)), Chunk("data", Bytes(400, 0)),
                                 Chunk("fmt ", FmtBody(Fmt{}))}));
    // The data is met before its format is known, so the reader has to keep the chunk's size and
    // go on looking. It also has to step over the padding of the 3-byte chunk to find the next
    // header.
    const Result r = Parse(DescribeWave, file);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.stream().bytes, 400u);
  }
}

TEST(WaveReader, SixtyFourBitVariants) {
  const Bytes samples(44100 * 2, 0);  // one second of 16-bit mono
  const Fmt mono = F(1, 1, 44100, 88200, 2, 16);
  // RF64 and BW64: the sizes of 0xFFFFFFFF are in "ds64".
  for (const char* form : {"RF64", "BW64"}) {
    const Bytes ds64 = Chunk("ds64", Cat({Le64(0), Le64(samples.size()), Le64(44100), Le32(0)}));
    // The LIST chunk after the samples tells the two rules apart. If 0xFFFFFFFF were taken as "to
    // the end of the file", as in a plain RIFF, the stream would have 18 bytes too many.
    const Bytes file = Cat({Text(form), Le32(0xFFFFFFFF), Text("WAVE"), ds64, Chunk("fmt ", FmtBody(mono)),
                            Text("data"), Le32(0xFFFFFFFF), samples, Chunk("LIST", Bytes(10, 0))});
    const Result r = Parse(DescribeWave, file);
    ASSERT_EQ(r.rc, 0) << form;
    EXPECT_EQ(r.file.containerCaps, std::string(form) == "RF64" ? "audio/x-rf64" : "audio/x-bw64");
    EXPECT_EQ(r.stream().bytes, samples.size()) << form;
    EXPECT_DOUBLE_EQ(r.stream().duration, 1.0) << form;
  }
  // Wave64: GUID names, sizes that count the 24-byte header, 8-byte alignment.
  const auto guid = [](const char* name) {
    Bytes g = Text(name);
    const Bytes tail = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return Cat({g, tail});
  };
  const auto chunk = [&](const char* name, const Bytes& body) {
    // The size counts the 16-byte name and the 8-byte size field but not the padding. A body of 5
    // is declared as 29 and takes 32 bytes, so the reader must round up before it steps on.
    Bytes b = Cat({guid(name), Le64(24 + body.size()), body});
    b.resize((b.size() + 7) & ~std::size_t{7}, 0);
    return b;
  };
  // The outer name is written out in full because its last 12 bytes differ from the tail that the
  // guid helper appends.
  const Bytes riff = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  const Bytes body = Cat({guid("wave"), chunk("fmt ", FmtBody(mono)), chunk("junk", Bytes(5, 0)), chunk("data", samples)});
  const Bytes w64 = Cat({riff, Le64(24 + body.size()), body});
  // Each reader refuses the other's files, so the two can be tried one after the other without
  // claiming the wrong format.
  EXPECT_EQ(Parse(DescribeWave, w64).rc, -1);
  EXPECT_EQ(Parse(DescribeWave64, Wave(mono, samples)).rc, -1);
  const Result r = Parse(DescribeWave64, w64);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.containerCaps, "audio/x-w64");
  EXPECT_EQ(r.file.formatName, "Wave64");
  EXPECT_EQ(r.stream().bytes, samples.size());
  EXPECT_DOUBLE_EQ(r.stream().duration, 1.0);
}

TEST(WaveReader, OtherFilesAndDamagedOnes) {
  const Bytes good = Wave(Fmt{}, Bytes(400, 0));
  // Not a wave file: no text, so the next reader is asked.
  for (const Bytes& other : {Bytes{}, Text("RIFF"), Cat({Text("RIFF"), Le32(100), Text("AVI "), Bytes(100, 0)}),
                             Cat({Text("RIFX"), Le32(4), Text("WAVE")})}) {
    const Result r = Parse(DescribeWave, other);
    EXPECT_EQ(r.rc, -1);
    EXPECT_TRUE(!r.report.error);
  }
  // Every cut of a good file: a row or the failure, never a read outside.
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("fixture.wav"), good);  // kept among the fuzz corpus's starting inputs
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    const Result r = Parse(DescribeWave, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    // A cut file is described once the 12-byte file header, the 8-byte chunk header and the 16
    // bytes of format are there, 36 in all. From that point the result is 0 even if the data chunk
    // is missing, and the stream may not claim more bytes than were left.
    EXPECT_EQ(r.rc, cut >= 12 + 8 + 16 ? 0 : -1) << cut;
    if (r.rc == 0) {
      EXPECT_LE(r.stream().bytes, cut) << cut;
    }
  }
  // A format chunk that claims megabytes is read in its first bytes only.
  const Bytes hugeFmt = Riff(Cat({Chunk("fmt ", FmtBody(Fmt{}), 50000000), Bytes(5000, 0)}));
  const Result r = Parse(DescribeWave, hugeFmt);
  EXPECT_EQ(r.rc, 0);
  EXPECT_LE(r.largest, analysis::kWaveFormatRead);
}

class WaveReaderTexts : public testutil::ReaderFileTest {};

TEST_F(WaveReaderTexts, AWaveFileWithoutAFormatChunkIsUnreadable) {
  // The result is -1 as for a foreign file, but here the report carries an error. That is what
  // separates a broken wave file from one that another reader should be asked about.
  const Result r = Parse(DescribeWave, Riff(Chunk("data", Bytes(100, 0))));
  EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(analysis::ErrorTextOf(r.report), "The file cannot be read.");
  EXPECT_TRUE(r.file.streams.empty());
}

TEST(WaveReader, ReadsChunkHeadersNotSamples) {
  // Many chunks before the samples, then 20 MB of samples and chunks after.
  Bytes chunks;
  // Each round appends an 18-byte chunk, and the same block is used behind the samples first and
  // in front of the format later.
  for (int i = 0; i < 200; ++i) chunks = Cat({chunks, Chunk("junk", Bytes(10, 0))});
  const Bytes file = Riff(Cat({Chunk("fmt ", FmtBody(Fmt{})), Chunk("data", Bytes(20000000, 0)), chunks}));
  const Result r = Parse(DescribeWave, file);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.stream().bytes, 20000000u);
  // The limits depend on the number of chunks looked at and not on the file's size. Reading the
  // 20000000 bytes of samples, or following each of the 200 later chunks, would break them.
  EXPECT_LE(r.reads, 1 + analysis::kWaveMaxChunks * 3);
  EXPECT_LE(r.requested, 40 + analysis::kWaveMaxChunks * (24 + analysis::kWaveFormatRead));
  // Chunks before the format chunk beyond the budget: the format is not reached.
  const Bytes late = Riff(Cat({chunks, Chunk("fmt ", FmtBody(Fmt{})), Chunk("data", Bytes(100, 0))}));
  // The format chunk is the 201st here, so this result holds only while kWaveMaxChunks does not
  // let the reader get that far. Raising the limit above 200 means more filler chunks are needed.
  const Result lr = Parse(DescribeWave, late);
  EXPECT_EQ(lr.rc, -1);
  EXPECT_LE(lr.reads, 1 + analysis::kWaveMaxChunks * 3);
}

TEST(WaveReader, FilesOfTheEncoderAgreeWithTheirHeaders) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
  // The bit rates are rate times channels times bits: 44100 * 2 * 16 = 1411200, and 44100 * 6 * 24
  // = 6350400 for six channels. Rows without a channel option keep the single channel of the sine
  // source.
  struct Case {
    const char* name;
    std::string args;
    const char* containerCaps;
    uint16_t code;
    uint16_t channels;
    uint32_t bitRate;
  } cases[] = {
      {"s16.wav", tone + "-ac 2 -c:a pcm_s16le", "audio/x-wav", 1, 2, 1411200},
      {"s24-6ch.wav", tone + "-ac 6 -c:a pcm_s24le", "audio/x-wav", 1, 6, 6350400},
      {"mulaw.wav", tone + "-c:a pcm_mulaw", "audio/x-wav", 7, 1, 352800},
      {"rf64.wav", tone + "-c:a pcm_s16le -rf64 always", "audio/x-rf64", 1, 1, 705600},
      {"w64.w64", tone + "-c:a pcm_s16le", "audio/x-w64", 1, 1, 705600},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    const Bytes bytes = testutil::ReadFile(path);
    // The file name picks the reader, since DescribeWave returns -1 for Wave64. A new Wave64 row
    // must therefore have a name ending in ".w64".
    const Result r = Parse(std::string(c.name).ends_with(".w64") ? DescribeWave64 : DescribeWave, bytes);
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_EQ(r.file.containerCaps, c.containerCaps) << c.name;
    EXPECT_DOUBLE_EQ(r.stream().duration, 2.0) << c.name;
    EXPECT_EQ(r.stream().code, c.code) << c.name;
    EXPECT_EQ(r.stream().channels, c.channels) << c.name;
    EXPECT_EQ(r.stream().bitRate, c.bitRate) << c.name;
  }
}

}  // namespace
