// The rules of the playback support test and of the detector probe over
// hand-written graphs and streams: no media framework involved.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/framework.h"
#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/media/decoders.h"
#include "platform/media/mediaclient.h"
#include "platform/system/textfield.h"

using namespace analysis;
using namespace texts;
using platform::media::FilterRole;
using platform::media::MajorType;
using platform::media::PinDirection;
using platform::media::RenderAnswer;
using platform::media::StreamFacts;
using platform::media::StatusCode;
using platform::media::StreamFormat;

namespace {

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(platform::GetText(field));
}

uint32_t Code(const char* c) { return platform::MakeFourcc(c[0], c[1], c[2], c[3]); }

// A graph written by hand, newest filter first: Add gives a filter with its
// input pins, Link adds an output pin to one filter and connects it to the
// next free input pin of another.
class Graph {
 public:
  explicit Graph(StatusCode status = StatusCode::Ok) {
    answer_.status = {status, platform::media::StatusText(status)};
  }

  int Add(std::string name, int inputs = 1, FilterRole role = FilterRole::Other) {
    platform::media::Filter f{std::move(name), {}, role};
    f.pins.resize(static_cast<std::size_t>(inputs));
    answer_.graph.filters.push_back(std::move(f));
    return static_cast<int>(answer_.graph.filters.size()) - 1;
  }

  // An output pin of from; connected to to (none when to is -1).
  Graph& Link(int from, int to, MajorType major = MajorType::None, uint32_t code = 0) {
    auto& filters = answer_.graph.filters;
    auto& out = filters[static_cast<std::size_t>(from)].pins;
    out.push_back({PinDirection::Output, -1, -1, major, code});
    if (to < 0 || static_cast<std::size_t>(to) >= filters.size()) {
      out.back().peerFilter = to < 0 ? -1 : to;  // a peer outside the graph stays named
      out.back().peerPin = to < 0 ? -1 : 0;
      return *this;
    }
    auto& in = filters[static_cast<std::size_t>(to)].pins;
    for (std::size_t k = 0; k < in.size(); ++k) {
      if (in[k].direction == PinDirection::Input && !in[k].connected()) {
        in[k] = {PinDirection::Input, from, static_cast<int32_t>(out.size() - 1), major, code};
        out.back().peerFilter = to;
        out.back().peerPin = static_cast<int32_t>(k);
        break;
      }
    }
    return *this;
  }

  const RenderAnswer& answer() const { return answer_; }

 private:
  RenderAnswer answer_;
};

struct Stream {
  MajorType major;
  uint32_t code;
  const char* decoder;  // null: the stream has no decoder (partial render)
};

// The graph a file with these streams renders to, as DirectShow lists it:
// for each stream from the last to the first its renderer and its decoder,
// then the splitter, then the source. With roles false the filters do not
// say what they are.
Graph Rendered(const char* splitter, const std::vector<Stream>& streams, bool asfReader = false,
               StatusCode status = StatusCode::Ok, bool roles = true) {
  const auto role = [&](FilterRole r) { return roles ? r : FilterRole::Other; };
  Graph g(status);
  std::vector<int> decoders(streams.size(), -1);
  for (std::size_t i = streams.size(); i-- > 0;) {
    if (!streams[i].decoder) continue;
    const int renderer = g.Add("Default Renderer", 1, role(FilterRole::Renderer));
    decoders[i] = g.Add(streams[i].decoder, 1, role(FilterRole::Decoder));
    g.Link(decoders[i], renderer, streams[i].major);
  }
  const int split = g.Add(splitter, asfReader ? 0 : 1, role(FilterRole::Splitter));
  for (std::size_t i = 0; i < streams.size(); ++i) g.Link(split, decoders[i], streams[i].major, streams[i].code);
  if (!asfReader) g.Link(g.Add("File Source (Async.)", 0, role(FilterRole::Source)), split);
  return g;
}

class FrameworkRules : public ::testing::Test {
 protected:
  void SetUp() override {
    mi_ = NewMediaInfo();
    LastErrorText[0] = 0;
  }
  void TearDown() override { LastErrorText[0] = 0; }
  int Test(const Graph& g, int mode, uint8_t kind = Undetected) {
    mi_->containerKind = kind;
    return TestPlayback(g.answer(), mode, *mi_);
  }
  MediaInfo& mi() { return *mi_; }

  std::unique_ptr<MediaInfo> mi_;
};

