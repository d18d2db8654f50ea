#pragma once
// Writing a file anew without following what is at its name: the bytes go to
// a new file beside it (created exclusively, so never through a link), which
// is then renamed over the name. A symbolic link planted there is replaced,
// its target left alone, and a reader never sees a half-written file.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// False, with nothing left behind and errno naming the first failure, when
// the file cannot be written (the folder is missing or not writable, the
// name is a folder, the disk is full).
bool WriteNewFile(const std::string& path, const void* data, std::size_t size);

// WriteNewFile in pieces, for a file too large to be held whole: the pieces
// go to the new file beside path as they come, and Commit renames it over
// path. A writer that goes without Commit, or whose open or a write failed,
// leaves nothing behind.
class NewFileWriter {
 public:
  explicit NewFileWriter(const std::string& path);
  ~NewFileWriter();
  NewFileWriter(const NewFileWriter&) = delete;
  NewFileWriter& operator=(const NewFileWriter&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  bool Write(std::string_view bytes);
  bool Commit();

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// Writes all of bytes to fd, a short or interrupted write continued; false
// when a write fails (errno set) or takes nothing.
bool WriteAll(int fd, std::string_view bytes);

// Replaces the file at path with bytes: a new file beside it
// ("<name>.tmp.XXXXXX"), written, synced, renamed over the old one, then the
// folder synced, so that a reader sees the old or the new bytes and a crash
// leaves one of them. A new file gets mode; a file that is replaced keeps its
// mode. Returns 0, or the errno of the failure (the new file is removed).
// keepFd, when given, receives the open descriptor of the new file.
int WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0600,
                        int* keepFd = nullptr);

// Removes what WriteFileAtomically of path left behind when its process was
// killed. Only for a caller that holds the lock under which path is written.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace platform
