#include "shimwarden/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace shimwarden {
namespace {

std::FILE* g_log = nullptr;

}  // namespace

void OpenLog() {
  using namespace platform;
  if (g_log) return;
  char folder[MAX_PATH];
  const DWORD n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::string path = std::string(folder) + "/pvplugin.log";
  if (path.size() >= MAX_PATH) return;
  g_log = std::fopen(path.c_str(), "ae");
}

void CloseLog() {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

void LogLine(const char* format, ...) {
  if (!g_log) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_log, format, args);
  va_end(args);
  std::fputc('\n', g_log);
  std::fflush(nullptr);
}

}  // namespace shimwarden
