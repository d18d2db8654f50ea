#pragma once
// Byte builders shared by the tests of the audio file readers (MPEG audio,
// WAVE, AIFF, AU, CAF, FLAC), and the call of one reader on bytes in memory.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace audiotest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Le(Bytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Be(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline Bytes Le16(uint16_t v) { Bytes b; Le(b, v, 2); return b; }
inline Bytes Le32(uint32_t v) { Bytes b; Le(b, v, 4); return b; }
inline Bytes Le64(uint64_t v) { Bytes b; Le(b, v, 8); return b; }
inline Bytes Be16(uint16_t v) { Bytes b; Be(b, v, 2); return b; }
inline Bytes Be32(uint32_t v) { Bytes b; Be(b, v, 4); return b; }
inline Bytes Be64(uint64_t v) { Bytes b; Be(b, v, 8); return b; }

// An ID3v2 tag of that version with body bytes of padding (syncsafe size).
inline Bytes Id3v2(uint32_t body, uint8_t version = 3, bool footer = false) {
  Bytes b = Text("ID3");
  b.push_back(version);
  b.push_back(0);
  b.push_back(footer ? 0x10 : 0);
  for (int s = 21; s >= 0; s -= 7) b.push_back(static_cast<uint8_t>(body >> s & 0x7F));
  b.resize(b.size() + body, 0);
  if (footer) {
    Bytes f(b.begin(), b.begin() + 10);
    std::memcpy(f.data(), "3DI", 3);
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// The result of one reader on bytes.
struct Result {
  int rc = 0;
  analysis::ParsedFile file;
  analysis::ReaderReport report;
  int reads = 0;
  std::size_t requested = 0, largest = 0;
  const analysis::ParsedStream& stream() const { return file.streams.at(0); }
};

using Reader = int (*)(const analysis::ByteSource&, analysis::ParsedFile&, analysis::ReaderReport&);

inline Result Parse(Reader reader, const Bytes& bytes) {
  const analysis::MemorySource memory(bytes);
  const analysis::CountingSource source(memory);
  Result r;
  r.rc = reader(source, r.file, r.report);
  r.reads = source.reads();
  r.requested = source.requested();
  r.largest = source.largest();
  return r;
}

}  // namespace audiotest
