// The media layer over GStreamer: playback graphs, the media detector, the
// decoder checks, and the helper process that survives a crash or a hang.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/decoders.h"
#include "platform/filtergraph.h"
#include "platform/mediadet.h"
#include "platform/mediaerrors.h"
#include "platform/mediahost.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

std::string NameOf(const BaseFilter* f) {
  FILTER_INFO info{};
  f->QueryFilterInfo(&info);
  return info.achName;
}

std::vector<std::string> Names(const GraphBuilder& g) {
  std::vector<std::string> names;
  for (const BaseFilter* f : g.EnumFilters(10)) names.push_back(NameOf(f));
  return names;
}

struct PinView {
  PIN_DIRECTION dir;
  std::string peerFilter;  // empty when not connected
  AM_MEDIA_TYPE mt;
};

std::vector<PinView> Pins(const BaseFilter* f) {
  std::vector<PinView> pins;
  for (const Pin* p : f->EnumPins(10)) {
    PinView v{};
    PIN_INFO info{};
    p->QueryPinInfo(&info);
    v.dir = info.dir;
    const Pin* peer = nullptr;
    if (p->ConnectedTo(&peer) == S_OK) {
      PIN_INFO peerInfo{};
      peer->QueryPinInfo(&peerInfo);
      v.peerFilter = NameOf(peerInfo.pFilter);
      p->ConnectionMediaType(&v.mt);
    }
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

std::set<std::string> ElementsOf(const std::vector<media::DecoderDesc>& decoders) {
  std::set<std::string> names;
  for (const media::DecoderDesc& d : decoders) names.insert(d.element);
  return names;
}

// All decoders of a tag, disabled one after the other until none is left.
std::set<std::string> AllAudioDecoders(uint16_t tag) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::vector<media::DecoderDesc> found = AudioDecoders(tag);
    if (found.empty()) break;
    for (const std::string& n : ElementsOf(found)) names.insert(n);
    media::SetDisabledElements(names);
  }
  media::SetDisabledElements({});
  return names;
}

std::set<std::string> AllVideoDecoders(uint32_t fourcc) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::vector<media::DecoderDesc> found = VideoDecoders(fourcc);
    if (found.empty()) break;
    for (const std::string& n : ElementsOf(found)) names.insert(n);
    media::SetDisabledElements(names);
  }
  media::SetDisabledElements({});
  return names;
}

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
  GUID videoSubtype;
  uint32_t audioTag;
};

const GraphCase kGraphs[] = {
    {&samples::kAvi, 6, "Avi demuxer", FourccGuid(Code("MP4V")), 0x0055},
    {&samples::kMpeg, 6, "MPEG Program Stream Demuxer", MEDIASUBTYPE_MPEG1Payload, 0x0050},
    {&samples::kOgg, 6, "Ogg demuxer", MEDIASUBTYPE_None, 0x674F},
    {&samples::kReal, 6, "RealMedia Demuxer", FourccGuid(Code("RV20")), 0x2000},
    {&samples::kAsf, 5, "ASF Demuxer", FourccGuid(Code("WMV2")), 0x0161},
    {&samples::kMatroska, 6, "Matroska demuxer", FourccGuid(Code("AVC1")), 0x674F},
    {&samples::kMp4, 6, "QuickTime demuxer", FourccGuid(Code("AVC1")), 0x00FF},
    {&samples::kMp3, 4, "MPEG1 Audio Parser", GUID_NULL, 0x0055},
    {&samples::kWav, 3, "WAV audio demuxer", GUID_NULL, 0x0001},
};

}  // namespace

