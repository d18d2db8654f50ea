// The MPEG transport stream reader, on streams built here packet by packet
// and on files ffmpeg makes.
#include "analysis/mpegts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/source.h"
#include "analysis/videoheaders.h"
#include "support/testutil.h"

namespace {

using analysis::CountingSource;
using analysis::MemorySource;
using analysis::ParsedFile;
using analysis::ReaderReport;
using Bytes = std::vector<uint8_t>;

// The SPS of a 320 x 240 H.264 stream at 25 frames per second (High
// profile, with VUI timing).
const Bytes kSps = {0x67, 0x64, 0x00, 0x0d, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
                    0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0x99, 0x60};

// Collects a transport stream in bytes. Pes and Section both end in Packet, which handles headers,
// counters and stuffing; the order of the calls is the order of the packets in the file.
struct Ts {
  // With 192, Packet puts four zero bytes before each 188-byte packet, as M2TS files have a time
  // stamp there.
  int packetSize = 188;
  Bytes bytes;
  // A continuity counter for each of the 8192 possible 13-bit PIDs. Only the low four bits are
  // written, and as 256 is a multiple of 16, wrapping the byte does not break the sequence.
  uint8_t cc[8192] = {};

  // One packet with as much of the payload as fits; what is left of the
  // packet is stuffed in the adaptation field. Returns the bytes taken.
  std::size_t Packet(uint16_t pid, bool unitStart, const Bytes& payload, int64_t pcr = -1) {
    Bytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | pid >> 8), static_cast<uint8_t>(pid), 0};
    bool hasAdaptation = pcr >= 0;
    Bytes adaptation;  // after its length byte
    if (pcr >= 0)
      adaptation = {0x10, static_cast<uint8_t>(pcr >> 25), static_cast<uint8_t>(pcr >> 17),
                    static_cast<uint8_t>(pcr >> 9), static_cast<uint8_t>(pcr >> 1),
                    static_cast<uint8_t>((pcr & 1) << 7 | 0x7E), 0};
    // Of 188 bytes, four are header. A PCR costs eight more, its seven bytes and the length byte,
    // which leaves 176 for the payload.
    std::size_t room = 184 - (hasAdaptation ? 1 + adaptation.size() : 0);
    const std::size_t take = std::min(payload.size(), room);
    // A short payload must end exactly at the packet's end, so the gap goes before it. 100 bytes
    // take a length byte, a flags byte and 82 bytes of 0xFF. With 183 bytes the length byte alone
    // fills the gap: the field then has length 0 and no flags byte, hence the inner test.
    if (take < room) {
      if (!hasAdaptation) {
        hasAdaptation = true;
        --room;  // the length byte
        if (room > take) {
          adaptation.push_back(0x00);  // no flags
          --room;
        }
      }
      adaptation.insert(adaptation.end(), room - take, 0xFF);
    }
    // 0x30 announces an adaptation field and a payload, 0x10 a payload alone. The counter moves on
    // with each packet of its PID.
    p[3] = static_cast<uint8_t>((hasAdaptation ? 0x30 : 0x10) | (cc[pid]++ & 0x0F));
    if (hasAdaptation) {
      p.push_back(static_cast<uint8_t>(adaptation.size()));
      p.insert(p.end(), adaptation.begin(), adaptation.end());
    }
    p.insert(p.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    EXPECT_EQ(p.size(), 188u);
    if (packetSize == 192) bytes.insert(bytes.end(), {0, 0, 0, 0});
    bytes.insert(bytes.end(), p.begin(), p.end());
    return take;
  }

  // A PES packet spread over as many packets as it takes.
  void Pes(uint16_t pid, uint8_t streamId, int64_t pts, const Bytes& es, int64_t pcr = -1) {
    // The packet length stays 0, meaning open-ended, so the next unit start on the PID ends it.
    // The 33-bit PTS is split into 3, 15 and 15 bits, each part followed by a marker bit: 90000
    // becomes 21 00 05 BF 21 in hex.
    Bytes pes = {0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5,
                 static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                 static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                 static_cast<uint8_t>((pts << 1) | 1)};
    pes.insert(pes.end(), es.begin(), es.end());
    for (std::size_t at = 0; at < pes.size();) {
      const Bytes rest(pes.begin() + static_cast<std::ptrdiff_t>(at), pes.end());
      // The unit start flag and the PCR go on the first packet alone. Packet takes at least one
      // byte as long as some are left, so the loop ends.
      at += Packet(pid, at == 0, rest, at == 0 ? pcr : -1);
    }
  }

