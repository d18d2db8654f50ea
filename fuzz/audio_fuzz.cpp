// Fuzz target: one of the audio file readers (MPEG audio, WAVE and Wave64, AIFF, AU,
// CAF, FLAC; KV_FUZZ_AUDIO picks it) on one input held in memory. The reader
// must keep to its read budget, and what it answers must hold together: a
// stream when it recognised the file, nothing and a text only when not, no
// more stream bytes than the file has.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/aiff.h"
#include "analysis/au.h"
#include "analysis/caf.h"
#include "analysis/flac.h"
#include "analysis/id3.h"
#include "analysis/mpegaudio.h"
#include "analysis/wave.h"
#include "fuzz/fuzz_common.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace analysis;
  // The ID3v2 look of the readers that skip tags in front: a header a tag.
  constexpr int id3Reads = kMaxId3v2Tags;
  constexpr std::size_t id3Bytes = 10 * kMaxId3v2Tags;
#if KV_FUZZ_AUDIO == 1
  const auto reader = DescribeMpegAudio;
  const int maxReads = kMpegAudioMaxReads;
  const std::size_t maxBytes = kMpegAudioMaxBytes;
#elif KV_FUZZ_AUDIO == 2
  // Wave, then Wave64 where it is not a wave file: each reads the head, and
  // one of them each chunk header and the format, "fact" and "ds64" bodies.
  const auto reader = +[](const ByteSource& s, ParsedFile& f, ReaderReport& r) {
    const int rc = DescribeWave(s, f, r);
    return rc == 0 || r.error.has_value() ? rc : DescribeWave64(s, f, r);
  };
  const int maxReads = 2 + kWaveMaxChunks + 3;
  const std::size_t maxBytes = 2 * 40 + kWaveMaxChunks * 24 + kWaveFormatRead + 8 + 24;
#elif KV_FUZZ_AUDIO == 3
  const auto reader = DescribeAiff;
  const int maxReads = 1 + kAiffMaxChunks + 2;
  const std::size_t maxBytes = 12 + kAiffMaxChunks * 8 + 22 + 8;
#elif KV_FUZZ_AUDIO == 4
  const auto reader = DescribeAu;
  const int maxReads = 1;
  const std::size_t maxBytes = 24;
#elif KV_FUZZ_AUDIO == 5
  const auto reader = DescribeCaf;
  const int maxReads = 1 + kCafMaxChunks + 2;
  const std::size_t maxBytes = 8 + kCafMaxChunks * 12 + 32 + 16;
#elif KV_FUZZ_AUDIO == 6
  const auto reader = DescribeFlac;
  const int maxReads = id3Reads + 1 + kFlacMaxBlocks;
  const std::size_t maxBytes = id3Bytes + 42 + 4 * kFlacMaxBlocks;
#else
#error "KV_FUZZ_AUDIO names no reader"
#endif
  (void)id3Reads;
  (void)id3Bytes;
  const MemorySource memory(std::span<const uint8_t>(data, size));
  const CountingSource source(memory);
  ParsedFile file;
  ReaderReport report;
  const int rc = reader(source, file, report);
  if (source.reads() > maxReads) fuzz::Fault("more reads than the budget");
  if (source.requested() > maxBytes) fuzz::Fault("more bytes read than the budget");
  if (rc != 0 && rc != -1) fuzz::Fault("a result other than 0 or -1");
  if (rc == 0) {
    if (file.streams.empty()) fuzz::Fault("a recognised file without a stream");
    if (report.error.has_value()) fuzz::Fault("a failure text for a recognised file");
    if (file.containerCaps.empty()) fuzz::Fault("no container caps");
    for (const ParsedStream& s : file.streams) {
      if (s.bytes > size) fuzz::Fault("more stream bytes than the file has");
      if (!(s.duration >= 0) || std::isinf(s.duration)) fuzz::Fault("a length that is no number");
    }
  } else if (!file.streams.empty()) {
    fuzz::Fault("streams of a file not recognised");
  }
  return 0;
}
