#include "platform/mediawire.h"

#include <cstring>

namespace platform::media {

void Writer::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(static_cast<uint32_t>(bits));
  U32(static_cast<uint32_t>(bits >> 32));
}

void Writer::Text(const std::string& s) {
  U32(static_cast<uint32_t>(s.size()));
  bytes_.insert(bytes_.end(), s.begin(), s.end());
}

void Writer::Bytes(const std::vector<uint8_t>& b) {
  U32(static_cast<uint32_t>(b.size()));
  bytes_.insert(bytes_.end(), b.begin(), b.end());
}

void Writer::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  for (uint8_t b : g.Data4) U8(b);
}

void Writer::MediaType(const AM_MEDIA_TYPE& mt) {
  Guid(mt.majortype);
  Guid(mt.subtype);
  Guid(mt.formattype);
  Bytes(mt.format);
}

bool Reader::Take(std::size_t n, const uint8_t** p) {
  if (failed_ || n > size_ - pos_) {
    failed_ = true;
    return false;
  }
  *p = data_ + pos_;
  pos_ += n;
  return true;
}

uint8_t Reader::U8() {
  const uint8_t* p;
  return Take(1, &p) ? p[0] : 0;
}

uint16_t Reader::U16() {
  const uint8_t* p;
  if (!Take(2, &p)) return 0;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Reader::U32() {
  const uint8_t* p;
  if (!Take(4, &p)) return 0;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

double Reader::F64() {
  const uint64_t lo = U32();
  const uint64_t hi = U32();
  const uint64_t bits = lo | hi << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string Reader::Text() {
  const uint32_t n = U32();
  const uint8_t* p;
  if (!Take(n, &p)) return {};
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<uint8_t> Reader::Bytes() {
  const uint32_t n = U32();
  const uint8_t* p;
  if (!Take(n, &p)) return {};
  return std::vector<uint8_t>(p, p + n);
}

GUID Reader::Guid() {
  GUID g;
  g.Data1 = U32();
  g.Data2 = U16();
  g.Data3 = U16();
  for (uint8_t& b : g.Data4) b = U8();
  return g;
}

AM_MEDIA_TYPE Reader::MediaType() {
  AM_MEDIA_TYPE mt;
  mt.majortype = Guid();
  mt.subtype = Guid();
  mt.formattype = Guid();
  mt.format = Bytes();
  return mt;
}

uint32_t Reader::Count(std::size_t minItemSize) {
  const uint32_t n = U32();
  if (failed_) return 0;
  if (minItemSize != 0 && n > (size_ - pos_) / minItemSize) {
    failed_ = true;
    return 0;
  }
  return n;
}

namespace {

constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kMediaTypeSize = 3 * kGuidSize + 4;

}  // namespace

void Encode(Writer& w, const RenderAnswer& a) {
  w.I32(a.status);
  w.Text(a.message);
  w.U32(static_cast<uint32_t>(a.filters.size()));
  for (const FilterDesc& f : a.filters) {
    w.Text(f.name);
    w.U32(static_cast<uint32_t>(f.pins.size()));
    for (const PinDesc& p : f.pins) {
      w.U8(p.direction);
      w.Text(p.name);
      w.I32(p.peerFilter);
      w.I32(p.peerPin);
      w.MediaType(p.mediaType);
    }
  }
}

bool Decode(Reader& r, RenderAnswer* a) {
  a->status = r.I32();
  a->message = r.Text();
  const uint32_t nFilters = r.Count(8);
  a->filters.resize(nFilters);
  for (FilterDesc& f : a->filters) {
    f.name = r.Text();
    const uint32_t nPins = r.Count(1 + 4 + 8 + kMediaTypeSize);
    f.pins.resize(nPins);
    for (PinDesc& p : f.pins) {
      p.direction = r.U8();
      p.name = r.Text();
      p.peerFilter = r.I32();
      p.peerPin = r.I32();
      p.mediaType = r.MediaType();
    }
  }
  if (r.failed() || !r.AtEnd()) return false;
  // Every connection must name a pin that exists.
  for (const FilterDesc& f : a->filters) {
    for (const PinDesc& p : f.pins) {
      if (p.direction > kPinOutput) return false;
      if (p.peerFilter < 0) continue;
      if (static_cast<std::size_t>(p.peerFilter) >= a->filters.size() || p.peerPin < 0 ||
          static_cast<std::size_t>(p.peerPin) >= a->filters[static_cast<std::size_t>(p.peerFilter)].pins.size())
        return false;
    }
  }
  return true;
}

void Encode(Writer& w, const DetectAnswer& a) {
  w.I32(a.status);
  w.Text(a.message);
  w.U32(static_cast<uint32_t>(a.streams.size()));
  for (const StreamDesc& s : a.streams) {
    w.MediaType(s.mediaType);
    w.F64(s.length);
  }
}

bool Decode(Reader& r, DetectAnswer* a) {
  a->status = r.I32();
  a->message = r.Text();
  const uint32_t n = r.Count(kMediaTypeSize + 8);
  a->streams.resize(n);
  for (StreamDesc& s : a->streams) {
    s.mediaType = r.MediaType();
    s.length = r.F64();
  }
  return !r.failed() && r.AtEnd();
}

void Encode(Writer& w, const DecodersAnswer& a) {
  w.U32(static_cast<uint32_t>(a.decoders.size()));
  for (const DecoderDesc& d : a.decoders) {
    w.Text(d.element);
    w.Text(d.longName);
    w.Text(d.moduleFile);
    w.U8(d.converter ? 1 : 0);
  }
  w.Text(a.formatName);
}

bool Decode(Reader& r, DecodersAnswer* a) {
  const uint32_t n = r.Count(13);
  a->decoders.resize(n);
  for (DecoderDesc& d : a->decoders) {
    d.element = r.Text();
    d.longName = r.Text();
    d.moduleFile = r.Text();
    d.converter = r.U8() != 0;
  }
  a->formatName = r.Text();
  return !r.failed() && r.AtEnd();
}

namespace {

void EncodeCodes(Writer& w, const std::vector<CodeDecoders>& codes) {
  w.U32(static_cast<uint32_t>(codes.size()));
  for (const CodeDecoders& c : codes) {
    w.U32(c.code);
    w.U8(c.converter ? 1 : 0);
    w.U32(static_cast<uint32_t>(c.elements.size()));
    for (uint32_t e : c.elements) w.U32(e);
    w.Text(c.formatName);
  }
}

void DecodeCodes(Reader& r, std::vector<CodeDecoders>* codes) {
  const uint32_t n = r.Count(13);
  codes->resize(n);
  for (CodeDecoders& c : *codes) {
    c.code = r.U32();
    c.converter = r.U8() != 0;
    const uint32_t m = r.Count(4);
    c.elements.resize(m);
    for (uint32_t& e : c.elements) e = r.U32();
    c.formatName = r.Text();
  }
}

bool ElementsExist(const std::vector<CodeDecoders>& codes, std::size_t count) {
  for (const CodeDecoders& c : codes)
    for (uint32_t e : c.elements)
      if (e >= count) return false;
  return true;
}

}  // namespace

void Encode(Writer& w, const InventoryAnswer& a) {
  w.U32(static_cast<uint32_t>(a.plugins.size()));
  for (const PluginDesc& p : a.plugins) {
    w.Text(p.name);
    w.Text(p.filename);
    w.Text(p.version);
    w.Text(p.description);
    w.Text(p.package);
    w.Text(p.origin);
    w.Text(p.license);
  }
  w.U32(static_cast<uint32_t>(a.elements.size()));
  for (const ElementDesc& e : a.elements) {
    w.Text(e.name);
    w.Text(e.longName);
    w.Text(e.klass);
    w.U32(e.plugin);
    w.U32(e.rank);
  }
  EncodeCodes(w, a.videoCodes);
  EncodeCodes(w, a.audioTags);
}

bool Decode(Reader& r, InventoryAnswer* a) {
  const uint32_t nPlugins = r.Count(7 * 4);
  a->plugins.resize(nPlugins);
  for (PluginDesc& p : a->plugins) {
    p.name = r.Text();
    p.filename = r.Text();
    p.version = r.Text();
    p.description = r.Text();
    p.package = r.Text();
    p.origin = r.Text();
    p.license = r.Text();
  }
  const uint32_t nElements = r.Count(3 * 4 + 8);
  a->elements.resize(nElements);
  for (ElementDesc& e : a->elements) {
    e.name = r.Text();
    e.longName = r.Text();
    e.klass = r.Text();
    e.plugin = r.U32();
    e.rank = r.U32();
  }
  DecodeCodes(r, &a->videoCodes);
  DecodeCodes(r, &a->audioTags);
  if (r.failed() || !r.AtEnd()) return false;
  for (const ElementDesc& e : a->elements)
    if (e.plugin >= a->plugins.size()) return false;
  return ElementsExist(a->videoCodes, a->elements.size()) && ElementsExist(a->audioTags, a->elements.size());
}

}  // namespace platform::media
