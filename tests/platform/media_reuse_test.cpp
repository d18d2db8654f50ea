// The media helper answers a file's graph, its streams and its second graph
// from one run of the framework: the answers must be those that separate
// runs give, and a file that changed in between is looked at anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filtergraph.h"
#include "platform/mediadet.h"
#include "platform/mediahost.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

// Everything a graph answers, as text and bytes, to compare whole.
struct GraphView {
  HRESULT status = E_FAIL;
  std::vector<std::string> lines;
  bool operator==(const GraphView&) const = default;
};

std::string MediaTypeText(const AM_MEDIA_TYPE& mt) {
  std::string s = std::to_string(mt.majortype.Data1) + "/" + std::to_string(mt.subtype.Data1) + "/" +
                  std::to_string(mt.formattype.Data1) + ":";
  for (uint8_t b : mt.format) s += std::to_string(b) + ",";
  return s;
}

GraphView Render(const std::string& file) {
  GraphView v;
  GraphBuilder graph;
  v.status = graph.RenderFile(file);
  for (const BaseFilter* f : graph.EnumFilters(10)) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    v.lines.push_back(info.achName);
    for (const Pin* p : f->EnumPins(10)) {
      PIN_INFO pin{};
      p->QueryPinInfo(&pin);
      std::string line = std::string(" ") + (pin.dir == PINDIR_INPUT ? "in " : "out ") + pin.achName;
      const Pin* peer = nullptr;
      if (p->ConnectedTo(&peer) == S_OK) {
        PIN_INFO to{};
        peer->QueryPinInfo(&to);
        FILTER_INFO toFilter{};
        to.pFilter->QueryFilterInfo(&toFilter);
        AM_MEDIA_TYPE mt;
        p->ConnectionMediaType(&mt);
        line += std::string(" -> ") + toFilter.achName + " " + to.achName + " " + MediaTypeText(mt);
      }
      v.lines.push_back(line);
    }
  }
  return v;
}

struct StreamsView {
  HRESULT status = E_FAIL;
  std::vector<std::string> streams;
  bool operator==(const StreamsView&) const = default;
};

StreamsView Detect(const std::string& file) {
  StreamsView v;
  MediaDet det;
  v.status = det.put_Filename(file);
  long count = 0;
  det.get_OutputStreams(&count);
  for (long i = 0; i < count; ++i) {
    det.put_CurrentStream(i);
    AM_MEDIA_TYPE mt;
    det.get_StreamMediaType(&mt);
    double length = 0;
    det.get_StreamLength(&length);
    v.streams.push_back(MediaTypeText(mt) + " " + std::to_string(length));
  }
  return v;
}

class MediaReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
};

}  // namespace

// The order of an analysis: graph, streams, graph again. Each answer equals
// the one a request of its own gets (the streams asked first, the graph after
// another file).
TEST_F(MediaReuse, AnswersOfOneRunAreThoseOfSeparateRuns) {
  const std::string other = samples::Make(samples::kWav);
  for (const samples::Sample* sample : {&samples::kMp3, &samples::kMp4, &samples::kWav, &samples::kAvi}) {
    SCOPED_TRACE(sample->name);
    const std::string file = samples::Make(*sample);
    ASSERT_FALSE(file.empty());
    media::StopHelper();
    const StreamsView alone = Detect(file);
    ASSERT_EQ(alone.status, S_OK);
    ASSERT_FALSE(alone.streams.empty());

    const GraphView first = Render(file);
    ASSERT_EQ(first.status, S_OK);
    EXPECT_EQ(Detect(file), alone);
    EXPECT_EQ(Render(file), first);

    // Kept for one analysis only: another file in between, then the same
    // requests again.
    Render(other);
    EXPECT_EQ(Render(file), first);
    EXPECT_EQ(Detect(file), alone);
    EXPECT_EQ(Render(file), first);
  }
}

// A file replaced between its graph and its streams (another size and time)
// is described as it is now.
TEST_F(MediaReuse, FileChangedBetweenRequestsIsLookedAtAnew) {
  testutil::TempDir dir;
  const std::string file = dir.File("clip.dat");
  std::filesystem::copy_file(samples::Make(samples::kWav), file);
  const GraphView wav = Render(file);
  ASSERT_EQ(wav.status, S_OK);

  std::filesystem::copy_file(samples::Make(samples::kMp4), file, std::filesystem::copy_options::overwrite_existing);
  const StreamsView mp4 = Detect(file);
  ASSERT_EQ(mp4.status, S_OK);
  EXPECT_EQ(mp4.streams.size(), 2u);
  const GraphView again = Render(file);
  EXPECT_EQ(again.status, S_OK);
  EXPECT_NE(again, wav);

  // Gone before the second graph request: it fails as a first one would.
  std::filesystem::remove(file);
  EXPECT_TRUE(FAILED(Render(file).status));
  EXPECT_EQ(again, Render(samples::Make(samples::kMp4)));
}
