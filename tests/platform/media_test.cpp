// The media layer over GStreamer: playback graphs, the media detector, the
// decoder checks, and the helper process that survives a crash or a hang.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/media/decoders.h"
#include "platform/wire/mediachannel.h"
#include "platform/media/mediaclient.h"
#include "platform/wire/mediawire.h"
#include "platform/media/mediahost.h"
#include "support/decoders.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

std::vector<std::string> Names(const media::RenderAnswer& g) {
  std::vector<std::string> names;
  for (const media::Filter& f : g.graph.filters) names.push_back(f.name);
  return names;
}

struct PinView {
  media::PinDirection dir;
  std::string peerFilter;  // empty when not connected
  media::MajorType major;
  uint32_t subtypeCode;
};

std::vector<PinView> Pins(const media::RenderAnswer& g, std::size_t filter) {
  std::vector<PinView> pins;
  for (const media::Pin& p : g.graph.filters.at(filter).pins) {
    PinView v{p.direction, "", p.major, p.subtypeCode};
    if (p.connected()) v.peerFilter = g.graph.filters.at(static_cast<std::size_t>(p.peerFilter)).name;
    pins.push_back(v);
  }
  return pins;
}

uint32_t Code(const char* c) { return MakeFourcc(c[0], c[1], c[2], c[3]); }

// Every installed decoder for a code or tag gets no rank while this lives.
class DisabledDecoders {
 public:
  explicit DisabledDecoders(std::set<std::string> names) {
    media::SetDisabledElements(names);
  }
  ~DisabledDecoders() { media::SetDisabledElements({}); }
};

using testutil::AllAudioDecoders;
using testutil::AllVideoDecoders;

class MediaLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
};

// One rendered file: its splitter's name, the filter count, and the codes
// the splitter's two outputs carry (0 for a subtype without a code).
struct GraphCase {
  const samples::Sample* sample;
  std::size_t filters;
  const char* splitter;
  uint32_t videoCode;  // of the video subtype: 0 for a subtype without a code
  uint32_t audioTag;
};

const GraphCase kGraphs[] = {
    {&samples::kAvi, 6, "Avi demuxer", Code("MP4V"), 0x0055},
    {&samples::kMpeg, 6, "MPEG Program Stream Demuxer", 0, 0x0050},
    {&samples::kOgg, 6, "Ogg demuxer", 0, 0x674F},
    {&samples::kReal, 6, "RealMedia Demuxer", Code("RV20"), 0x2000},
    {&samples::kAsf, 5, "ASF Demuxer", Code("WMV2"), 0x0161},
    {&samples::kMatroska, 6, "Matroska demuxer", Code("AVC1"), 0x674F},
    {&samples::kMp4, 6, "QuickTime demuxer", Code("AVC1"), 0x00FF},
    {&samples::kMp3, 4, "MPEG1 Audio Parser", 0, 0x0055},
    {&samples::kWav, 3, "WAV audio demuxer", 0, 0x0001},
};

}  // namespace

