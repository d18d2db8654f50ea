// Memory of a file list of many analysed files: adds N records (default
// 100000) with typical paths and texts to the list and prints the resident
// memory before and after.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "analysis/mediainfo.h"
#include "app/columns.h"
#include "app/filelist.h"
#include "app/language.h"
#include "platform/system/paths.h"
#include "platform/system/textfield.h"

namespace {

// Reads one field of the process status in KiB: atol skips the blanks after the name and stops at
// the unit, so "VmRSS:   1234 kB" gives 1234. 0 when no line begins with field.
long ResidentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  app::ReadLanguageFile(platform::ProgramFolder() + "/lang/English.txt");
  app::columnIds = {0, 2, 14, 4, 8, 7, 16, 19, 34};  // eight filled columns
  // Measured after the texts and column ids are set, so that their memory is not counted as the
  // list's.
  const long before = ResidentKiB("VmRSS:");
  app::FileList list;
  for (int i = 0; i < n; ++i) {
    // A new record each time, since AddFileItem is handed the ownership.
    auto mi = analysis::NewMediaInfo();
    platform::SetText(mi->containerLabel, "AVI");
    platform::SetText(mi->videoFourcc, "XVID");
    platform::SetText(mi->videoCodecName, "Xvid MPEG-4");
    platform::SetText(mi->audio[0].codecName, "MPEG Layer-3");
    mi->width = 720;
    mi->height = 576;
    mi->frameRate = 25000;
    mi->videoDuration = 5400;
    mi->audio[0].duration = 5400;
    mi->audio[0].sampleRate = 48000;
    mi->qualityPercent = 70;
    list.AddFileItem(std::move(mi), "/home/user/Videos/Holidays 2026/Day " + std::to_string(i) + "/clip.avi");
  }
  // Read while list is still in scope, so its records are resident.
  const long after = ResidentKiB("VmRSS:");
  // A growth of 102400 KiB over 100000 files prints 100.0 MiB and 1049 bytes a file; the peak is
  // the whole process's, not the list's alone.
  std::printf("%d files: %.1f MiB for the list (%.0f bytes a file), peak %.1f MiB\n", n,
              static_cast<double>(after - before) / 1024.0,
              static_cast<double>(after - before) * 1024.0 / n, static_cast<double>(ResidentKiB("VmHWM:")) / 1024.0);
  return 0;
}
