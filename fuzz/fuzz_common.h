#pragma once
// Shared by the fuzz targets: the readers take file names, so each input is
// written to a scratch file first. Every process gets a scratch folder of its
// own under $TMPDIR (scripts/fuzz.sh points that at memory), removed at exit.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "platform/media/mediahost.h"
#include "platform/system/msgbox.h"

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

// A record as detection leaves it for an input of size bytes of that kind.
inline std::unique_ptr<analysis::MediaInfo> DetectedRecord(analysis::ContainerKind kind, size_t size) {
  auto mi = analysis::NewMediaInfo();
  mi->containerKind = kind;
  mi->fileSize = static_cast<uint32_t>(size);
  mi->fileSizeKiB = static_cast<uint32_t>(size >> 10);
  return mi;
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

// The media helper (and the processes it starts) runs with the sanitizers
// too, but its crash only costs the analysis an answer. To see it, the helper
// is started through a script that sends its standard error to a file of
// the scratch folder (opened before the helper confines itself) and says
// there how it ended; CheckHelperReports reads the file after each input.
inline std::string HelperLog() { return ScratchPath("helper.log"); }

inline void SendHelperReportsToFile() {
  static const bool once = [] {
    const std::string helper = platform::media::HelperPath(), script = ScratchPath("helper.sh");
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
      // An end by a signal that the sanitizers do not report (SIGTRAP of a
      // GLib error, SIGKILL from the kernel) is said in the same file. A
      // helper that the program kills on a time limit goes with this script
      // (it ends when its parent does), which then says nothing.
      std::fprintf(f,
                   "#!/bin/sh\n'%s' \"$@\" 2>>'%s'\ns=$?\n"
                   "[ $s -gt 128 ] && echo \"==ERROR: helper: signal-$((s - 128)) (no sanitizer report)\" >>'%s'\n"
                   "exit $s\n",
                   helper.c_str(), HelperLog().c_str(), HelperLog().c_str());
      std::fclose(f);
      chmod(script.c_str(), 0755);
      setenv("KELVIDOR_MEDIA_HELPER", script.c_str(), 1);
    }
    // Leaks of the helper are reported when it ends, not for an input.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0:handle_sigill=1").c_str(), 1);
    return true;
  }();
  (void)once;
}

// A report's signature: the error kind and the first frame outside the
// sanitizer runtime and the C library, e.g.
// "SEGV libgstrealmedia.so+0xcfd0" or "heap-buffer-overflow detect.cpp:120".
// The helper's reports are not symbolised: the sanitizer's interceptors,
// linked into the helper, show as "kelvidor-media-helper+0x..." frames, and
// beyondHelper passes over those too, to name the library that called them.
inline std::string ReportSignature(const std::string& report, bool beyondHelper = false) {
  std::string kind = "crash";
  const std::size_t err = report.find("ERROR: ");
  if (err != std::string::npos) {
    std::istringstream words(report.substr(err + 7, 200));
    std::string sanitizer, what;
    words >> sanitizer >> what;  // "AddressSanitizer: heap-buffer-overflow"
    if (!what.empty()) kind = what;
  } else if (report.find("runtime error:") != std::string::npos) {
    kind = "undefined-behavior";
  }
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t hash = line.find_first_not_of(' ');
    if (hash == std::string::npos || line.compare(hash, 1, "#") != 0) continue;
    if (line.find("libasan") != std::string::npos || line.find("libubsan") != std::string::npos ||
        line.find("compiler-rt") != std::string::npos || line.find("libc.so") != std::string::npos ||
        line.find("__interceptor_") != std::string::npos || line.find("__asan_") != std::string::npos ||
        (beyondHelper && line.find("kelvidor-media-helper+0x") != std::string::npos))
      continue;
    // "(/path/lib.so+0x1234)" or "/path/file.cpp:12:3", then " (BuildId: ...)"
    const std::size_t build = line.find(" (BuildId: ");
    if (build != std::string::npos) line.erase(build);
    std::string where;
    const std::size_t open = line.rfind('(');
    if (line.back() == ')' && open != std::string::npos) where = line.substr(open + 1, line.size() - open - 2);
    else where = line.substr(line.rfind(' ') + 1);
    where = where.substr(where.find_last_of('/') + 1);
    const std::size_t row = where.find(':');  // "file.cpp:12:3": the column goes
    if (row != std::string::npos && where.find(':', row + 1) != std::string::npos) where.erase(where.find(':', row + 1));
    return kind + " " + where;
  }
  return kind;
}

// The signatures of known crashes in third-party code (fuzz/known/, named by
// $KV_FUZZ_KNOWN): one per line, "#" starts a comment.
inline const std::vector<std::string>& KnownSignatures() {
  static const std::vector<std::string> known = [] {
    std::vector<std::string> list;
    const char* path = std::getenv("KV_FUZZ_KNOWN");
    std::ifstream in(path ? path : "");
    for (std::string line; std::getline(in, line);) {
      line = line.substr(0, line.find('#'));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (!line.empty()) list.push_back(line);
    }
    return list;
  }();
  return known;
}

// Stops the run on a sanitizer report of the helper's (or its end by a signal)
// that is not a known crash, so that libFuzzer keeps the input; a known one
// is counted.
inline void CheckHelperReports() {
  static std::streamoff done = 0;
  std::ifstream in(HelperLog(), std::ios::binary);
  if (!in) return;
  in.seekg(done);
  std::stringstream text;
  text << in.rdbuf();
  const std::string added = text.str();
  done += static_cast<std::streamoff>(added.size());
  // Each report begins on the line of its first "==ERROR: " or
  // "runtime error: " and runs to the next one.
  std::vector<std::size_t> starts;
  for (const char* mark : {"==ERROR: ", "runtime error: "})
    for (std::size_t at = added.find(mark); at != std::string::npos; at = added.find(mark, at + 1)) {
      const std::size_t line = added.rfind('\n', at);
      starts.push_back(line == std::string::npos ? 0 : line + 1);
    }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  bool afterReport = false;  // the entry before was a (known) sanitizer report
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : added.size();
    const std::string report = added.substr(starts[i], end - starts[i]);
    const std::string signature = ReportSignature(report);
    const std::string beyond = ReportSignature(report, true);
    bool known = false;
    std::string matched = signature;
    for (const std::string& k : KnownSignatures())
      if (signature == k || beyond == k) {
        known = true;
        matched = k;
      }
    // The helper's end (an abort) after a known crash's report is part of it.
    const bool helperEnd = report.compare(0, 24, "==ERROR: helper: signal-") == 0;
    const bool endOfKnown = helperEnd && afterReport;
    afterReport = !helperEnd;
    if (known || endOfKnown) {
      static unsigned seen = 0;
      if (known && seen++ < 3) std::fprintf(stderr, "known helper crash (fuzz/known): %s\n", matched.c_str());
      continue;
    }
    std::fprintf(stderr, "%s", report.c_str());
    Fault("the media helper crashed: " + signature);
  }
}

}  // namespace fuzz
