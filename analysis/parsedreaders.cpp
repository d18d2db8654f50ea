#include "analysis/parsedreaders.h"

#include <iterator>

#include "analysis/aac.h"
#include "analysis/ac3.h"
#include "analysis/aiff.h"
#include "analysis/amr.h"
#include "analysis/au.h"
#include "analysis/caf.h"
#include "analysis/dts.h"
#include "analysis/dv.h"
#include "analysis/flac.h"
#include "analysis/flv.h"
#include "analysis/isobmff.h"
#include "analysis/mpegaudio.h"
#include "analysis/mpegts.h"
#include "analysis/wave.h"
#include "analysis/wavpack.h"

namespace analysis {
namespace {

// One line per reader, in the order they are tried: strong signatures first,
// sync words last. Of those MPEG audio comes first: it is the commonest, and
// it claims a file only after many agreeing frames, which the other three
// formats' data does not hold (their own searches would scan every MP3's
// first block for their sync words in vain).
constexpr ParsedReaderEntry kReaders[] = {
    {"ISO base media", DescribeIsoMedia},
    {"Wave", DescribeWave},
    {"AIFF", DescribeAiff},
    {"AU", DescribeAu},
    {"CAF", DescribeCaf},
    {"FLAC", DescribeFlac},
    {"FLV", DescribeFlv},
    {"AMR", DescribeAmr},
    {"WavPack", DescribeWavPack},
    {"MPEG-TS", DescribeMpegTs},
    {"DV", DescribeDv},
    {"MPEG audio", DescribeMpegAudio},
    {"AAC", DescribeAac},
    {"AC-3", DescribeAc3},
    {"DTS", DescribeDts},
};

}  // namespace

std::span<const ParsedReaderEntry> ParsedReaders() { return {std::begin(kReaders), std::end(kReaders)}; }

int DescribeParsed(const ByteSource& source, ParsedFile& file, ReaderReport& report, const ParsedReaderEntry** used) {
  if (used) *used = nullptr;
  for (const ParsedReaderEntry& reader : ParsedReaders()) {
    ParsedFile found;
    ReaderReport told;
    const int result = reader.describe(source, found, told);
    if (result != 0 && !told.error && !told.outOfMemory) continue;  // not its format
    file = std::move(found);
    report = std::move(told);
    if (used) *used = &reader;
    return result == 0 ? 0 : -1;
  }
  return -1;
}

}  // namespace analysis
