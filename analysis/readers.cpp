#include "analysis/readers.h"

#include "analysis/asf.h"
#include "analysis/avi.h"
#include "analysis/file.h"
#include "analysis/matroska.h"
#include "analysis/mediainfo.h"
#include "analysis/mpeg.h"
#include "analysis/ogg.h"
#include "analysis/pipeline.h"
#include "analysis/realmedia.h"
#include "analysis/source.h"
#include "texts/texts.h"

namespace analysis {

using namespace texts;
namespace {

using Describe = int (*)(const ByteSource&, MediaInfo&, ReaderReport&);

// Opens the file and describes it into CurrentMediaInfo; -1 with
// LangStrings[kTextCannotOpen] when it cannot be opened.
int OpenAndDescribe(const std::string& fileName, Describe describe) {
  InputFile file;
  if (!CurrentMediaInfo || !file.Open(fileName)) {
    SetLastErrorText(LangStrings[kTextCannotOpen]);
    return -1;
  }
  const FileSource source(file, fileName);
  ReaderReport report;
  const int result = describe(source, *CurrentMediaInfo, report);
  ShowReaderReport(report);
  return result;
}

}  // namespace

int ReadAvi(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeAvi); }
int ReadMpeg(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeMpeg); }
int ReadOgg(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeOgg); }
int ReadRealMedia(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeRealMedia); }
int ReadAsf(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeAsf); }
int ReadMatroska(const std::string& fileName) { return OpenAndDescribe(fileName, DescribeMatroska); }

}  // namespace analysis