  // The section comes without its CRC and with zeros where its length belongs. It must be at most
  // 179 bytes: with the pointer byte and the CRC that fills one packet, and whatever Packet does
  // not take is lost.
  void Section(uint16_t pid, const Bytes& section) {
    Bytes payload = {0};
    payload.insert(payload.end(), section.begin(), section.end());
    payload.insert(payload.end(), {0, 0, 0, 0});  // CRC_32 (not checked)
    // The leading pointer byte shifts the section by one, so its length is at 2 and 3. It counts
    // what follows the length field, CRC included: the 12 bytes given by Pat make 12 + 4 - 3 = 13.
    payload[2] = static_cast<uint8_t>((section.size() + 4 - 3) >> 8 | 0xB0);  // section_length
    payload[3] = static_cast<uint8_t>(section.size() + 4 - 3);
    Packet(pid, true, payload);
  }

  // One program, number 1, whose table is on pmtPid. The bits above the 13-bit PID are reserved
  // and set, so 0x1000 is written as F0 00.
  void Pat(uint16_t pmtPid) { Section(0, {0x00, 0, 0, 0, 1, 0xC1, 0, 0, 0, 1, static_cast<uint8_t>(0xE0 | pmtPid >> 8), static_cast<uint8_t>(pmtPid)}); }

  struct Entry {
    uint8_t type;
    uint16_t pid;
    Bytes descriptors;
  };
  // The program's own descriptors come first, then the streams in the order given, each with a
  // 12-bit length before its descriptors.
  void Pmt(uint16_t pmtPid, uint16_t pcrPid, const std::vector<Entry>& entries, const Bytes& programInfo = {}) {
    Bytes s = {0x02, 0, 0, 0, 1, 0xC1, 0, 0, static_cast<uint8_t>(0xE0 | pcrPid >> 8), static_cast<uint8_t>(pcrPid),
               static_cast<uint8_t>(0xF0 | programInfo.size() >> 8), static_cast<uint8_t>(programInfo.size())};
    s.insert(s.end(), programInfo.begin(), programInfo.end());
    for (const Entry& e : entries) {
      s.insert(s.end(), {e.type, static_cast<uint8_t>(0xE0 | e.pid >> 8), static_cast<uint8_t>(e.pid),
                         static_cast<uint8_t>(0xF0 | e.descriptors.size() >> 8),
                         static_cast<uint8_t>(e.descriptors.size())});
      s.insert(s.end(), e.descriptors.begin(), e.descriptors.end());
    }
    Section(pmtPid, s);
  }
};

// The 13-bit length includes the seven header bytes and is spread over three of them: 300 puts 0,
// 0x25 and 4 << 5 there. The header says AAC LC, 44.1 kHz, two channels; length must be at least
// 7.
Bytes AdtsFrame(uint32_t length) {
  Bytes f = {0xFF, 0xF1, 0x50, static_cast<uint8_t>(0x80 | length >> 11), static_cast<uint8_t>(length >> 3),
             static_cast<uint8_t>((length & 7) << 5 | 0x1F), 0xFC};
  f.resize(length, 0x21);
  return f;
}

// An access unit delimiter, the SPS if asked for, and an IDR slice. The filler 0x44 cannot form a
// start code, so no further NAL unit appears inside the slice.
Bytes VideoFrame(bool withSps) {
  Bytes es = {0, 0, 0, 1, 0x09, 0xF0};
  if (withSps) {
    es.insert(es.end(), {0, 0, 0, 1});
    es.insert(es.end(), kSps.begin(), kSps.end());
  }
  es.insert(es.end(), {0, 0, 1, 0x65});
  es.resize(es.size() + 700, 0x44);
  return es;
}

