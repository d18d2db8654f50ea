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

// Writes all of bytes to fd, a short or interrupted write continued; false
// when a write fails (errno set) or takes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace platform
