/*
 * Converts class identifiers to and from their braced text and derives stable ones from names.
 * NameBasedClsid turns the namespace into bytes, feeds these and then the name to one Sha1 object,
 * and packs the start of the digest into an identifier after setting its version and variant bits.
 * ElementClassId does this under a fixed namespace, so a change to that constant, the byte order
 * or the hashing would change the identifiers derived from the same names.
 */
#include "platform/store/clsid.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/system/utf8.h"

namespace platform {
namespace {

// SHA-1 (FIPS 180-4), enough for short names.
class Sha1 {
 public:
  // A full block is compressed at once, so used_ stays below 64 between calls and input may arrive
  // in pieces of any size.
  void Update(const uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      block_[used_++] = data[i];
      if (used_ == 64) Compress();
    }
    length_ += size;
  }

  // Pads through Update and so uses up the state: call it once, after the last input.
  std::array<uint8_t, 20> Finish() {
    // Taken before the padding, because Update adds the padding bytes to length_ too.
    const uint64_t bits = length_ * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    const uint8_t zero = 0;
    while (used_ != 56) Update(&zero, 1);
    // The length goes in high byte first; its eighth byte fills the block, which runs the last
    // Compress. With 27 bytes of input, 0x80 makes 28, 28 zeros reach 56, and the length ends at
    // 64.
    for (int i = 7; i >= 0; --i) {
      const auto b = static_cast<uint8_t>(bits >> (8 * i));
      Update(&b, 1);
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 4; ++k) out[static_cast<std::size_t>(4 * i + k)] = static_cast<uint8_t>(h_[i] >> (24 - 8 * k));
    return out;
  }

 private:
  // n must be 1 to 31: a shift by 32 is undefined.
  static uint32_t Rotl(uint32_t v, int n) { return v << n | v >> (32 - n); }

  void Compress() {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
             static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    used_ = 0;
  }

  uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint8_t block_[64] = {};
  std::size_t used_ = 0;
  uint64_t length_ = 0;
};

// The namespace of the element identifiers.
constexpr CLSID kElementNamespace{0x5BE32B9B, 0x052D, 0x4FAC, {0x8B, 0x0D, 0x70, 0x2B, 0x13, 0x67, 0x30, 0x41}};

// The identifier's bytes in network order, as RFC 4122 hashes them.
std::array<uint8_t, 16> Bytes(const CLSID& g) {
  std::array<uint8_t, 16> b{};
  // Shifts give the same bytes on any host: Data1 0x5BE32B9B becomes 5B E3 2B 9B.
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(g.Data1 >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(g.Data2 >> 8);
  b[5] = static_cast<uint8_t>(g.Data2);
  b[6] = static_cast<uint8_t>(g.Data3 >> 8);
  b[7] = static_cast<uint8_t>(g.Data3);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(8 + i)] = g.Data4[i];
  return b;
}

}  // namespace

std::string StringFromCLSID(const CLSID& g) {
  // 38 characters and the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::optional<CLSID> CLSIDFromString(std::string_view text) {
  // The fixed length also keeps text[i + 1] below within the text.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  uint8_t b[16];
  std::size_t k = 0;
  for (std::size_t i = 1; i < 37;) {
    // The dashes stand between whole pairs, so the 32 digits left fill all 16 bytes of b.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[k++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  CLSID g;
  g.Data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return g;
}

CLSID NameBasedClsid(const CLSID& nameSpace, std::string_view name) {
  Sha1 sha;
  const std::array<uint8_t, 16> ns = Bytes(nameSpace);
  sha.Update(ns.data(), ns.size());
  sha.Update(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  std::array<uint8_t, 20> h = sha.Finish();
  // Keeps the low four bits: 0xC7 becomes 0x57, so Data3 begins with the digit 5.
  h[6] = static_cast<uint8_t>((h[6] & 0x0F) | 0x50);  // version 5
  h[8] = static_cast<uint8_t>((h[8] & 0x3F) | 0x80);  // RFC 4122 variant
  CLSID g;
  // The digest's last 4 of 20 bytes are dropped.
  g.Data1 = static_cast<uint32_t>(h[0]) << 24 | static_cast<uint32_t>(h[1]) << 16 | static_cast<uint32_t>(h[2]) << 8 | h[3];
  g.Data2 = static_cast<uint16_t>(h[4] << 8 | h[5]);
  g.Data3 = static_cast<uint16_t>(h[6] << 8 | h[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = h[static_cast<std::size_t>(8 + i)];
  return g;
}

// The name is hashed byte for byte, so a difference in case gives another identifier.
CLSID ElementClassId(std::string_view elementName) { return NameBasedClsid(kElementNamespace, elementName); }

}  // namespace platform
