#include "shimwarden/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/win32/files.h"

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
  // Only a regular file, reached without following a link: a FIFO would
  // block the writes, a link could point anywhere.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                        0644);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(g_log = ::fdopen(fd, "a"))) ::close(fd);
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
