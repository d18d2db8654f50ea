/*
 * Runs single analysis steps on the shared CurrentMediaInfo: the Read functions go through
 * OpenAndRead, which picks a reader by kind, while the probe, playback test and completion hand
 * the record straight on.
 */
#include "analysis/readers.h"

#include "analysis/complete.h"
#include "analysis/file.h"
#include "analysis/framework.h"
#include "analysis/mediainfo.h"
#include "analysis/readertable.h"
#include "analysis/report.h"
#include "analysis/source.h"

namespace analysis {
namespace {

// Opens the file and reads it into CurrentMediaInfo with the kind's reader.
int OpenAndRead(const std::string& fileName, ContainerKind kind) {
  InputFile file;
  ReaderReport report;
  int result = -1;
  // The record is tested first, so without one the file is not opened; either failure leaves
  // result at -1.
  if (!CurrentMediaInfo || !file.Open(fileName)) {
    report.Fail(ReaderText::CannotOpen);
  } else {
    const FileSource source(file, fileName);
    // ReaderOf gives null for Undetected, so kind must have a table entry, as those passed below
    // do.
    result = ReaderOf(kind)(source, fileName, *CurrentMediaInfo, report);
  }
  ShowReaderReport(report);
  return result;
}

}  // namespace

int ReadAvi(const std::string& fileName) { return OpenAndRead(fileName, Avi); }
int ReadMpeg(const std::string& fileName) { return OpenAndRead(fileName, Mpeg); }
int ReadOgg(const std::string& fileName) { return OpenAndRead(fileName, Ogg); }
int ReadRealMedia(const std::string& fileName) { return OpenAndRead(fileName, RealMedia); }
int ReadAsf(const std::string& fileName) { return OpenAndRead(fileName, Asf); }
int ReadMatroska(const std::string& fileName) { return OpenAndRead(fileName, Matroska); }

// Unlike OpenAndRead, this and the two functions below need CurrentMediaInfo set beforehand.
int ProbeDirectShow(const std::string& fileName) { return ProbeDirectShow(fileName, *CurrentMediaInfo); }

int TestPlayback(const std::string& fileName, int mode) { return TestPlayback(fileName, mode, *CurrentMediaInfo); }

void CompleteMediaInfo() { Complete(*CurrentMediaInfo); }

}  // namespace analysis