// Each file renders completely; the filters come newest first (each stream's
// renderer and decoder, the last stream first; the splitter; the source) and
// the splitter's outputs carry the caps of its pads as media types.
TEST_F(MediaLayer, RendersEachContainerAsAFilterGraph) {
  for (const GraphCase& c : kGraphs) {
    SCOPED_TRACE(c.sample->name);
    const std::string file = samples::Make(*c.sample);
    ASSERT_FALSE(file.empty());
    const media::RenderAnswer graph = media::RenderGraph(file);
    ASSERT_EQ(graph.status.code, media::StatusCode::Ok) << graph.status.text;
    const std::vector<std::string> names = Names(graph);
    ASSERT_EQ(names.size(), c.filters);
    const std::size_t streams = c.sample->video ? 2 : 1;
    // Each stream's renderer, then its decoder, the last stream first.
    EXPECT_EQ(names[0], "Fake Sink");
    if (streams == 2) {
      EXPECT_EQ(names[2], "Fake Sink");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const media::FilterRole role = graph.graph.filters[i].role;
      EXPECT_EQ(role == media::FilterRole::Renderer, names[i] == "Fake Sink") << i;
    }

    const bool asf = c.sample == &samples::kAsf;
    const std::size_t splitterAt = asf ? names.size() - 1 : names.size() - 2;
    EXPECT_EQ(names[splitterAt], c.splitter);
    if (!asf) {
      EXPECT_EQ(names.back(), "File Source");
    }

    const std::vector<PinView> pins = Pins(graph, splitterAt);
    // One input pin (none for the ASF reader, which is the source), then one
    // output per stream, each reaching a decoder (the renderer for PCM).
    ASSERT_EQ(pins.size(), streams + (asf ? 0 : 1));
    if (!asf) {
      EXPECT_EQ(pins[0].dir, media::PinDirection::Input);
    }
    bool sawVideo = false, sawAudio = false;
    for (std::size_t i = asf ? 0 : 1; i < pins.size(); ++i) {
      const PinView& p = pins[i];
      EXPECT_EQ(p.dir, media::PinDirection::Output);
      ASSERT_FALSE(p.peerFilter.empty());
      if (p.major == media::MajorType::Video) {
        sawVideo = true;
        EXPECT_EQ(p.subtypeCode, c.videoCode);
        EXPECT_NE(p.peerFilter, "Fake Sink");
      } else {
        ASSERT_EQ(p.major, media::MajorType::Audio);
        sawAudio = true;
        EXPECT_EQ(p.subtypeCode, c.audioTag);
        EXPECT_EQ(p.peerFilter == "Fake Sink", c.audioTag == 0x0001) << p.peerFilter;
      }
    }
    EXPECT_EQ(sawVideo, c.sample->video);
    EXPECT_TRUE(sawAudio);
  }
}

TEST_F(MediaLayer, DecodersSitBetweenSplitterAndRenderers) {
  const media::RenderAnswer graph = media::RenderGraph(samples::Make(samples::kMp3));
  ASSERT_EQ(graph.status.code, media::StatusCode::Ok);
  ASSERT_EQ(graph.graph.filters.size(), 4u);
  // The ID3 tag demuxer in front of the parser is not a filter.
  const std::vector<PinView> decoder = Pins(graph, 1);
  ASSERT_EQ(decoder.size(), 2u);
  EXPECT_EQ(decoder[0].peerFilter, "MPEG1 Audio Parser");
  EXPECT_EQ(decoder[1].peerFilter, "Fake Sink");
  EXPECT_EQ(decoder[1].major, media::MajorType::Audio);
  const std::vector<PinView> source = Pins(graph, 3);
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source[0].peerFilter, "MPEG1 Audio Parser");
}

// Graphs are described, never decoded: the decoders of every file of the
// table are named, and no decoder's plugin is ever loaded by the helper.
TEST_F(MediaLayer, GraphNamesItsDecodersWithoutMakingThem) {
  media::StopHelper();
  for (const GraphCase& c : kGraphs) {
    SCOPED_TRACE(c.sample->name);
    const media::RenderAnswer graph = media::RenderGraph(samples::Make(*c.sample));
    ASSERT_EQ(graph.status.code, media::StatusCode::Ok);
  }
  const media::RenderAnswer mp4 = media::RenderGraph(samples::Make(samples::kMp4));
  std::vector<std::string> decoders;
  for (const media::Filter& f : mp4.graph.filters)
    if (f.role == media::FilterRole::Decoder) decoders.push_back(f.name);
  EXPECT_EQ(decoders, (std::vector<std::string>{"libav AAC (Advanced Audio Coding) decoder", "libav H.264 / AVC / "
                                                "MPEG-4 AVC / MPEG-4 part 10 decoder"}));
  ASSERT_GT(media::HelperProcessId(), 0);
  std::string maps;
  const int fd = open(("/proc/" + std::to_string(media::HelperProcessId()) + "/maps").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) maps.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_NE(maps.find("libgstreamer-1.0"), std::string::npos);
  for (const char* plugin : {"libgstlibav.so", "libgstmpg123.so", "libgstvorbis.so", "libgsta52dec.so"})
    EXPECT_EQ(maps.find(plugin), std::string::npos) << plugin;
}