// Each file renders completely; the filters come newest first (renderers,
// decoders, splitter, source) and the splitter's outputs carry the caps of
// its pads as media types.
TEST_F(MediaLayer, RendersEachContainerAsAFilterGraph) {
  for (const GraphCase& c : kGraphs) {
    SCOPED_TRACE(c.sample->name);
    const std::string file = samples::Make(*c.sample);
    ASSERT_FALSE(file.empty());
    GraphBuilder graph;
    const HRESULT hr = graph.RenderFile(file);
    ASSERT_EQ(hr, S_OK) << AMGetErrorText(hr);
    const std::vector<std::string> names = Names(graph);
    ASSERT_EQ(names.size(), c.filters);
    const std::size_t streams = c.sample->video ? 2 : 1;
    for (std::size_t i = 0; i < streams; ++i) EXPECT_EQ(names[i], "Fake Sink");

    const bool asf = c.sample == &samples::kAsf;
    const std::size_t splitterAt = asf ? names.size() - 1 : names.size() - 2;
    EXPECT_EQ(names[splitterAt], c.splitter);
    if (!asf) {
      EXPECT_EQ(names.back(), "File Source");
    }

    const std::vector<PinView> pins = Pins(graph.EnumFilters(10)[splitterAt]);
    // One input pin (none for the ASF reader, which is the source), then one
    // output per stream, each reaching a decoder (the renderer for PCM).
    ASSERT_EQ(pins.size(), streams + (asf ? 0 : 1));
    if (!asf) {
      EXPECT_EQ(pins[0].dir, PINDIR_INPUT);
    }
    bool sawVideo = false, sawAudio = false;
    for (std::size_t i = asf ? 0 : 1; i < pins.size(); ++i) {
      const PinView& p = pins[i];
      EXPECT_EQ(p.dir, PINDIR_OUTPUT);
      ASSERT_FALSE(p.peerFilter.empty());
      if (p.mt.majortype == MEDIATYPE_Video) {
        sawVideo = true;
        EXPECT_EQ(p.mt.subtype, c.videoSubtype);
        EXPECT_NE(p.peerFilter, "Fake Sink");
      } else {
        ASSERT_EQ(p.mt.majortype, MEDIATYPE_Audio);
        sawAudio = true;
        EXPECT_EQ(p.mt.subtype, FourccGuid(c.audioTag));
        EXPECT_EQ(p.peerFilter == "Fake Sink", c.audioTag == 0x0001) << p.peerFilter;
      }
    }
    EXPECT_EQ(sawVideo, c.sample->video);
    EXPECT_TRUE(sawAudio);
  }
}

TEST_F(MediaLayer, DecodersSitBetweenSplitterAndRenderers) {
  GraphBuilder graph;
  ASSERT_EQ(graph.RenderFile(samples::Make(samples::kMp3)), S_OK);
  const std::vector<const BaseFilter*> filters = graph.EnumFilters(10);
  ASSERT_EQ(filters.size(), 4u);
  // The ID3 tag demuxer in front of the parser is not a filter.
  const std::vector<PinView> decoder = Pins(filters[1]);
  ASSERT_EQ(decoder.size(), 2u);
  EXPECT_EQ(decoder[0].peerFilter, "MPEG1 Audio Parser");
  EXPECT_EQ(decoder[1].peerFilter, "Fake Sink");
  EXPECT_EQ(decoder[1].mt.majortype, MEDIATYPE_Audio);
  const std::vector<PinView> source = Pins(filters[3]);
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source[0].peerFilter, "MPEG1 Audio Parser");
  EXPECT_EQ(graph.EnumFilters(2).size(), 2u);
}

TEST_F(MediaLayer, FileNothingCanRenderFailsWithGStreamersText) {
  testutil::TempDir dir;
  std::vector<uint8_t> noise(100000);
  uint32_t x = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::string file = dir.File("noise.bin");
  testutil::WriteFile(file, noise);

  GraphBuilder graph;
  const HRESULT hr = graph.RenderFile(file);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_TRUE(IsFrameworkStatus(hr));
  EXPECT_EQ(AMGetErrorText(hr), "Could not determine type of stream.");
  EXPECT_TRUE(graph.EnumFilters(10).empty());

  MediaDet det;
  EXPECT_EQ(det.put_Filename(file), hr);
  long count = -1;
  EXPECT_EQ(det.get_OutputStreams(&count), E_FAIL);
  EXPECT_EQ(count, 0);
}

// A stream whose decoder is made unavailable is left unconnected; with no
// decodable stream at all the file fails with GStreamer's text.
TEST_F(MediaLayer, StreamWithoutDecoderMakesAPartialRender) {
  const std::string file = samples::Make(samples::kAvi);
  const std::set<std::string> mp3 = AllAudioDecoders(0x0055);
  const std::set<std::string> mpeg4 = AllVideoDecoders(Code("XVID"));
  ASSERT_FALSE(mp3.empty());
  ASSERT_FALSE(mpeg4.empty());
  {
    DisabledDecoders off(mp3);
    GraphBuilder graph;
    ASSERT_EQ(graph.RenderFile(file), VFW_S_PARTIAL_RENDER);
    const std::vector<std::string> names = Names(graph);
    ASSERT_EQ(names.size(), 4u);  // renderer, video decoder, splitter, source
    const std::vector<PinView> pins = Pins(graph.EnumFilters(10)[2]);
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[1].peerFilter, "libav MPEG-4 part 2 decoder");
    EXPECT_TRUE(pins[2].peerFilter.empty());
    EXPECT_TRUE(AudioDecoders(0x0055).empty());
  }
  {
    std::set<std::string> both = mp3;
    both.insert(mpeg4.begin(), mpeg4.end());
    DisabledDecoders off(both);
    GraphBuilder graph;
    const HRESULT hr = graph.RenderFile(file);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(AMGetErrorText(hr), "Your GStreamer installation is missing a plug-in.");
  }
  // The ranks come back with the marks removed.
  GraphBuilder graph;
  EXPECT_EQ(graph.RenderFile(file), S_OK);
  EXPECT_FALSE(AudioDecoders(0x0055).empty());
}