// Two seconds of H.264 at 25 frames per second and AAC at 44.1 kHz (one
// ADTS frame per PES packet), time stamps from one second on; nulls (PID
// 0x1FFF) of fillerPackets between the halves.
Ts H264Aac(int packetSize = 188, std::size_t fillerPackets = 0) {
  Ts ts;
  ts.packetSize = packetSize;
  ts.Pat(0x1000);
  ts.Pmt(0x1000, 0x100, {{0x1B, 0x100, {}}, {0x0F, 0x101, {0x0A, 0x04, 'e', 'n', 'g', 0}}});
  int audio = 0;
  for (int i = 0; i < 50; ++i) {
    const int64_t pts = 90000 + i * 3600;
    // A picture lasts 3600 ticks of the 90 kHz clock. The PCR runs 0.1 s ahead of the time stamp,
    // as data has to arrive before it is shown.
    ts.Pes(0x100, 0xE0, pts, VideoFrame(i % 25 == 0), pts - 9000);
    // Adds the audio frames that start by the end of this picture: for i = 0 those at 0 and 2089
    // ticks, but not the one at 4179. The product outgrows 32 bits, hence int64_t. Without the
    // limit of 86 the last picture would bring in one more frame, at tick 179722.
    while (int64_t{audio} * 1024 * 90000 / 44100 <= i * 3600 + 3600 && audio < 86) {
      ts.Pes(0x101, 0xC0, 90000 + int64_t{audio} * 1024 * 90000 / 44100, AdtsFrame(300));
      ++audio;
    }
    if (i == 25)
      for (std::size_t f = 0; f < fillerPackets; ++f) ts.Packet(0x1FFF, false, Bytes(184, 0xFF));
  }
  return ts;
}

struct Result {
  int rc = -1;
  ParsedFile file;
  ReaderReport report;
  std::size_t requested = 0;
};

Result Parse(const Bytes& bytes) {
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  Result r;
  r.rc = analysis::DescribeMpegTs(counting, r.file, r.report);
  // Taken after the reader has run, as the count grows with its reads.
  r.requested = counting.requested();
  return r;
}

TEST(MpegTs, ReadsTablesStreamFormatsAndTimeStamps) {
  for (int packetSize : {188, 192}) {
    const Result r = Parse(H264Aac(packetSize).bytes);
    ASSERT_EQ(r.rc, 0) << packetSize;
    EXPECT_EQ(r.file.containerCaps,
              "video/mpegts, systemstream=(boolean)true, packetsize=(int)" + std::to_string(packetSize));
    ASSERT_EQ(r.file.streams.size(), 2u);
    const analysis::ParsedStream& v = r.file.streams[0];
    EXPECT_EQ(v.caps,
              "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, width=(int)320, "
              "height=(int)240, framerate=(fraction)25/1, parsed=(boolean)true");
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(v.fpsNum, 25u);
    EXPECT_EQ(v.fpsDen, 1u);
    // From the first time stamp to the last is 49 pictures, or 1.96 s; the last picture's own 0.04
    // s has to be added.
    EXPECT_NEAR(v.duration, 2.0, 1e-6);
    const analysis::ParsedStream& a = r.file.streams[1];
    EXPECT_EQ(a.caps,
              "audio/mpeg, framed=(boolean)true, mpegversion=(int)4, base-profile=(string)lc, profile=(string)lc, "
              "rate=(int)44100, channels=(int)2, stream-format=(string)adts");
    EXPECT_EQ(a.code, 0x00FFu);
    EXPECT_EQ(a.sampleRate, 44100u);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.bitRate, 300u * 8 * 44100 / 1024);  // the frames held
    EXPECT_NEAR(a.duration, 86 * 1024 / 44100.0, 1e-4);
    // The audio ends a little earlier, at 1.997 s, so the file takes the length of its longest
    // stream.
    EXPECT_NEAR(r.file.duration, 2.0, 1e-4);
  }
}

TEST(MpegTs, ReadsTheFirstAndLastBlocksOnly) {
  // 40 MB of nulls in the middle: the duration still comes from the time
  // stamps at both ends.
  const Ts ts = H264Aac(188, 40 * 1000 * 1000 / 188);
  const Result r = Parse(ts.bytes);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.file.duration, 2.0, 1e-4);
  // The file is over 40 MB, so reading it through would fail here; the 8192 bytes are leeway
  // beyond the head and tail blocks.
  EXPECT_LT(r.requested, analysis::kTsHeadBytes + analysis::kTsTailBytes + 8192);
}