TEST_F(MediaLayer, FileNothingCanRenderFailsWithGStreamersText) {
  testutil::TempDir dir;
  std::vector<uint8_t> noise(100000);
  uint32_t x = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::string file = dir.File("noise.bin");
  testutil::WriteFile(file, noise);

  const media::RenderAnswer graph = media::RenderGraph(file);
  EXPECT_TRUE(media::IsFailure(graph.status.code));
  EXPECT_TRUE(IsFrameworkStatus(graph.status.code));
  EXPECT_EQ(graph.status.text, "Could not determine type of stream.");
  EXPECT_TRUE(graph.graph.filters.empty());

  const media::DetectAnswer det = media::DetectStreams(file);
  EXPECT_EQ(det.status.code, graph.status.code);
  EXPECT_EQ(det.status.text, graph.status.text);
  EXPECT_TRUE(det.streams.empty());
}

// A stream whose decoder is made unavailable is left unconnected; with no
// decodable stream at all the file fails with GStreamer's text, which names
// the decoders that are missing.
TEST_F(MediaLayer, StreamWithoutDecoderMakesAPartialRender) {
  const std::string file = samples::Make(samples::kAvi);
  const std::set<std::string> mp3 = AllAudioDecoders(0x0055);
  const std::set<std::string> mpeg4 = AllVideoDecoders(Code("XVID"));
  ASSERT_FALSE(mp3.empty());
  ASSERT_FALSE(mpeg4.empty());
  {
    DisabledDecoders off(mp3);
    const media::RenderAnswer graph = media::RenderGraph(file);
    ASSERT_EQ(graph.status.code, media::StatusCode::PartialRender);
    const std::vector<std::string> names = Names(graph);
    ASSERT_EQ(names.size(), 4u);  // renderer, video decoder, splitter, source
    const std::vector<PinView> pins = Pins(graph, 2);
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[1].peerFilter, "libav MPEG-4 part 2 decoder");
    EXPECT_TRUE(pins[2].peerFilter.empty());
    EXPECT_TRUE(AudioDecoders(0x0055).empty());
  }
  {
    std::set<std::string> both = mp3;
    both.insert(mpeg4.begin(), mpeg4.end());
    DisabledDecoders off(both);
    // The text names each missing decoder as pbutils describes it.
    const media::RenderAnswer graph = media::RenderGraph(file);
    EXPECT_TRUE(media::IsFailure(graph.status.code));
    const std::string& text = graph.status.text;
    EXPECT_EQ(text.rfind("Your GStreamer installation is missing a plug-in: ", 0), 0u) << text;
    EXPECT_NE(text.find("MPEG-1 Layer 3 (MP3) decoder"), std::string::npos) << text;
    EXPECT_NE(text.find("MPEG-4 Video (Simple Profile) decoder"), std::string::npos) << text;
    EXPECT_EQ(media::RenderGraph(samples::Make(samples::kMp3)).status.text,
              "Your GStreamer installation is missing a plug-in: MPEG-1 Layer 3 (MP3) decoder.");
  }
  // The ranks come back with the marks removed.
  EXPECT_EQ(media::RenderGraph(file).status.code, media::StatusCode::Ok);
  EXPECT_FALSE(AudioDecoders(0x0055).empty());
}

struct DetectCase {
  const samples::Sample* sample;
  uint16_t audioTag;
  uint32_t videoCode;  // biCompression; 0 for audio-only
  bool frameRate = true;  // the container or the stream tells the frame rate
};

const samples::Sample kFloatWav{"float.wav", "-c:a pcm_f32le", false};
const samples::Sample kMp3Wav{"mp3.wav", "-c:a libmp3lame -b:a 128k", false};