const Stream kVideo{MajorType::Video, Code("XVID"), "XYZ Video Decoder"};
const Stream kAudio{MajorType::Audio, 0x0055, "MPEG Layer-3 Decoder"};

}  // namespace

// The positions: the second-to-last filter when its pin count is one input
// plus one output per stream (two, or one when the graph has at most four
// filters), else the third-to-last; for ASF the last.
TEST_F(FrameworkRules, ExaminedFilterFollowsThePositionsAndThePinCount) {
  struct Case {
    const char* what;
    Graph graph;
    uint8_t kind;
    const char* label;
    uint32_t audioOnly;
    uint16_t video, audio;  // support states
    const char* fourcc;
  };
  // A splitter whose pin count fits neither candidate: the filter before it
  // is examined, here an intermediate filter with one connected output.
  Graph twoSplitters;
  {
    const int renderer = twoSplitters.Add("Default Renderer");
    const int decoder = twoSplitters.Add("XYZ Video Decoder");
    twoSplitters.Link(decoder, renderer, MajorType::Video);
    const int audioRenderer = twoSplitters.Add("Audio Renderer");
    const int audioDecoder = twoSplitters.Add("Audio Decoder");
    twoSplitters.Link(audioDecoder, audioRenderer, MajorType::Audio);
    const int inner = twoSplitters.Add("Inner Splitter");
    twoSplitters.Link(inner, decoder, MajorType::Video, Code("XVID"));
    twoSplitters.Link(inner, audioDecoder, MajorType::Audio, 0x0055);
    twoSplitters.Link(inner, -1, MajorType::Text);
    const int outer = twoSplitters.Add("Outer Reader");
    twoSplitters.Link(outer, inner);
    twoSplitters.Link(twoSplitters.Add("Source", 0), outer);
  }
  Case cases[] = {
      {"video and audio", Rendered("AVI Splitter", {kVideo, kAudio}), Undetected, "AVI", 0, kDecodable, kDecodable,
       "XVID"},
      {"one stream, four filters", Rendered("MPEG-I Stream Splitter", {kAudio}), Undetected, "MPEG", 1,
       kNotDecodable, kDecodable, ""},
      {"ASF: the reader is the source", Rendered("WM ASF Reader", {kVideo, kAudio}, true), Asf, "", 0, kDecodable,
       kDecodable, "XVID"},
      {"pin count fits the third-to-last", twoSplitters, Undetected, "Inner", 0, kDecodable, kDecodable, "XVID"},
      // Three streams fit neither candidate; the third-to-last is the first
      // stream's decoder, so the splitter is examined.
      {"three streams", Rendered("AVI Splitter", {kVideo, kAudio, kAudio}), Undetected, "AVI", 0, kDecodable,
       kDecodable, "XVID"},
      // The same graph without roles: the decoder is examined (its output
      // reaches the video renderer).
      {"three streams, no roles", Rendered("AVI Splitter", {kVideo, kAudio, kAudio}, false, StatusCode::Ok, false),
       Undetected, "XYZ", 0, kDecodable, kNotDecodable, ""},
      // A partial render of two streams has four filters: one input and two
      // outputs fit neither candidate either.
      {"partial render", Rendered("AVI Splitter", {{MajorType::Video, 1, nullptr}, kAudio}, false,
                                  StatusCode::PartialRender),
       Undetected, "AVI", 1, kNotDecodable, kDecodable, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_EQ(Test(c.graph, 1, c.kind), 0) << LastErrorText;
    EXPECT_EQ(Text(mi().containerLabel), c.label);
    EXPECT_EQ(Text(mi().videoFourcc), c.fourcc);
    EXPECT_EQ(mi().audioOnly, c.audioOnly);
    EXPECT_EQ(mi().videoSupported, c.video);
    EXPECT_EQ(mi().audio[0].supported, c.audio);
  }
}

// Fill mode: a code-carrying video subtype gives the code and leaves the
// name; another subtype gives the decoder's name cut at its last space; a
// one-word name stays whole.
TEST_F(FrameworkRules, FillModeNamesAndCodes) {
  ASSERT_EQ(Test(Rendered("AVI Splitter", {kVideo, kAudio}), 1), 0);
  EXPECT_EQ(Text(mi().videoFourcc), "XVID");
  EXPECT_EQ(Text(mi().videoCodecName), "");
  EXPECT_EQ(mi().audioStreamCount, 1);
  EXPECT_EQ(Text(mi().audio[0].codecName), "MPEG Layer-3");

  SetUp();
  const Stream uncoded{MajorType::Video, 0, "XYZ Video Decoder"};
  ASSERT_EQ(Test(Rendered("AVI Splitter", {uncoded, {MajorType::Audio, 1, "Decoder"}}), 1), 0);
  EXPECT_EQ(Text(mi().videoFourcc), "");
  EXPECT_EQ(Text(mi().videoCodecName), "XYZ Video");
  EXPECT_EQ(Text(mi().audio[0].codecName), "Decoder");

  // MIDI takes its own name; audio past the third track is only counted.
  SetUp();
  mi().audioStreamCount = 2;
  ASSERT_EQ(Test(Rendered("MIDI Parser", {{MajorType::Midi, 0, "Synth Renderer"}, kAudio}), 1), 0);
  EXPECT_EQ(mi().audioStreamCount, 4);
  EXPECT_EQ(Text(mi().audio[2].codecName), "MPEG Layer-3");  // the last pin comes first
  EXPECT_EQ(mi().audio[2].supported, kDecodable);
  EXPECT_EQ(Text(mi().audio[0].codecName), "");
  EXPECT_EQ(mi().audio[0].supported, kNotDecodable);
}

TEST_F(FrameworkRules, LabelFromTheSplittersName) {
  struct Case {
    const char* splitter;
    const char* label;
  };
  for (const Case& c : {Case{"AVI Splitter", "AVI"}, Case{"xMPEGy", "MPEG"}, Case{"Splitter", "was"},
                        Case{"C:\\media\\a b.avi", "was"}, Case{"Very Long Splitter Name", "Very"},
                        Case{"Matroskaverylong Splitter", "Matroskav"}}) {
    SCOPED_TRACE(c.splitter);
    SetUp();
    platform::SetText(mi().containerLabel, "was");
    ASSERT_EQ(Test(Rendered(c.splitter, {kVideo, kAudio}), 1), 0);
    EXPECT_EQ(Text(mi().containerLabel), c.label);
  }
}

// Check mode sets only support states; two audio pins mark the first track.
TEST_F(FrameworkRules, CheckModeMarksOnlyTheSupportStates) {
  ASSERT_EQ(Test(Rendered("AVI Splitter", {kAudio, kAudio}), 0), 0);
  EXPECT_EQ(mi().audio[0].supported, kDecodable);
  EXPECT_EQ(mi().audio[1].supported, kNotDecodable);
  EXPECT_EQ(mi().audioStreamCount, 0);
  EXPECT_EQ(Text(mi().containerLabel), "");
  EXPECT_EQ(Text(mi().audio[0].codecName), "");
}

// Fewer filters than a candidate position: nothing outside the graph is
// examined.
TEST_F(FrameworkRules, FewerFiltersThanACandidateNeeds) {
  Graph two;  // a splitter and its source, no decoder
  const int split = two.Add("AVI Splitter");
  two.Link(split, -1, MajorType::Video);
  two.Link(two.Add("Source", 0), split);
  Graph one;
  one.Add("Source", 0);
  for (const Graph& g : {two, one, Graph()}) {
    SetUp();
    EXPECT_EQ(Test(g, 1), 0);
    EXPECT_EQ(mi().audioOnly, 1u);
    EXPECT_EQ(mi().videoSupported, kNotDecodable);
  }
  SetUp();
  EXPECT_EQ(Test(two, 1), 0);
  EXPECT_EQ(Text(mi().containerLabel), "AVI");
}

// The status rule: the render's status, replaced by every later name query.
TEST_F(FrameworkRules, StatusOfTheRenderAndOfLaterNameQueries) {
  const StatusCode partial = StatusCode::PartialRender;
  // Partial, fill mode: the splitter's name query makes it pass.
  EXPECT_EQ(Test(Rendered("AVI Splitter", {kVideo, {MajorType::Audio, 0x0055, nullptr}}, false, partial), 1), 0);
  EXPECT_EQ(mi().videoSupported, kDecodable);
  EXPECT_EQ(mi().audio[0].supported, kNotDecodable);
  // Partial, check mode: passes once a connected pin's name query followed.
  SetUp();
  EXPECT_EQ(Test(Rendered("AVI Splitter", {kVideo, {MajorType::Audio, 0x0055, nullptr}}, false, partial), 0), 0);
  SetUp();
  EXPECT_EQ(Test(Rendered("AVI Splitter", {{MajorType::Video, 1, nullptr}, {MajorType::Audio, 1, nullptr}}, false,
                          partial),
                 0),
            -1);
  EXPECT_STREQ(LastErrorText, "Some of the streams in this file are in an unsupported format.");

  // A name query that fails after a partial render (a peer that names no
  // filter): the stream is still marked, and the test fails with the query's
  // text unless a later query succeeds. Pins are examined last first.
  for (bool failingLast : {false, true}) {
    SCOPED_TRACE(failingLast);
    Graph g(partial);
    g.Add("Video Renderer");
    g.Add("Video Decoder");
    const int renderer = g.Add("Audio Renderer");
    const int decoder = g.Add("Audio Decoder");
    g.Link(decoder, renderer, MajorType::Audio);
    const int split = g.Add("AVI Splitter");
    if (failingLast) g.Link(split, 99, MajorType::Video, Code("XVID"));
    g.Link(split, decoder, MajorType::Audio, 0x0055);
    if (!failingLast) g.Link(split, 99, MajorType::Video, Code("XVID"));
    g.Link(g.Add("Source", 0), split);
    SetUp();
    EXPECT_EQ(Test(g, 0), failingLast ? -1 : 0);
    EXPECT_STREQ(LastErrorText, failingLast ? "The requested object was not found." : "");
    EXPECT_EQ(mi().videoSupported, kDecodable);
    EXPECT_EQ(mi().audio[0].supported, kDecodable);
  }

  // A failed render leaves the record untouched.
  SetUp();
  RenderAnswer failed;
  failed.status = {platform::media::FrameworkStatus(4, 3), "Could not determine type of stream."};
  EXPECT_EQ(TestPlayback(failed, 1, mi()), -1);
  EXPECT_STREQ(LastErrorText, "Could not determine type of stream.");
  EXPECT_EQ(mi().audioOnly, 0u);
}

// Only the first ten filters and the first four pins of the examined filter
// are looked at.
TEST_F(FrameworkRules, EnumerationLimits) {
  // Positions count from the tenth filter: here the source's, and the
  // splitter's before it, not those of the two filters beyond.
  Graph many;
  for (int i = 0; i < 7; ++i) many.Add("Default Renderer");
  const int split = many.Add("AVI Splitter");
  many.Link(split, 0, MajorType::Audio, 1);
  many.Link(split, 1, MajorType::Video, Code("XVID"));
  many.Link(many.Add("Source", 0), split);
  many.Add("Clock", 0);
  many.Add("Beyond", 0);
  ASSERT_EQ(Test(many, 1), 0);
  EXPECT_EQ(Text(mi().containerLabel), "AVI");
  EXPECT_EQ(mi().videoSupported, kDecodable);
  EXPECT_EQ(mi().audio[0].supported, kDecodable);

  // A fifth pin is not seen.
  SetUp();
  const Stream none{MajorType::Audio, 1, nullptr};
  ASSERT_EQ(Test(Rendered("ASF Reader", {none, none, none, kAudio, kVideo}, true), 0, Asf), 0);
  EXPECT_EQ(mi().audio[0].supported, kDecodable);
  EXPECT_EQ(mi().videoSupported, kNotDecodable);
}

TEST_F(FrameworkRules, FrameworkTextIsCutAtACharacterBoundary) {
  const std::string text = std::string(98, 'a') + "\xC3\xA9\xC3\xA9";  // 98 + two 2-byte characters
  EXPECT_EQ(FailWithStatus({StatusCode::Failed, text}), -1);
  EXPECT_EQ(std::string(LastErrorText), std::string(98, 'a') + "\xC3\xA9");
}

namespace {

StreamFacts Video(StreamFormat format, int64_t frameTime, uint32_t bitRate, double length = 10) {
  StreamFacts s;
  s.major = MajorType::Video;
  s.format = format;
  s.width = 640;
  s.height = -480;
  s.frameTime = frameTime;
  s.bitRate = bitRate;
  s.length = length;
  return s;
}

StreamFacts Audio(uint16_t tag, double length = 10, StreamFormat format = StreamFormat::WaveFormat) {
  StreamFacts s;
  s.major = MajorType::Audio;
  s.format = format;
  s.formatTag = tag;
  s.channels = 0x102;  // the record keeps the low 8 bits
  s.sampleRate = 44100;
  s.byteRate = 16000;
  s.length = length;
  return s;
}

platform::media::DetectAnswer Streams(std::vector<StreamFacts> streams) {
  return {{StatusCode::Ok, ""}, std::move(streams)};
}

}  // namespace

TEST_F(FrameworkRules, ProbeVideoInfoAgainstVideoInfo2) {
  struct Case {
    StreamFacts stream;
    uint32_t frameRate, videoByteRate, duration;
  };
  const Case cases[] = {
      {Video(StreamFormat::VideoInfo, 400000, 1000000), 25000, 7, 10},
      {Video(StreamFormat::VideoInfo, 417083, 0), 23976, 7, 10},
      {Video(StreamFormat::VideoInfo, 0, 0, 59.9), 7, 7, 59},  // no frame time: the rate stays
      {Video(StreamFormat::VideoInfo2, 400000, 1000000), 7, 125000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameRate);
    SetUp();
    mi().frameRate = 7;
    mi().videoByteRate = 7;
    ASSERT_EQ(ProbeDirectShow(Streams({c.stream}), mi()), 0);
    EXPECT_EQ(mi().frameRate, c.frameRate);
    EXPECT_EQ(mi().videoByteRate, c.videoByteRate);
    EXPECT_EQ(mi().videoDuration, c.duration);
    EXPECT_EQ(mi().width, 640);
    EXPECT_EQ(mi().height, -480);
  }
  // A stream without a video header keeps only its length.
  SetUp();
  ASSERT_EQ(ProbeDirectShow(Streams({Video(StreamFormat::None, 400000, 8, 3.5)}), mi()), 0);
  EXPECT_EQ(mi().videoDuration, 3u);
  EXPECT_EQ(mi().width, 0);
  EXPECT_EQ(mi().frameRate, 0u);
}

// The audio count restarts at the first audio stream; names are cleared;
// streams without a wave format and of other kinds are skipped; a fourth
// track is only counted; the last video stream wins.
TEST_F(FrameworkRules, ProbeAudioTracks) {
  mi().audioStreamCount = 2;
  platform::SetText(mi().audio[0].codecName, "from fill mode");
  platform::SetText(mi().videoFourcc, "XVID");
  mi().audio[0].supported = kDecodable;
  StreamFacts text;
  text.major = MajorType::Text;
  ASSERT_EQ(ProbeDirectShow(Streams({Audio(0x0055, 59.9), Video(StreamFormat::VideoInfo, 400000, 0), text,
                                     Audio(0x2000, 1, StreamFormat::None), Audio(0x2000, 2),
                                     Video(StreamFormat::VideoInfo, 417083, 0)}),
                            mi()),
            0);
  EXPECT_EQ(mi().audioStreamCount, 2);
  EXPECT_EQ(mi().audio[0].formatTag, 0x0055);
  EXPECT_EQ(mi().audio[0].duration, 59u);
  EXPECT_EQ(Text(mi().audio[0].codecName), "");
  EXPECT_EQ(mi().audio[0].channels, 2);
  EXPECT_EQ(mi().audio[0].sampleRate, 44100u);
  EXPECT_EQ(mi().audio[0].byteRate, 16000u);
  EXPECT_EQ(mi().audio[0].supported, kDecodable);
  EXPECT_EQ(mi().audio[1].formatTag, 0x2000);
  EXPECT_EQ(mi().frameRate, 23976u);
  EXPECT_EQ(Text(mi().videoFourcc), "XVID");

  SetUp();
  ASSERT_EQ(ProbeDirectShow(Streams({Audio(1), Audio(2), Audio(3), Audio(4)}), mi()), 0);
  EXPECT_EQ(mi().audioStreamCount, 4);
  EXPECT_EQ(mi().audio[2].formatTag, 3);
}

TEST_F(FrameworkRules, ProbeFailureAndNoStreams) {
  mi().audioStreamCount = 2;
  platform::media::DetectAnswer failed;
  failed.status = {StatusCode::HostCrashed, "The media framework stopped while handling this file."};
  EXPECT_EQ(ProbeDirectShow(failed, mi()), -1);
  EXPECT_STREQ(LastErrorText, "The media framework stopped while handling this file.");
  EXPECT_EQ(mi().audioStreamCount, 2);
  EXPECT_EQ(ProbeDirectShow(Streams({}), mi()), 0);
  EXPECT_EQ(mi().audioStreamCount, 2);
}
