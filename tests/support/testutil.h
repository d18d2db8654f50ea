#pragma once
// Helpers shared by the tests: temporary folders, small files, media made by ffmpeg.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

// A fresh folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);
// The bytes of a file as a string (empty when it cannot be read).
std::string ReadText(const std::string& path);

// Little-endian byte builders for fixtures.
void PutU16(std::vector<uint8_t>& b, uint16_t v);
void PutU32(std::vector<uint8_t>& b, uint32_t v);
void PutTag(std::vector<uint8_t>& b, const char* tag);  // four bytes

// True when ffmpeg can be run.
bool HaveFfmpeg();
// Runs "ffmpeg -y -loglevel error <args> <out>"; true on success. The result is
// cached per process by its argument text.
bool MakeMedia(const std::string& args, const std::string& out);
// A media file made by ffmpeg in a process-wide cache folder; empty on failure.
std::string CachedMedia(const std::string& name, const std::string& args);

// Loads data/lang/English.txt into LangStrings (through the language loader's
// file reader), and data/codecs.xml into the codec lists once per process.
void LoadShippedTexts();

}  // namespace testutil
