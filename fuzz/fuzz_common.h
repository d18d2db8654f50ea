#pragma once
// Shared by the fuzz targets: the readers take file names, so each input is
// written to one scratch file per process first.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/pipeline.h"
#include "platform/msgbox.h"

namespace fuzz {

inline const std::string& ScratchPath(const char* suffix) {
  static const std::string path = [suffix] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/kvfuzz-" + std::to_string(getpid()) + suffix;
  }();
  return path;
}

inline const std::string& WriteScratch(const uint8_t* data, size_t size, const char* suffix = ".bin") {
  const std::string& path = ScratchPath(suffix);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// No message boxes and no playback test while fuzzing.
inline void Quiet() {
  static const bool once = [] {
    platform::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return 1; });
    analysis::SilentMode = true;
    analysis::FastAnalyze = true;
    std::atexit([] { std::remove(ScratchPath(".bin").c_str()); });
    return true;
  }();
  (void)once;
}

}  // namespace fuzz