TEST(MpegTs, StreamTypesAndDescriptorsNameTheCodec) {
  const Bytes mpeg2 = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12,
                       0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8};
  Bytes mp2;
  for (int i = 0; i < 3; ++i) {
    const Bytes h = {0xFF, 0xFD, 0xA4, 0x04};  // MPEG-1 Layer II, 192 kbit/s, 48 kHz, stereo
    mp2.insert(mp2.end(), h.begin(), h.end());
    // 144 * 192000 / 48000 = 576 bytes a frame, so that the next header stands where this one
    // says.
    mp2.resize(mp2.size() + 576 - 4, 0);
  }
  Bytes ac3;
  for (int i = 0; i < 3; ++i) {
    const Bytes h = {0x0B, 0x77, 0, 0, 0x10, 0x40, 0xE1};  // 48 kHz, 128 kbit/s, 3/2 + LFE
    ac3.insert(ac3.end(), h.begin(), h.end());
    // An AC-3 frame has 1536 samples, 32 ms at 48 kHz, which at 128 kbit/s is 512 bytes.
    ac3.resize(ac3.size() + 512 - 7, 0);
  }
  struct Case {
    // Type 0x06 is private data and names no codec: descriptor 0x6A makes it AC-3 and 0x59
    // subtitles. Type 0x81 stands for AC-3 by itself.
    uint8_t type;
    Bytes descriptors;
    Bytes es;
    const char* caps;  // empty: no stream
    uint32_t code;
  } cases[] = {
      {0x02, {}, mpeg2,
       "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, parsed=(boolean)true, width=(int)720, "
       "height=(int)576, framerate=(fraction)25/1",
       0x3247504D},
      {0x03, {}, mp2,
       "audio/mpeg, mpegversion=(int)1, mpegaudioversion=(int)1, layer=(int)2, rate=(int)48000, channels=(int)2, "
       "parsed=(boolean)true",
       0},
      {0x06, {0x6A, 0x01, 0x00}, ac3,
       "audio/x-ac3, framed=(boolean)true, rate=(int)48000, channels=(int)6, alignment=(string)frame", 0x2000},
      {0x81, {}, ac3, "audio/x-ac3, framed=(boolean)true, rate=(int)48000, channels=(int)6, alignment=(string)frame",
       0x2000},
      {0x06, {0x59, 0x00}, {1, 2, 3}, "", 0},  // subtitles: not a stream of ours
      {0x24, {}, {0, 0, 1, 0x40}, "video/x-h265, stream-format=(string)byte-stream, alignment=(string)au", 0},
  };
  for (const Case& c : cases) {
    Ts ts;
    ts.Pat(0x20);
    ts.Pmt(0x20, 0x31, {{c.type, 0x31, c.descriptors}});
    // Audio cases also use the video stream id 0xE0, so the expected caps can only come from the
    // program map and the data. The second PES packet, 3600 ticks later, gives the stream a time
    // span.
    ts.Pes(0x31, 0xE0, 9000, c.es, 0);
    ts.Pes(0x31, 0xE0, 9000 + 3600, c.es, 3600);
    const Result r = Parse(ts.bytes);
    if (*c.caps == 0) {
      EXPECT_EQ(r.rc, -1);
      continue;
    }
    ASSERT_EQ(r.rc, 0) << c.caps;
    ASSERT_EQ(r.file.streams.size(), 1u);
    EXPECT_EQ(r.file.streams[0].caps, c.caps);
    EXPECT_EQ(r.file.streams[0].code, c.code);
  }
}

TEST(MpegTs, TruncationsLostSyncAndOtherFilesGiveARowOrNothing) {
  const Bytes good = H264Aac().bytes;
  // Cut in the PAT, the PMT, the first PES, inside a packet, near the end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{187}, std::size_t{188}, std::size_t{300},
                          std::size_t{376}, std::size_t{377}, std::size_t{600}, std::size_t{5000},
                          good.size() / 2 + 77, good.size() - 100}) {
    const Result r = Parse(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(!r.report.error);
    // The PAT fills bytes 0 to 187 and the PMT 188 to 375, so a shorter file has no complete
    // stream list. Longer cuts may give either result.
    if (cut < 376) {
      EXPECT_EQ(r.rc, -1) << cut;  // no PMT yet
    }
    if (r.rc == 0) {
      EXPECT_GE(r.file.duration, 0) << cut;
    }
  }
  // Junk between packets: the walk finds the sync byte again.
  Bytes damaged(good.begin(), good.begin() + 188 * 12);
  // The junk contains a false sync byte, so finding 0x47 is not enough: the walk must land on the
  // real packet after it.
  damaged.insert(damaged.end(), {1, 2, 3, 0x47, 5});
  damaged.insert(damaged.end(), good.begin() + 188 * 12, good.end());
  Result r = Parse(damaged);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.file.streams.size(), 2u);
  // The tables and the first picture take seven packets and lie before the junk, so the SPS is
  // undamaged.
  EXPECT_EQ(r.file.streams[0].width, 320);
  // Packets without a PAT are no file of ours; neither is a file that only
  // begins with the sync byte.
  Ts nulls;
  for (int i = 0; i < 20; ++i) nulls.Packet(0x1FFF, false, Bytes(184, 0xFF));
  EXPECT_EQ(Parse(nulls.bytes).rc, -1);
  Bytes g(4000, 0);
  g[0] = 0x47;
  EXPECT_EQ(Parse(g).rc, -1);
}

TEST(MpegTs, SpsWithHostileScalingListsIsReadWithoutOverflow) {
  // High profile, a scaling matrix whose first delta is the largest se(v):
  // found by fuzzing (an int overflow in the list's running value).
  std::vector<bool> bits;
  // Appends the low n bits of v, highest first, as the fields of an SPS are not aligned to bytes.
  const auto put = [&bits](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  };
  put(0x67, 8);
  put(100, 8);
  put(0, 8);
  put(31, 8);
  put(1, 1);      // seq_parameter_set_id 0
  put(0b010, 3);  // chroma_format_idc 1
  put(1, 1);
  put(1, 1);      // bit depths
  put(0, 1);
  put(1, 1);      // seq_scaling_matrix_present_flag
  put(1, 1);      // the first list present
  // In Exp-Golomb code 31 zeros and a one announce 31 value bits, and the code number is 2^31 - 1
  // plus that value.
  put(0, 31);
  put(1, 1);
  put(0x7FFFFFFF, 31);  // delta_scale: ue 2^32 - 2, se -(2^31 - 1)
  // 011 is code number 2, a delta of -1, so the list keeps running on from the extreme value.
  for (int i = 0; i < 64; ++i) put(0b011, 3);
  Bytes nal((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) nal[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  const analysis::VideoHeader v = analysis::ParseH264Sps(analysis::ByteView(nal.data(), nal.size()));
  // Such an SPS has no right size to compare with; the parser must return, and without a negative
  // one.
  EXPECT_GE(v.width, 0);
  EXPECT_GE(v.height, 0);
}

TEST(MpegTs, FilesMadeByFfmpeg) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const std::string av =
      "-f lavfi -i testsrc2=size=352x288:rate=30000/1001:duration=3 -f lavfi -i sine=sample_rate=48000:duration=3 ";
  struct Case {
    const char* name;
    std::string args;
    int packetSize;
    const char* video;
    const char* audio;
    uint32_t fpsNum, fpsDen;
  } cases[] = {
      {"ts_h264_aac.ts", av + "-c:v libx264 -c:a aac -b:a 64k", 188, "video/x-h264", "audio/mpeg", 30000, 1001},
      {"ts_mpeg2_mp2.ts", av + "-c:v mpeg2video -c:a mp2 -b:a 128k", 188, "video/mpeg, mpegversion=(int)2",
       "audio/mpeg, mpegversion=(int)1", 30000, 1001},
      {"ts_h264_ac3.m2ts", av + "-c:v libx264 -c:a ac3 -b:a 128k -mpegts_m2ts_mode 1", 192, "video/x-h264",
       "audio/x-ac3", 30000, 1001},
  };
  for (const Case& c : cases) {
    const std::string path = testutil::CachedMedia(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    const Result r = Parse(testutil::ReadFile(path));
    ASSERT_EQ(r.rc, 0) << c.name;
    // The third case switches ffmpeg to M2TS output, so 192 must be found from the data.
    EXPECT_NE(r.file.containerCaps.find("packetsize=(int)" + std::to_string(c.packetSize)), std::string::npos);
    ASSERT_EQ(r.file.streams.size(), 2u) << c.name;
    // rfind from position 0 tests for a prefix, because the rest of the caps depends on what the
    // encoder chose.
    EXPECT_EQ(r.file.streams[0].caps.rfind(c.video, 0), 0u) << r.file.streams[0].caps;
    EXPECT_EQ(r.file.streams[0].width, 352) << c.name;
    EXPECT_EQ(r.file.streams[0].height, 288) << c.name;
    EXPECT_EQ(r.file.streams[0].fpsNum, c.fpsNum) << c.name;
    EXPECT_EQ(r.file.streams[0].fpsDen, c.fpsDen) << c.name;
    EXPECT_EQ(r.file.streams[1].caps.rfind(c.audio, 0), 0u) << r.file.streams[1].caps;
    EXPECT_EQ(r.file.streams[1].sampleRate, 48000u) << c.name;
    // Frames of the two codecs do not end exactly at 3 s, hence the wide margin.
    EXPECT_NEAR(r.file.duration, 3.0, 0.1) << c.name;
  }
}

}  // namespace