struct DetectCase {
  const samples::Sample* sample;
  uint16_t audioTag;
  uint32_t videoCode;  // biCompression; 0 for audio-only
  bool frameRate = true;  // the container or the stream tells the frame rate
};

TEST_F(MediaLayer, DetectorDescribesStreamsWithFormatBlocks) {
  const DetectCase cases[] = {
      {&samples::kAvi, 0x0055, Code("MP4V")},
      {&samples::kMp4, 0x00FF, Code("AVC1")},
      // ASF does not tell the frame rate: none is made up.
      {&samples::kAsf, 0x0161, Code("WMV2"), false},
      {&samples::kMpeg, 0x0050, 0},
      {&samples::kMp3, 0x0055, 0},
      {&samples::kWav, 0x0001, 0},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.sample->name);
    MediaDet det;
    ASSERT_EQ(det.put_Filename(samples::Make(*c.sample)), S_OK);
    long count = 0;
    ASSERT_EQ(det.get_OutputStreams(&count), S_OK);
    // The MP3's ID3 tag is not a stream.
    ASSERT_EQ(count, c.sample->video ? 2 : 1);
    for (long i = 0; i < count; ++i) {
      ASSERT_EQ(det.put_CurrentStream(i), S_OK);
      AM_MEDIA_TYPE mt;
      ASSERT_EQ(det.get_StreamMediaType(&mt), S_OK);
      double length = 0;
      ASSERT_EQ(det.get_StreamLength(&length), S_OK);
      EXPECT_GT(length, 1.9);
      EXPECT_LT(length, 2.2);
      if (mt.majortype == MEDIATYPE_Video && !c.frameRate) {
        VIDEOINFOHEADER2 vih2;
        ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
        ASSERT_TRUE(ReadFormatBlock(mt, &vih2));
        EXPECT_EQ(vih2.bmiHeader.biWidth, 320);
        EXPECT_EQ(vih2.bmiHeader.biCompression, c.videoCode);
      } else if (mt.majortype == MEDIATYPE_Video) {
        VIDEOINFOHEADER vih;
        ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
        ASSERT_TRUE(ReadFormatBlock(mt, &vih));
        EXPECT_EQ(vih.bmiHeader.biWidth, 320);
        EXPECT_EQ(vih.bmiHeader.biHeight, 240);
        EXPECT_EQ(vih.AvgTimePerFrame, 400000);
        EXPECT_EQ(vih.bmiHeader.biCompression, c.videoCode);
      } else {
        WAVEFORMATEX wfx;
        ASSERT_EQ(mt.majortype, MEDIATYPE_Audio);
        ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        ASSERT_TRUE(ReadFormatBlock(mt, &wfx));
        EXPECT_EQ(wfx.wFormatTag, c.audioTag);
        EXPECT_EQ(wfx.nChannels, 1);
        EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
        EXPECT_GT(wfx.nAvgBytesPerSec, 0u);
        if (c.audioTag == 0x0001) {
          EXPECT_EQ(wfx.nAvgBytesPerSec, 88200u);
        }
      }
    }
    EXPECT_EQ(det.put_CurrentStream(count), E_INVALIDARG);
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
    ICINFO info;
    EXPECT_EQ(ICInfo(ICTYPE_VIDEO, Code(c.code), &info), c.installed);
    if (c.installed) {
      EXPECT_EQ(std::string(info.szDriver), "libgstlibav.so");
      EXPECT_EQ(std::string(info.szName).rfind("avdec_", 0), 0u);
      EXPECT_EQ(info.fccHandler, Code(c.code));
    }
  }
  // Uncompressed video needs no decoder: the converter is the driver.
  ICINFO raw;
  ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, Code("YUY2"), &raw));
  EXPECT_EQ(std::string(raw.szName), "videoconvert");
  EXPECT_FALSE(ICInfo(Code("vidx"), Code("XVID"), &raw));

  struct AudioCase {
    uint16_t tag;
    int result;
    const char* name;
  };
  for (const AudioCase& c : {AudioCase{0x0001, MMSYSERR_NOERROR, "Audio converter"},
                             AudioCase{0x0055, MMSYSERR_NOERROR, nullptr},
                             AudioCase{0x0161, MMSYSERR_NOERROR, "libav Windows Media Audio 2 decoder"},
                             AudioCase{0x2004, MMSYSERR_NOERROR, nullptr},  // RealAudio Cook, our caps
                             AudioCase{0x0000, ACMERR_NOTPOSSIBLE, nullptr},
                             AudioCase{0x7A7A, ACMERR_NOTPOSSIBLE, nullptr}}) {
    SCOPED_TRACE(c.tag);
    ACMFORMATTAGDETAILS d{};
    d.cbStruct = ACMFORMATTAGDETAILS_SIZE;
    d.dwFormatTag = c.tag;
    EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), c.result);
    if (c.name) {
      EXPECT_EQ(std::string(d.szFormatTag), c.name);
    }
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_NE(d.szFormatTag[0], 0);
      EXPECT_EQ(d.fdwSupport, c.tag == 1 ? ACMDRIVERDETAILS_SUPPORTF_CONVERTER : ACMDRIVERDETAILS_SUPPORTF_CODEC);
    }
  }
  ACMFORMATTAGDETAILS d{};
  d.cbStruct = 40;
  d.dwFormatTag = 0x0055;
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_INVALPARAM);
  d.cbStruct = ACMFORMATTAGDETAILS_SIZE;
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, 0), MMSYSERR_NOTSUPPORTED);
}

