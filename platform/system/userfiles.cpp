#include "platform/system/userfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/newfile.h"
#include "platform/system/paths.h"
#include "platform/system/regularfile.h"

namespace platform {

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// The files edited here are a few kilobytes; a larger one is not ours to read whole.
constexpr off_t kMaxFile = 16 << 20;

}  // namespace

std::string EditTarget(const std::string& path) {
  std::string at = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    at = target.front() == '/' ? target : FolderOf(at) + "/" + target;
  }
  return path;
}

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  struct stat st;
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    if (missing && errno == ENOENT) *missing = true;
    return std::nullopt;
  }
  if (st.st_size > kMaxFile) {
    ::close(fd);
    errno = EFBIG;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > static_cast<std::size_t>(kMaxFile)) {
      ::close(fd);
      errno = EFBIG;
      return std::nullopt;
    }
  }
  ::close(fd);
  return bytes;
}

WriteResult WriteFileIfChanged(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::string target = EditTarget(path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const bool modeDiffers = exists && (st.st_mode & 07777) != static_cast<mode_t>(mode);
  if (exists && !modeDiffers) {
    const std::optional<std::string> old = ReadWholeFile(target);
    if (old && *old == bytes) return WriteResult::kUnchanged;
  }
  if (!MakeFolders(FolderOf(target), 0755)) return WriteResult::kFailed;
  if (const int err = WriteFileAtomically(target, bytes, mode); err != 0) {
    errno = err;
    return WriteResult::kFailed;
  }
  // A replaced file keeps its mode: the one asked for is set afterwards.
  if (modeDiffers && ::chmod(target.c_str(), static_cast<mode_t>(mode)) != 0) return WriteResult::kFailed;
  return WriteResult::kWritten;
}

TextLines TextLines::Parse(std::string_view bytes) {
  TextLines text;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      text.lines.push_back({std::string(bytes.substr(start)), {}});
      break;
    }
    const bool cr = lf > start && bytes[lf - 1] == '\r';
    const std::size_t textEnd = cr ? lf - 1 : lf;
    text.lines.push_back({std::string(bytes.substr(start, textEnd - start)), cr ? "\r\n" : "\n"});
    start = lf + 1;
  }
  return text;
}

std::string TextLines::Join() const {
  std::string out;
  for (const Line& line : lines) out += line.text + line.end;
  return out;
}

std::string TextLines::NewLineEnd() const {
  for (const Line& line : lines)
    if (!line.end.empty()) return line.end;
  return "\n";
}

EditResult EditUserFile(const std::string& path, const std::function<bool(TextLines& text)>& edit) {
  const std::string target = EditTarget(path);
  bool missing = false;
  const std::optional<std::string> bytes = ReadWholeFile(target, &missing);
  if (!bytes) return missing ? EditResult::kUnchanged : EditResult::kFailed;
  TextLines text = TextLines::Parse(*bytes);
  if (!edit(text)) return EditResult::kUnchanged;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return EditResult::kReadOnly;
  const std::string joined = text.Join();
  if (joined == *bytes) return EditResult::kUnchanged;
  return WriteFileAtomically(target, joined, 0600) == 0 ? EditResult::kWritten : EditResult::kFailed;
}

}  // namespace platform
