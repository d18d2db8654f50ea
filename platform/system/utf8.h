#pragma once
// Texts as the platform layer stores and converts them: UTF-8 sequences,
// UTF-16 (the wide texts of files and stored values) and hexadecimal digits.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the byte
// does not start a well-formed sequence (overlong forms, surrogates and code
// points above U+10FFFF are not well-formed).
inline std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  std::size_t n;
  char32_t v;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return n;
}

inline bool ValidUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = DecodeUtf8(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Appends s with U+FFFD in place of each byte that begins no well-formed
// sequence, the way GLib shows a file name that is not UTF-8; valid text is
// appended unchanged, in runs rather than sequence by sequence.
inline void AppendValidUtf8(std::string& out, std::string_view s) {
  std::size_t run = 0;  // where the valid bytes not yet appended begin
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = DecodeUtf8(s, i, &cp);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
}

// s with U+FFFD in place of each byte that begins no well-formed sequence;
// valid text is unchanged.
inline std::string ValidUtf8Copy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendValidUtf8(out, s);
  return out;
}

// Appends the UTF-8 form of a code point (up to U+10FFFF).
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// How a UTF-16 text is turned into UTF-8.
struct Utf16Options {
  bool stopAtZero = false;   // the text ends at its first zero unit
  bool escapeBytes = false;  // U+DC80..U+DCFF give back the bytes 0x80..0xFF (see Utf8ToUtf16)
};

// UTF-16 code units to UTF-8: a high and a low surrogate make one character;
// any other surrogate becomes U+FFFD, unless escapeBytes gives back its byte.
// unit(k) returns the k-th of count units.
template <class UnitAt>
std::string Utf16ToUtf8(std::size_t count, UnitAt unit, Utf16Options options = {}) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u == 0 && options.stopAtZero) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (options.escapeBytes && u >= 0xDC80 && u <= 0xDCFF)
        out += static_cast<char>(u - 0xDC00);
      else
        AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// UTF-16LE bytes to UTF-8; an odd last byte is ignored.
inline std::string Utf16LeToUtf8(const unsigned char* p, std::size_t size, Utf16Options options = {}) {
  return Utf16ToUtf8(
      size / 2, [p](std::size_t k) { return static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8)); }, options);
}

// UTF-8 to UTF-16 code units. Bytes that are not UTF-8 become the lone
// surrogates U+DC80..U+DCFF, so that any bytes survive the round trip.
inline std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = DecodeUtf8(s, i, &cp);
    if (n == 0) {
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform
