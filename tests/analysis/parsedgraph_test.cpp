// The framework's answers built from a parse and hand-written registry
// answers, without GStreamer.
#include "analysis/parsedgraph.h"

#include <gtest/gtest.h>

#include "platform/mediaclient.h"

using analysis::ParsedFile;
using analysis::ParsedGraph;
using analysis::ParsedStream;
using analysis::ParsedStreams;
using analysis::RegistryAnswers;
using platform::media::FilterRole;
using platform::media::MajorType;
using platform::media::StreamCapsAnswer;
using platform::media::StreamFormat;

namespace {

// The H.264 stream most cases start from. Its rate of 30000/1001 does not divide evenly, so
// rounding shows in the frame time, and its code is lower-case avc1, which differs from the AVC1 a
// registry answer can give.
ParsedStream Video() {
  ParsedStream s;
  s.major = MajorType::Video;
  s.caps = "video/x-h264, stream-format=(string)avc, alignment=(string)au";
  s.code = 0x31637661;  // avc1
  s.width = 640;
  s.height = 360;
  s.fpsNum = 30000;
  s.fpsDen = 1001;
  s.bitRate = 800000;
  return s;
}

// The layout is fixed at 48000 Hz, stereo and 16 bits, so a case that expects another depth has to
// get it from the registry's answer. A bitRate of 0 stands for a file that states no rate.
ParsedStream Audio(const char* caps, uint32_t code, uint32_t bitRate) {
  ParsedStream s;
  s.major = MajorType::Audio;
  s.caps = caps;
  s.code = code;
  s.channels = 2;
  s.sampleRate = 48000;
  s.bitsPerSample = 16;
  s.bitRate = bitRate;
  return s;
}

// An empty decoder means that none was found, and missing then names the plug-in for the error
// text. A raw stream has an empty decoder too, so the caller sets raw to tell the two apart.
StreamCapsAnswer Decodes(MajorType major, uint32_t code, const char* decoder, const char* missing = "") {
  StreamCapsAnswer a;
  a.parsed = true;
  a.major = major;
  a.code = code;
  a.decoder = decoder;
  a.missing = missing;
  return a;
}

// Answers belong to streams by position, so this list must have the order of the list given to
// File().
RegistryAnswers Registry(std::vector<StreamCapsAnswer> streams) {
  RegistryAnswers r;
  r.splitter = {"qtdemux", "QuickTime demuxer", false};
  r.streams = std::move(streams);
  return r;
}

ParsedFile File(std::vector<ParsedStream> streams) {
  ParsedFile f;
  f.containerCaps = "video/quicktime";
  f.duration = 10.5;
  f.streams = std::move(streams);
  return f;
}

// A pin's peerFilter is an index into the same filters list, so these numbers depend on the
// newest-first order: with two streams the splitter is at 3 and the source at 4.
TEST(ParsedGraph, FiltersNewestFirstWithTheirPins) {
  const ParsedFile file = File({Video(), Audio("audio/x-raw, format=(string)S16LE", 1, 0)});
  // Marked raw, the sound needs no decoder: the status stays S_OK and no decoder filter is added
  // for it.
  StreamCapsAnswer pcm = Decodes(MajorType::Audio, 1, "");
  pcm.raw = true;
  const auto answer = ParsedGraph(file, Registry({Decodes(MajorType::Video, 0x31435641, "libav H.264 decoder"), pcm}));
  ASSERT_EQ(answer.status.code, platform::S_OK);
  const auto& f = answer.graph.filters;
  ASSERT_EQ(f.size(), 5u);  // audio renderer; video renderer, decoder; splitter; source
  EXPECT_EQ(f[0].name, "Fake Sink");
  EXPECT_EQ(f[0].role, FilterRole::Renderer);
  EXPECT_EQ(f[2].name, "libav H.264 decoder");
  EXPECT_EQ(f[2].role, FilterRole::Decoder);
  EXPECT_EQ(f[3].name, "QuickTime demuxer");
  // Two streams make three pins; the streams' own pins start at index 1, in file order.
  ASSERT_EQ(f[3].pins.size(), 3u);
  EXPECT_EQ(f[3].pins[1].peerFilter, 2);  // the video to its decoder
  // The registry's code, AVC1 in capitals, wins over the file's avc1.
  EXPECT_EQ(f[3].pins[1].subtypeCode, 0x31435641u);
  EXPECT_EQ(f[3].pins[2].peerFilter, 0);  // raw audio straight to its renderer
  EXPECT_EQ(f[3].pins[2].subtypeCode, 1u);
  EXPECT_EQ(f[2].pins[1].peerFilter, 1);
  EXPECT_EQ(f[2].pins[1].subtypeCode, 0u);  // decoded: the decoder's own choice
  EXPECT_EQ(f[4].name, "File Source");
  EXPECT_EQ(f[4].pins[0].peerFilter, 3);
}

// A registry code of 0 means that the caps gave none; the connection then falls back to the code
// in the file. With one stream the splitter is at index 2.
TEST(ParsedGraph, ConnectionsCarryTheFilesCodeWhereTheCapsHaveNone) {
  ParsedStream rpza = Video();
  rpza.caps = "video/x-apple-video";
  rpza.code = 0x617A7072;  // "rpza"
  const auto answer = ParsedGraph(File({rpza}), Registry({Decodes(MajorType::Video, 0, "libav QuickTime video (RPZA) decoder")}));
  ASSERT_EQ(answer.graph.filters.size(), 4u);
  EXPECT_EQ(answer.graph.filters[2].pins[1].subtypeCode, 0x617A7072u);
}

// One decodable stream is enough for a graph with a success status; with none the whole answer
// fails.
TEST(ParsedGraph, MissingDecodersMakeAPartialRenderOrFail) {
  const ParsedFile file = File({Video(), Audio("audio/x-alac", 0, 0)});
  const StreamCapsAnswer alac = Decodes(MajorType::Audio, 0, "", "ALAC decoder");
  const auto partial = ParsedGraph(file, Registry({Decodes(MajorType::Video, 1, "H.264 decoder"), alac}));
  EXPECT_EQ(partial.status.code, platform::VFW_S_PARTIAL_RENDER);
  EXPECT_EQ(partial.status.text, platform::media::StatusText(platform::VFW_S_PARTIAL_RENDER));
  ASSERT_EQ(partial.graph.filters.size(), 4u);
  // The splitter keeps a pin for the sound it cannot pass on, so the pin exists but is
  // unconnected.
  EXPECT_FALSE(partial.graph.filters[2].pins[2].connected());

  const auto none = ParsedGraph(file, Registry({Decodes(MajorType::Video, 1, "", "H.264 (Main Profile) decoder"), alac}));
  EXPECT_TRUE(platform::FAILED(none.status.code));
  // The missing plug-ins are named in stream order, joined by commas.
  EXPECT_EQ(none.status.text, "Your GStreamer installation is missing a plug-in: H.264 (Main Profile) decoder, ALAC decoder.");
  EXPECT_TRUE(none.graph.filters.empty());
  // The detector fails with the graph.
  EXPECT_EQ(ParsedStreams(file, Registry({Decodes(MajorType::Video, 1, ""), alac}), 1000).status.code, none.status.code);

  // A failed registry query has no stream answers to match with the file's two streams; its status
  // is handed on unchanged.
  RegistryAnswers unavailable;
  unavailable.status = {platform::MF_E_HOST_UNAVAILABLE, "helper"};
  EXPECT_EQ(ParsedGraph(file, unavailable).status.code, platform::MF_E_HOST_UNAVAILABLE);
}

TEST(ParsedStreams, FactsOfEachStream) {
  const ParsedFile file = File({Video(), Audio("audio/x-raw, format=(string)S24LE", 1, 0),
                                Audio("audio/x-alac", 0x6C61, 700000)});
  StreamCapsAnswer pcm = Decodes(MajorType::Audio, 1, "");
  pcm.raw = true;
  pcm.depth = 24;
  const auto d = ParsedStreams(file, Registry({Decodes(MajorType::Video, 1, "v"), pcm, Decodes(MajorType::Audio, 0, "a")}), 1 << 20);
  ASSERT_EQ(d.status.code, platform::S_OK);
  ASSERT_EQ(d.streams.size(), 3u);
  EXPECT_EQ(d.streams[0].format, StreamFormat::VideoInfo);
  // 10,000,000 units of 100 ns * 1001 / 30000 = 333666.67, cut to a whole number.
  EXPECT_EQ(d.streams[0].frameTime, 333666);
  EXPECT_DOUBLE_EQ(d.streams[0].length, 10.5);
  // The depth of 24 from the caps gives 3 bytes a sample, 288000 bytes a second; the stream's own
  // 16 bits would give 192000.
  EXPECT_EQ(d.streams[1].byteRate, 48000u * 2 * 3);  // from the caps' sample layout
  EXPECT_EQ(d.streams[2].formatTag, 0x6C61);         // the file's own where the caps carry none
  EXPECT_EQ(d.streams[2].byteRate, 700000u / 8);
}

// The last argument is the file's size in bytes: 80000 bytes over 8 seconds make 10000 bytes a
// second for the only stream.
TEST(ParsedStreams, OnlyStreamWithoutARateTakesTheFilesRate) {
  ParsedFile file = File({Audio("audio/mpeg, mpegversion=(int)4", 0xFF, 0)});
  file.duration = 8;
  const auto d = ParsedStreams(file, Registry({Decodes(MajorType::Audio, 0xFF, "aac")}), 80000);
  ASSERT_EQ(d.streams.size(), 1u);
  EXPECT_EQ(d.streams[0].byteRate, 10000u);
  // A stream without a rate is no media stream; a video without a frame rate has the bit rate.
  ParsedStream silent = Audio("audio/x-ac3", 0x2000, 0);
  silent.sampleRate = 0;
  ParsedStream still = Video();
  still.fpsNum = 0;
  const auto e = ParsedStreams(File({still, silent}),
                               Registry({Decodes(MajorType::Video, 1, "v"), Decodes(MajorType::Audio, 0x2000, "a")}), 1);
  // The sound with a sample rate of 0 is dropped, while the video without a frame rate stays and
  // is described in the other format.
  ASSERT_EQ(e.streams.size(), 1u);
  EXPECT_EQ(e.streams[0].format, StreamFormat::VideoInfo2);
  EXPECT_EQ(e.streams[0].bitRate, 800000u);
}

}  // namespace
