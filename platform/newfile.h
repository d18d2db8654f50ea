#pragma once
// Writing a file anew without following what is at its name: the bytes go to
// a new file beside it (created exclusively, so never through a link), which
// is then renamed over the name. A symbolic link planted there is replaced,
// its target left alone, and a reader never sees a half-written file.
#include <cstddef>
#include <string>

namespace platform {

// False, with nothing left behind, when the file cannot be written (the
// folder is missing or not writable, the name is a folder).
bool WriteNewFile(const std::string& path, const void* data, std::size_t size);

}  // namespace platform
