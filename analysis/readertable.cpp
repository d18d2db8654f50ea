#include "analysis/readertable.h"

#include "analysis/asf.h"
#include "analysis/avi.h"
#include "analysis/framework.h"
#include "analysis/matroska.h"
#include "analysis/mpeg.h"
#include "analysis/ogg.h"
#include "analysis/realmedia.h"

namespace analysis {
namespace {

// One of our own readers, over the bytes alone.
template <int (*Describe)(const ByteSource&, MediaInfo&, ReaderReport&)>
int Own(const ByteSource& source, const std::string&, MediaInfo& mi, ReaderReport& report) {
  return Describe(source, mi, report);
}

// A file only the media framework opens: its detector describes the streams.
int Probe(const ByteSource&, const std::string& fileName, MediaInfo& mi, ReaderReport&) {
  return ProbeDirectShow(fileName, mi);
}

// The same for a file named ".mp3": its first audio track is MPEG Layer-3,
// whatever the probe found.
int ProbeMp3(const ByteSource&, const std::string& fileName, MediaInfo& mi, ReaderReport&) {
  const int result = ProbeDirectShow(fileName, mi);
  mi.audio[0].formatTag = 0x0055;
  return result;
}

struct Entry {
  ContainerKind kind;
  ReadFunction read;
};

constexpr Entry kReaders[] = {
    {Avi, Own<DescribeAvi>},
    {Mpeg, Own<DescribeMpeg>},
    {Ogg, Own<DescribeOgg>},
    {RealMedia, Own<DescribeRealMedia>},
    {DirectShow, Probe},
    {Asf, Own<DescribeAsf>},
    {Mp3, ProbeMp3},
    {Matroska, Own<DescribeMatroska>},
};

}  // namespace

ReadFunction ReaderOf(ContainerKind kind) {
  for (const Entry& e : kReaders)
    if (e.kind == kind) return e.read;
  return nullptr;
}

}  // namespace analysis
