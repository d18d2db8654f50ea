#pragma once
// Opening a file to read it whole: only a regular file is read. A FIFO would
// block the open until a writer comes, and a device may never end.
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace platform {

// The descriptor of a regular file opened for reading, or -1 with errno set
// (EISDIR for a folder, EINVAL for anything else that is not a regular file).
// The descriptor stays non-blocking, which changes nothing for a regular
// file. st, when given, receives the file's status.
int OpenRegularFile(const std::string& path, struct stat* st = nullptr);

// The same as a stdio stream in "r" mode, or nullptr.
std::FILE* OpenRegularFileStream(const std::string& path);

}  // namespace platform