TEST_F(MediaLayer, DisabledDecoderAndConverterAreNotInstalled) {
  const std::set<std::string> xvid = AllVideoDecoders(Code("XVID"));
  {
    std::set<std::string> marks = xvid;
    marks.insert("audioconvert");
    DisabledDecoders off(marks);
    ICINFO info;
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, Code("XVID"), &info));
    EXPECT_TRUE(ICInfo(ICTYPE_VIDEO, Code("H264"), &info));
    ACMFORMATTAGDETAILS d{};
    d.cbStruct = ACMFORMATTAGDETAILS_SIZE;
    d.dwFormatTag = 1;
    EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
  }
  ICINFO info;
  EXPECT_TRUE(ICInfo(ICTYPE_VIDEO, Code("XVID"), &info));
}

// A crash or a hang of the framework costs the file's answer; the next
// request gets a new helper, which keeps the disabling marks.
TEST_F(MediaLayer, HelperCrashAndHangAreSurvived) {
  const std::string file = samples::Make(samples::kWav);
  GraphBuilder warm;
  ASSERT_EQ(warm.RenderFile(file), S_OK);
  const int first = media::HelperProcessId();
  ASSERT_GT(first, 0);

  ASSERT_EQ(media::ArmHelperFault(media::Fault::Crash), S_OK);
  GraphBuilder crashed;
  EXPECT_EQ(crashed.RenderFile(file), MF_E_HOST_CRASHED);
  EXPECT_EQ(AMGetErrorText(MF_E_HOST_CRASHED), "The media framework stopped while handling this file.");
  EXPECT_EQ(media::HelperProcessId(), 0);

  media::SetDisabledElements({"audioconvert"});
  MediaDet det;
  EXPECT_EQ(det.put_Filename(file), S_OK);
  const int second = media::HelperProcessId();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  ACMFORMATTAGDETAILS d{};
  d.cbStruct = ACMFORMATTAGDETAILS_SIZE;
  d.dwFormatTag = 1;
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);

  const auto limit = media::RequestTimeLimit();
  media::SetRequestTimeLimit(std::chrono::milliseconds(800));
  ASSERT_EQ(media::ArmHelperFault(media::Fault::Hang), S_OK);
  MediaDet hung;
  EXPECT_EQ(hung.put_Filename(file), MF_E_HOST_TIMEOUT);
  EXPECT_EQ(AMGetErrorText(MF_E_HOST_TIMEOUT), "The media framework did not answer within 0.8 seconds.");
  media::SetRequestTimeLimit(limit);
  // The hung helper is gone.
  EXPECT_EQ(kill(second, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  media::StopHelper();  // the marks survive a restart too
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
  media::SetDisabledElements({});
  EXPECT_EQ(acmFormatTagDetailsA(nullptr, &d, ACM_FORMATTAGDETAILSF_FORMATTAG), MMSYSERR_NOERROR);
  GraphBuilder again;
  EXPECT_EQ(again.RenderFile(file), S_OK);

  // A helper that ended between two requests is not blamed on the next file.
  const int third = media::HelperProcessId();
  ASSERT_GT(third, 0);
  ASSERT_EQ(kill(third, SIGKILL), 0);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(third), &ended, WEXITED | WNOWAIT), 0);  // dead, not reaped
  GraphBuilder next;
  EXPECT_EQ(next.RenderFile(file), S_OK);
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
  GraphBuilder graph;
  EXPECT_EQ(graph.RenderFile(samples::Make(samples::kWav)), S_OK);

  media::StopHelper();
  setenv("KELVIDOR_MEDIA_HELPER", "/nonexistent/kelvidor-media-helper", 1);
  media::StartHelper();
  GraphBuilder again;
  const HRESULT hr = again.RenderFile(samples::Make(samples::kWav));
  unsetenv("KELVIDOR_MEDIA_HELPER");
  EXPECT_EQ(hr, MF_E_HOST_UNAVAILABLE);
  EXPECT_EQ(media::HelperProcessId(), 0);
}

