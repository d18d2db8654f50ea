#pragma once
// Caps texts of the audio streams of the sample containers (WAVE, AIFF, AU,
// CAF) and of the elementary audio files, as the demuxers and parsers give
// them but with only the fields that choose a decoder and name the code: the
// rate, the channels and their positions, and the codec data are the parse's
// own fields, and one text for many files is one look-up for a run.
#include <string>

namespace analysis::audiocaps {

// The raw sample format name for a sample of bits (rounded up to whole
// bytes) stored in that byte order; float for IEEE samples. Empty when there
// is no such format (float of other than 32 or 64 bits, more than 32 bits).
inline std::string RawFormat(unsigned bits, bool bigEndian, bool isFloat, bool isSigned = true) {
  const unsigned bytes = (bits + 7) / 8;
  if (isFloat) {
    if (bytes != 4 && bytes != 8) return {};
    return std::string(bytes == 4 ? "F32" : "F64") + (bigEndian ? "BE" : "LE");
  }
  if (bytes == 1) return isSigned ? "S8" : "U8";
  if (bytes < 2 || bytes > 4) return {};
  return std::string(isSigned ? "S" : "U") + std::to_string(bytes * 8) + (bigEndian ? "BE" : "LE");
}

// "audio/x-raw, format=(string)S16LE, layout=(string)interleaved"; empty
// without a format.
inline std::string RawCaps(const std::string& format) {
  return format.empty() ? std::string() : "audio/x-raw, format=(string)" + format + ", layout=(string)interleaved";
}

inline std::string IntField(const char* name, long long value) {
  return std::string(", ") + name + "=(int)" + std::to_string(value);
}

}  // namespace analysis::audiocaps
