#pragma once
// Shared by the fuzz targets: the readers take file names, so each input is
// written to a scratch file first. Every process gets a scratch folder of its
// own under $TMPDIR (scripts/fuzz.sh points that at memory), removed at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/pipeline.h"
#include "platform/msgbox.h"

namespace fuzz {

inline const std::string& ScratchFolder() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string* const folder = [] {
    const char* dir = std::getenv("TMPDIR");
    auto* f = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/kvfuzz-" + std::to_string(getpid()));
    mkdir(f->c_str(), 0700);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return f;
  }();
  return *folder;
}

// A path in the scratch folder.
inline std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

// Writes the input to path. With a new inode each time (written beside it and
// renamed over it), a reader that caches by file identity sees a new file.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  const std::string temp = path + ".new";
  if (std::FILE* f = std::fopen(temp.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
  }
}

inline std::string WriteScratch(const uint8_t* data, size_t size, const std::string& name = "input.bin") {
  std::string path = ScratchPath(name);
  WriteInput(path, data, size);
  return path;
}

// No message boxes and no playback test while fuzzing.
inline void Quiet() {
  static const bool once = [] {
    platform::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return 1; });
    analysis::SilentMode = true;
    analysis::FastAnalyze = true;
    (void)ScratchFolder();
    return true;
  }();
  (void)once;
}

// Stops the run with a message: a property the target checks does not hold.
[[noreturn]] inline void Fault(const std::string& what) {
  std::fprintf(stderr, "fuzz target check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzz
