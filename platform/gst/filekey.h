#pragma once
// A file as it is on disk: the same path, file and contents as far as its
// size and modification time tell. Answers kept for a file are used only
// while its key is unchanged. The helper has each file as the descriptor the
// program opened it with (platform/media/mediahost.h).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::gst {

struct FileKey {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
  bool operator==(const FileKey&) const = default;
};

// None when fd is not open on a regular file.
inline std::optional<FileKey> KeyOf(const std::string& path, int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileKey{path, st.st_dev, st.st_ino, st.st_size,
                 static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace platform::gst
