// The media helper answers a file's graph, its streams and its second graph
// from one run of the framework: the answers must be those that separate
// runs give, and a file that changed in between is looked at anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/media/decoders.h"
#include "platform/media/mediaclient.h"
#include "platform/media/mediahost.h"
#include "support/samples.h"
#include "support/testutil.h"

using namespace platform;

namespace {

// Everything a graph answers, as text, to compare whole.
struct GraphView {
  media::StatusCode status = media::StatusCode::Failed;
  std::vector<std::string> lines;
  bool operator==(const GraphView&) const = default;
};

GraphView Render(const std::string& file) {
  GraphView v;
  const media::RenderAnswer answer = media::RenderGraph(file);
  v.status = answer.status.code;
  v.lines.push_back(answer.status.text);
  for (const media::Filter& f : answer.graph.filters) {
    v.lines.push_back(f.name);
    for (const media::Pin& p : f.pins) {
      v.lines.push_back(std::string(" ") + (p.direction == media::PinDirection::Input ? "in " : "out ") +
                        std::to_string(p.peerFilter) + "." + std::to_string(p.peerPin) + " " +
                        std::to_string(static_cast<int>(p.major)) + "/" + std::to_string(p.subtypeCode));
    }
  }
  return v;
}

struct StreamsView {
  media::StatusCode status = media::StatusCode::Failed;
  std::vector<std::string> streams;
  bool operator==(const StreamsView&) const = default;
};

StreamsView Detect(const std::string& file) {
  StreamsView v;
  const media::DetectAnswer answer = media::DetectStreams(file);
  v.status = answer.status.code;
  for (const media::StreamFacts& s : answer.streams) {
    v.streams.push_back(std::to_string(static_cast<int>(s.major)) + "/" + std::to_string(static_cast<int>(s.format)) +
                        " " + std::to_string(s.length) + " " + std::to_string(s.width) + "x" +
                        std::to_string(s.height) + " " + std::to_string(s.frameTime) + " " +
                        std::to_string(s.bitRate) + " " + std::to_string(s.formatTag) + " " +
                        std::to_string(s.channels) + " " + std::to_string(s.sampleRate) + " " +
                        std::to_string(s.byteRate));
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
    ASSERT_EQ(alone.status, media::StatusCode::Ok);
    ASSERT_FALSE(alone.streams.empty());

    const GraphView first = Render(file);
    ASSERT_EQ(first.status, media::StatusCode::Ok);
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
  ASSERT_EQ(wav.status, media::StatusCode::Ok);

  std::filesystem::copy_file(samples::Make(samples::kMp4), file, std::filesystem::copy_options::overwrite_existing);
  const StreamsView mp4 = Detect(file);
  ASSERT_EQ(mp4.status, media::StatusCode::Ok);
  EXPECT_EQ(mp4.streams.size(), 2u);
  const GraphView again = Render(file);
  EXPECT_EQ(again.status, media::StatusCode::Ok);
  EXPECT_NE(again, wav);

  // Gone before the second graph request: it fails as a first one would.
  std::filesystem::remove(file);
  EXPECT_TRUE(media::IsFailure(Render(file).status));
  EXPECT_EQ(again, Render(samples::Make(samples::kMp4)));
}

// Files handed on ahead are discovered in parallel, in processes of the
// helper's; the answers are those a file asked about alone gets. Files the
// analysis passes over (an empty one, one skipped) hold nothing up.
TEST_F(MediaReuse, PrefetchedFilesAnswerAsAlone) {
  const std::vector<const samples::Sample*> kinds = {&samples::kMp3, &samples::kMp4, &samples::kWav, &samples::kAvi};
  std::vector<std::string> files;
  std::vector<GraphView> graphs;
  std::vector<StreamsView> streams;
  for (const samples::Sample* sample : kinds) {
    files.push_back(samples::Make(*sample));
    ASSERT_FALSE(files.back().empty());
    media::StopHelper();
    streams.push_back(Detect(files.back()));
    graphs.push_back(Render(files.back()));
    ASSERT_EQ(graphs.back().status, media::StatusCode::Ok);
  }
  testutil::TempDir dir;
  const std::string empty = dir.File("empty.dat");
  testutil::WriteFile(empty, "");
  std::vector<std::string> handedOn = {empty};
  for (const std::string& f : files) handedOn.insert(handedOn.end(), {f, f + ".skipped"});
  ASSERT_TRUE(media::PrefetchFiles(handedOn));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(Render(files[i]), graphs[i]);
    EXPECT_EQ(Detect(files[i]), streams[i]);
    EXPECT_EQ(Render(files[i]), graphs[i]);
  }
  EXPECT_TRUE(media::PrefetchFiles({}));
}

// A prefetched file that changed before it was asked for is looked at anew;
// so is one whose decoders were disabled in between.
TEST_F(MediaReuse, PrefetchedAnswerIsDroppedWhenFileOrRanksChange) {
  testutil::TempDir dir;
  const std::string file = dir.File("clip.dat");
  std::filesystem::copy_file(samples::Make(samples::kWav), file);
  const std::string mp3 = samples::Make(samples::kMp3);
  const GraphView mp3Graph = Render(mp3);
  ASSERT_EQ(mp3Graph.status, media::StatusCode::Ok);
  const GraphView mp4Graph = Render(samples::Make(samples::kMp4));

  ASSERT_TRUE(media::PrefetchFiles({file, mp3}));
  std::filesystem::copy_file(samples::Make(samples::kMp4), file, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(Render(file).lines, mp4Graph.lines);

  // Every decoder of the graph's audio disabled: the prefetched, complete
  // graph is not given.
  std::set<std::string> decoders;
  for (const std::string& line : mp3Graph.lines)
    if (line.find("decoder") != std::string::npos || line.find("Decoder") != std::string::npos) decoders.insert(line);
  ASSERT_FALSE(decoders.empty());
  std::set<std::string> elements;
  for (int i = 0; i < 20; ++i) {
    const GraphView g = Render(mp3);
    if (g.status != media::StatusCode::Ok) break;
    const std::vector<media::DecoderDesc> found = AudioDecoders(0x0055);
    for (const media::DecoderDesc& d : found) elements.insert(d.element);
    media::SetDisabledElements(elements);
    ASSERT_TRUE(media::PrefetchFiles({mp3}));
  }
  EXPECT_NE(Render(mp3).status, media::StatusCode::Ok);
  media::SetDisabledElements({});
  EXPECT_EQ(Render(mp3), mp3Graph);
  EXPECT_TRUE(media::PrefetchFiles({}));
}
