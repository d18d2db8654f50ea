#include "support/testutil.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include "app/language.h"
#include "catalogue/codecnames.h"

namespace fs = std::filesystem;

namespace testutil {

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("kvtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

bool HaveFfmpeg() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  return have;
}

bool MakeMedia(const std::string& args, const std::string& out) {
  if (!HaveFfmpeg()) return false;
  const std::string cmd = "ffmpeg -y -nostdin -loglevel error " + args + " '" + out + "' </dev/null";
  return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

std::string CachedMedia(const std::string& name, const std::string& args) {
  static std::mutex m;
  static std::map<std::string, std::string> made;
  static TempDir dir;  // removed at process exit
  std::lock_guard<std::mutex> lock(m);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string out = dir.File(name);
  const std::string result = MakeMedia(args, out) ? out : std::string();
  made[name] = result;
  return result;
}

void LoadShippedTexts() {
  static const bool loaded = [] {
    const std::string data = KV_DATA_DIR;
    return app::ReadLanguageFile(data + "/lang/English.txt") && catalogue::LoadCodecNames(data) == 0;
  }();
  if (!loaded) throw std::runtime_error("cannot load the shipped language file or codecs.xml");
}

}  // namespace testutil