TEST_F(MediaLayer, DetectorDescribesStreamsWithTheirFormats) {
  const DetectCase cases[] = {
      {&samples::kAvi, 0x0055, Code("MP4V")},
      {&samples::kMp4, 0x00FF, Code("AVC1")},
      // ASF does not tell the frame rate: none is made up.
      {&samples::kAsf, 0x0161, Code("WMV2"), false},
      {&samples::kMpeg, 0x0050, 0},
      {&samples::kMp3, 0x0055, 0},
      {&samples::kWav, 0x0001, 0},
      // The tag of the stream, not of the container's caps; MPEG audio in
      // WAV has its length without being played.
      {&kFloatWav, 0x0003, 0},
      {&kMp3Wav, 0x0055, 0},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.sample->name);
    const media::DetectAnswer det = media::DetectStreams(samples::Make(*c.sample));
    ASSERT_EQ(det.status.code, media::StatusCode::Ok);
    // The MP3's ID3 tag is not a stream.
    ASSERT_EQ(det.streams.size(), c.sample->video ? 2u : 1u);
    for (const media::StreamFacts& s : det.streams) {
      EXPECT_GT(s.length, 1.9);
      EXPECT_LT(s.length, 2.2);
      if (s.major == media::MajorType::Video && !c.frameRate) {
        ASSERT_EQ(s.format, media::StreamFormat::VideoInfo2);
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.height, 240);
      } else if (s.major == media::MajorType::Video) {
        ASSERT_EQ(s.format, media::StreamFormat::VideoInfo);
        EXPECT_EQ(s.width, 320);
        EXPECT_EQ(s.height, 240);
        EXPECT_EQ(s.frameTime, 400000);
      } else {
        ASSERT_EQ(s.major, media::MajorType::Audio);
        ASSERT_EQ(s.format, media::StreamFormat::WaveFormat);
        EXPECT_EQ(s.formatTag, c.audioTag);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.sampleRate, 44100u);
        EXPECT_GT(s.byteRate, 0u);
        if (c.audioTag == 0x0001) {
          EXPECT_EQ(s.byteRate, 88200u);
        }
        if (c.sample == &kMp3Wav) {
          EXPECT_EQ(s.byteRate, 16000u);
        }
      }
    }
  }
}

TEST_F(MediaLayer, DecoderChecksFindInstalledDecoders) {
  struct VideoCase {
    const char* code;
    bool installed;
  };
  for (const VideoCase& c : {VideoCase{"XVID", true}, VideoCase{"H264", true}, VideoCase{"WMV2", true},
                             VideoCase{"RV20", true},  // not known to the RIFF helper
                             VideoCase{"QZX9", false}}) {
    SCOPED_TRACE(c.code);
    const DecoderFor d = VideoDecoderFor(Code(c.code));
    EXPECT_EQ(d.found, c.installed);
    if (c.installed) {
      EXPECT_EQ(d.module, "libgstlibav.so");
      EXPECT_EQ(d.element.rfind("avdec_", 0), 0u);
    }
  }
  // The decoder named is the one a graph plugs; codes no demuxer of an AVI
  // file can feed are not decodable.
  for (const auto& [code, element, module] : {std::tuple{"VP80", "vp8dec", "libgstvpx.so"},
                                              std::tuple{"WMV1", "avdec_wmv1", "libgstlibav.so"}}) {
    SCOPED_TRACE(code);
    const DecoderFor d = VideoDecoderFor(Code(code));
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.element, element);
    EXPECT_EQ(d.module, module);
  }
  for (const char* code : {"VP90", "HEVC", "AV01"}) EXPECT_FALSE(VideoDecoderFor(Code(code)).found) << code;
  for (uint16_t tag : {0x0130, 0xF1AC, 0x704F, 0x1610, 0x0092}) EXPECT_FALSE(AudioDecoderFor(tag).found) << tag;

  // Uncompressed video needs no decoder: the converter is the driver.
  EXPECT_EQ(VideoDecoderFor(Code("YUY2")).element, "videoconvert");

  struct AudioCase {
    uint16_t tag;
    bool installed;
    const char* name;
  };
  // A tag is named by its format, never by its decoder.
  for (const AudioCase& c : {AudioCase{0x0001, true, "PCM"}, AudioCase{0x0003, true, "IEEE Float"},
                             AudioCase{0x0055, true, "MPEG-1 Layer 3 (MP3)"},
                             AudioCase{0x0161, true, "Windows Media Audio 8"},
                             AudioCase{0x2004, true, nullptr},  // RealAudio Cook, our caps
                             AudioCase{0x0000, false, nullptr}, AudioCase{0x7A7A, false, nullptr}}) {
    SCOPED_TRACE(c.tag);
    const DecoderFor d = AudioDecoderFor(c.tag);
    EXPECT_EQ(d.found, c.installed);
    if (c.name) {
      EXPECT_EQ(d.formatName, c.name);
    }
    if (c.installed) {
      EXPECT_FALSE(d.formatName.empty());
    }
  }
}

TEST_F(MediaLayer, DisabledDecoderAndConverterAreNotInstalled) {
  const std::set<std::string> xvid = AllVideoDecoders(Code("XVID"));
  {
    std::set<std::string> marks = xvid;
    marks.insert("audioconvert");
    DisabledDecoders off(marks);
    EXPECT_FALSE(VideoDecoderFor(Code("XVID")).found);
    EXPECT_TRUE(VideoDecoderFor(Code("H264")).found);
    const uint16_t pcmTag = 1;  // the converter decodes it
    EXPECT_FALSE(AudioDecoderFor(pcmTag).found);
  }
  EXPECT_TRUE(VideoDecoderFor(Code("XVID")).found);
}

// A crash or a hang of the framework costs the file's answer; the next
// request gets a new helper, which keeps the disabling marks.
TEST_F(MediaLayer, HelperCrashAndHangAreSurvived) {
  const std::string file = samples::Make(samples::kWav);
  ASSERT_EQ(media::RenderGraph(file).status.code, media::StatusCode::Ok);
  const int first = media::HelperProcessId();
  ASSERT_GT(first, 0);

  ASSERT_EQ(media::ArmHelperFault(media::Fault::Crash), media::StatusCode::Ok);
  const media::RenderAnswer crashed = media::RenderGraph(file);
  EXPECT_EQ(crashed.status.code, media::StatusCode::HostCrashed);
  EXPECT_EQ(crashed.status.text, "The media framework stopped while handling this file.");
  EXPECT_EQ(media::HelperProcessId(), 0);

  media::SetDisabledElements({"audioconvert"});
  EXPECT_EQ(media::DetectStreams(file).status.code, media::StatusCode::Ok);
  const int second = media::HelperProcessId();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  const uint16_t pcmTag = 1;  // the converter decodes it
  EXPECT_FALSE(AudioDecoderFor(pcmTag).found);

  const auto limit = media::RequestTimeLimit();
  media::SetRequestTimeLimit(std::chrono::milliseconds(800));
  EXPECT_EQ(media::StatusText(media::StatusCode::HostTimeout), "The media framework did not answer within 0.8 seconds.");
  // A file that hangs the framework is asked about once more, of a new helper.
  ASSERT_EQ(media::ArmHelperFault(media::Fault::Hang), media::StatusCode::Ok);
  const media::DetectAnswer hung = media::DetectStreams(file);
  EXPECT_EQ(hung.status.code, media::StatusCode::Ok);
  EXPECT_FALSE(hung.streams.empty());
  media::SetRequestTimeLimit(limit);
  // The hung helper is gone.
  EXPECT_EQ(kill(second, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  media::StopHelper();  // the marks survive a restart too
  EXPECT_FALSE(AudioDecoderFor(pcmTag).found);
  media::SetDisabledElements({});
  EXPECT_TRUE(AudioDecoderFor(pcmTag).found);
  EXPECT_EQ(media::RenderGraph(file).status.code, media::StatusCode::Ok);

  // A helper that ended between two requests is not blamed on the next file.
  const int third = media::HelperProcessId();
  ASSERT_GT(third, 0);
  ASSERT_EQ(kill(third, SIGKILL), 0);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(third), &ended, WEXITED | WNOWAIT), 0);  // dead, not reaped
  EXPECT_EQ(media::RenderGraph(file).status.code, media::StatusCode::Ok);
  EXPECT_NE(media::HelperProcessId(), third);
}

