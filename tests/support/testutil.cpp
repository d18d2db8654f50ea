#include "support/testutil.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

namespace {

// With KV_FIXTURE_CAPTURE naming a folder, every file the tests write (and the
// first 64 KiB of every file ffmpeg makes for them) is also kept there, named
// after its content and its own name; scripts/make-fuzz-corpus.sh builds the
// fuzz corpus from them.
void Capture(const std::string& path, const char* data, std::size_t size) {
  const char* folder = std::getenv("KV_FIXTURE_CAPTURE");
  if (!folder || !*folder) return;
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  std::ofstream out(fs::path(folder) / (std::string(hex) + "-" + fs::path(path).filename().string()),
                    std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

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
  Capture(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  Capture(path, text.data(), text.size());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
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
  if (!result.empty()) {
    std::vector<uint8_t> head = ReadFile(result);
    head.resize(std::min<std::size_t>(head.size(), 65536));
    Capture(result, reinterpret_cast<const char*>(head.data()), head.size());
  }
  made[name] = result;
  return result;
}

void LoadShippedTexts() {
  const std::string data = KV_DATA_DIR;
  static const bool codecs = catalogue::LoadCodecNames(data) == 0;
  // The texts at every call: a test's state guard puts back the texts it found.
  if (!codecs || !app::ReadLanguageFile(data + "/lang/English.txt"))
    throw std::runtime_error("cannot load the shipped language file or codecs.xml");
}

}  // namespace testutil