TEST_F(MediaLayer, MissingHelperIsAClearFailure) {
  media::StopHelper();
  setenv("KELVIDOR_MEDIA_HELPER", "/nonexistent/kelvidor-media-helper", 1);
  GraphBuilder graph;
  const HRESULT hr = graph.RenderFile(samples::Make(samples::kWav));
  unsetenv("KELVIDOR_MEDIA_HELPER");
  EXPECT_EQ(hr, MF_E_HOST_UNAVAILABLE);
  EXPECT_EQ(AMGetErrorText(hr), "The media framework helper cannot be started.");
  ICINFO info;
  EXPECT_TRUE(ICInfo(ICTYPE_VIDEO, Code("XVID"), &info));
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
  ICINFO info;
  EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, Code("QZ9X"), &info));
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

TEST(MediaErrorText, IsCutAtACharacterBoundary) {
  const HRESULT hr = MakeFrameworkStatus(4, 99);
  SetFrameworkMessage(hr, std::string(98, 'a') + "\xC3\xA9\xC3\xA9");  // 98 + two 2-byte characters
  char text[101];
  EXPECT_EQ(AMGetErrorTextA(hr, text, sizeof text), 100u);
  EXPECT_EQ(std::string(text), std::string(98, 'a') + "\xC3\xA9");
  char small[100];
  EXPECT_EQ(AMGetErrorTextA(hr, small, sizeof small), 98u);
  EXPECT_EQ(std::string(small), std::string(98, 'a'));
}

// Answers from the helper are checked before use: a truncated answer, or a
// connection to a pin that does not exist, is refused.
TEST(MediaWire, RefusesDamagedAnswers) {
  media::RenderAnswer graph;
  graph.status = S_OK;
  graph.filters.resize(2);
  graph.filters[0].name = "Fake Sink";
  graph.filters[0].pins.resize(1);
  graph.filters[0].pins[0].peerFilter = 1;
  graph.filters[0].pins[0].peerPin = 0;
  graph.filters[1].name = "WAV audio demuxer";
  graph.filters[1].pins.resize(1);
  graph.filters[1].pins[0].direction = media::kPinOutput;
  graph.filters[1].pins[0].peerFilter = 0;
  graph.filters[1].pins[0].peerPin = 0;
  graph.filters[1].pins[0].mediaType.majortype = MEDIATYPE_Audio;
  media::Writer w;
  media::Encode(w, graph);
  const std::vector<uint8_t> good = w.bytes();

  media::Reader r(good);
  media::RenderAnswer back;
  ASSERT_TRUE(media::Decode(r, &back));
  ASSERT_EQ(back.filters.size(), 2u);
  EXPECT_EQ(back.filters[1].pins[0].mediaType.majortype, MEDIATYPE_Audio);

  for (std::size_t cut : {good.size() - 1, good.size() / 2, std::size_t{3}}) {
    media::Reader shortReader(good.data(), cut);
    EXPECT_FALSE(media::Decode(shortReader, &back)) << cut;
  }
  graph.filters[0].pins[0].peerPin = 5;  // no such pin
  media::Writer bad;
  media::Encode(bad, graph);
  media::Reader badReader(bad.bytes());
  EXPECT_FALSE(media::Decode(badReader, &back));

  // A count larger than the bytes that follow could hold.
  media::Writer huge;
  huge.I32(0);
  huge.Text("");
  huge.U32(0x10000000u);
  media::Reader hugeReader(huge.bytes());
  EXPECT_FALSE(media::Decode(hugeReader, &back));
}