// A helper started early (the program does so when given a path) is waited
// for by whatever reaches it first; one that cannot start fails that request.
TEST_F(MediaLayer, HelperStartedEarlyIsWaitedForByTheFirstRequest) {
  media::StopHelper();
  media::StartHelper();
  EXPECT_GT(media::HelperProcessId(), 0);
  media::SetDisabledElements({"no-such-element"});  // reaches the helper first
  media::SetDisabledElements({});
  EXPECT_EQ(media::RenderGraph(samples::Make(samples::kWav)).status.code, media::StatusCode::Ok);

  media::StopHelper();
  setenv("KELVIDOR_MEDIA_HELPER", "/nonexistent/kelvidor-media-helper", 1);
  media::StartHelper();
  const media::StatusCode status = media::RenderGraph(samples::Make(samples::kWav)).status.code;
  unsetenv("KELVIDOR_MEDIA_HELPER");
  EXPECT_EQ(status, media::StatusCode::HostUnavailable);
  EXPECT_EQ(media::HelperProcessId(), 0);
}

TEST_F(MediaLayer, MissingHelperIsAClearFailure) {
  media::StopHelper();
  setenv("KELVIDOR_MEDIA_HELPER", "/nonexistent/kelvidor-media-helper", 1);
  const media::RenderAnswer graph = media::RenderGraph(samples::Make(samples::kWav));
  unsetenv("KELVIDOR_MEDIA_HELPER");
  EXPECT_EQ(graph.status.code, media::StatusCode::HostUnavailable);
  EXPECT_EQ(graph.status.text, "The media framework helper cannot be started.");
  EXPECT_TRUE(VideoDecoderFor(Code("XVID")).found);
}

// The helper holds nothing of the program's open (a lock file, a hive).
TEST_F(MediaLayer, HelperDoesNotInheritTheProgramsFiles) {
  testutil::TempDir dir;
  const std::string held = dir.File("held.lock");
  testutil::WriteFile(held, "x");
  const int opened = open(held.c_str(), O_RDONLY);
  ASSERT_GE(opened, 0);
  const int fd = fcntl(opened, F_DUPFD, 50);  // inheritable, above the helper's own
  close(opened);
  ASSERT_GE(fd, 50);
  media::StopHelper();
  // A code asked for the first time reaches the helper (answers are kept).
  EXPECT_FALSE(VideoDecoderFor(Code("QZ9X")).found);
  ASSERT_GT(media::HelperProcessId(), 0);
  const std::string fds = "/proc/" + std::to_string(media::HelperProcessId()) + "/fd";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code ec;
    ++seen;
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), ec).string(), held);
  }
  EXPECT_GE(seen, 4);
  close(fd);
}

// The helper opens no file: each comes as the program's descriptor, which
// it gives up once the file's answers are taken. A file the program cannot
// open fails as GStreamer fails a file it cannot read.
TEST_F(MediaLayer, FilesComeAsDescriptorsAndNoneIsKept) {
  const media::RenderAnswer missing = media::RenderGraph("/no/such/file.mp4");
  EXPECT_TRUE(media::IsFailure(missing.status.code));
  EXPECT_EQ(missing.status.text, "Could not open file \"/no/such/file.mp4\" for reading.");

  const std::string file = samples::Make(samples::kAvi);
  const auto open = [&] {
    int held = 0;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(media::HelperProcessId()) + "/fd"))
      if (std::filesystem::read_symlink(entry.path(), ec).string() == file) ++held;
    return held;
  };
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(media::RenderGraph(file).status.code, media::StatusCode::Ok);
    ASSERT_EQ(media::DetectStreams(file).status.code, media::StatusCode::Ok);
  }
  // The last graph is taken down on a thread of its own: soon, not at once.
  for (int i = 0; i < 200 && open() > 0; ++i) usleep(10000);
  EXPECT_EQ(open(), 0);
}

// Descriptors travel with a message, in order; a receiver that takes none
// has those that came closed.
TEST(MediaChannel, CarriesDescriptorsWithAMessage) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  testutil::TempDir dir;
  std::vector<int> files;
  for (const char* text : {"one", "two", "three"}) {
    testutil::WriteFile(dir.File(text), std::string(text));
    files.push_back(open(dir.File(text).c_str(), O_RDONLY | O_CLOEXEC));
  }
  const std::vector<uint8_t> body(100000, 7);  // longer than one write of the socket
  std::thread sender([&] {
    EXPECT_EQ(media::SendMessage(sv[0], body, media::kNoDeadline, files), media::Transfer::Done);
    EXPECT_EQ(media::SendMessage(sv[0], {1}, media::kNoDeadline, {files[0]}), media::Transfer::Done);
  });
  std::vector<uint8_t> got;
  std::vector<media::UniqueFd> received;
  ASSERT_EQ(media::ReceiveMessage(sv[1], &got, media::kNoDeadline, &received), media::Transfer::Done);
  EXPECT_EQ(got, body);
  ASSERT_EQ(received.size(), 3u);
  const char* expected[] = {"one", "two", "three"};
  for (std::size_t i = 0; i < 3; ++i) {
    char text[8] = {};
    EXPECT_GT(pread(received[i].get(), text, sizeof text - 1, 0), 0);
    EXPECT_STREQ(text, expected[i]);
    EXPECT_EQ(fcntl(received[i].get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  // Counted by what they name, so that no other descriptor of the process
  // (the runner's, a library's) can make this look right or wrong.
  const std::filesystem::path one = std::filesystem::canonical(dir.File("one"));
  const auto openOnOne = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == one) ++count;
    }
    return count;
  };
  const int before = openOnOne();  // ours and the one that came with the first message
  ASSERT_EQ(media::ReceiveMessage(sv[1], &got, media::kNoDeadline), media::Transfer::Done);
  sender.join();
  EXPECT_EQ(openOnOne(), before);  // the descriptor that came was closed
  for (int fd : files) close(fd);
  close(sv[0]);
  close(sv[1]);
}

// Answers from the helper are checked before use: a truncated answer, a
// connection to a pin that does not exist, or a kind out of range is refused.
TEST(MediaWire, RefusesDamagedAnswers) {
  media::RenderAnswer graph;
  graph.status = {media::StatusCode::Ok, ""};
  graph.graph.filters = {
      {"Fake Sink", {media::Pin{media::PinDirection::Input, 1, 0, media::MajorType::Audio, 1}},
       media::FilterRole::Renderer},
      {"WAV audio demuxer", {media::Pin{media::PinDirection::Output, 0, 0, media::MajorType::Audio, 1}},
       media::FilterRole::Splitter},
  };
  media::Writer w;
  media::Encode(w, graph);
  const std::vector<uint8_t> good = w.bytes();

  media::Reader r(good);
  media::RenderAnswer back;
  ASSERT_TRUE(media::Decode(r, &back));
  ASSERT_EQ(back.graph.filters.size(), 2u);
  EXPECT_EQ(back.graph.filters[1].name, "WAV audio demuxer");
  EXPECT_EQ(back.graph.filters[1].pins[0].major, media::MajorType::Audio);
  EXPECT_EQ(back.graph.filters[1].pins[0].direction, media::PinDirection::Output);
  EXPECT_EQ(back.graph.filters[0].pins[0].peerFilter, 1);
  EXPECT_EQ(back.graph.filters[1].role, media::FilterRole::Splitter);

  for (std::size_t cut : {good.size() - 1, good.size() / 2, std::size_t{3}}) {
    media::Reader shortReader(good.data(), cut);
    EXPECT_FALSE(media::Decode(shortReader, &back)) << cut;
  }
  const auto refused = [](const media::RenderAnswer& a) {
    media::Writer bad;
    media::Encode(bad, a);
    media::Reader badReader(bad.bytes());
    media::RenderAnswer out;
    return !media::Decode(badReader, &out);
  };
  media::RenderAnswer noPin = graph;
  noPin.graph.filters[0].pins[0].peerPin = 5;
  EXPECT_TRUE(refused(noPin));
  media::RenderAnswer badKind = graph;
  badKind.graph.filters[0].pins[0].major = static_cast<media::MajorType>(9);
  EXPECT_TRUE(refused(badKind));
  media::RenderAnswer badRole = graph;
  badRole.graph.filters[1].role = static_cast<media::FilterRole>(7);
  EXPECT_TRUE(refused(badRole));

  // A count larger than the bytes that follow could hold.
  media::Writer huge;
  huge.I32(0);
  huge.Text("");
  huge.U32(0x10000000u);
  media::Reader hugeReader(huge.bytes());
  EXPECT_FALSE(media::Decode(hugeReader, &back));

  // A status code that is none of the layer's; a framework status is one.
  for (const uint32_t code : {0x80004002u, 0x00000002u, 0x8A470006u}) {
    media::Writer foreign;
    foreign.I32(static_cast<int32_t>(code));
    foreign.Text("");
    foreign.U32(0);
    media::Reader foreignReader(foreign.bytes());
    EXPECT_FALSE(media::Decode(foreignReader, &back)) << std::hex << code;
  }
  media::Writer framework;
  framework.I32(static_cast<int32_t>(media::FrameworkStatus(4, 3)));
  framework.Text("Could not determine type of stream.");
  framework.U32(0);
  media::Reader frameworkReader(framework.bytes());
  ASSERT_TRUE(media::Decode(frameworkReader, &back));
  EXPECT_EQ(back.status.code, media::FrameworkStatus(4, 3));
}

TEST(MediaWire, CarriesStreamFactsWhole) {
  media::DetectAnswer det;
  det.status = {media::StatusCode::PartialRender, "text"};
  media::StreamFacts v;
  v.major = media::MajorType::Video;
  v.format = media::StreamFormat::VideoInfo;
  v.length = 59.9;
  v.width = -320;
  v.height = 240;
  v.frameTime = 0x123456789LL;
  v.bitRate = 4000000000u;
  media::StreamFacts a;
  a.major = media::MajorType::Audio;
  a.format = media::StreamFormat::WaveFormat;
  a.formatTag = 0xFFFE;
  a.channels = 6;
  a.sampleRate = 48000;
  a.byteRate = 576000;
  det.streams = {v, a};
  media::Writer w;
  media::Encode(w, det);
  media::Reader r(w.bytes());
  media::DetectAnswer back;
  ASSERT_TRUE(media::Decode(r, &back));
  EXPECT_EQ(back.status.code, media::StatusCode::PartialRender);
  EXPECT_EQ(back.status.text, "text");
  ASSERT_EQ(back.streams.size(), 2u);
  EXPECT_EQ(back.streams[0].length, 59.9);
  EXPECT_EQ(back.streams[0].width, -320);
  EXPECT_EQ(back.streams[0].frameTime, 0x123456789LL);
  EXPECT_EQ(back.streams[0].bitRate, 4000000000u);
  EXPECT_EQ(back.streams[1].formatTag, 0xFFFE);
  EXPECT_EQ(back.streams[1].channels, 6);
  EXPECT_EQ(back.streams[1].sampleRate, 48000u);
  EXPECT_EQ(back.streams[1].byteRate, 576000u);
  media::Writer cut;
  media::Encode(cut, det);
  media::Reader shortReader(cut.bytes().data(), cut.bytes().size() - 1);
  EXPECT_FALSE(media::Decode(shortReader, &back));
}
