/*
 * Turns the helper's answers, and the missing-decoder query, into bytes and back. Writer appends
 * fixed-width little-endian numbers and length-prefixed texts; Reader walks the same bytes with
 * one position and one failure flag that stays set. The encoding has no field names or tags, so
 * each Encode and its Decode must handle the same fields in the same order and width. Decoders
 * read on through a failure, which yields zeros and empty values, and test the flag and the end of
 * the data at the end. A Decode that returns false may leave its output partly filled.
 */
#include "platform/wire/mediawire.h"

#include <cstring>

namespace platform::media {

void Writer::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  // Lowest byte first: 0x00040242 goes out as 42 02 04 00.
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}

void Writer::F64(double v) {
  uint64_t bits;
  // Copies the bit pattern; a cast to uint64_t would convert the value and lose the fraction.
  std::memcpy(&bits, &v, sizeof bits);
  U64(bits);
}

void Writer::Text(const std::string& s) {
  U32(static_cast<uint32_t>(s.size()));
  bytes_.insert(bytes_.end(), s.begin(), s.end());
}

void Writer::Bytes(const std::vector<uint8_t>& b) {
  U32(static_cast<uint32_t>(b.size()));
  bytes_.insert(bytes_.end(), b.begin(), b.end());
}

bool Reader::Take(std::size_t n, const uint8_t** p) {
  // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + n could for a huge n.
  // After one failure even a read that would fit is refused, so later fields are not taken from
  // the wrong place.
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
  // Each byte is widened before its shift, because p[3] << 24 as a signed int would reach the sign
  // bit for bytes from 0x80 up.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Reader::U64() {
  // Two statements fix the order, low half first; inside one expression the compiler could make
  // the two calls in either order.
  const uint64_t lo = U32();
  const uint64_t hi = U32();
  return lo | hi << 32;
}

double Reader::F64() {
  const uint64_t bits = U64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string Reader::Text() {
  const uint32_t n = U32();
  const uint8_t* p;
  // An empty result can be a text of length 0 or a failed read; only failed() tells them apart.
  if (!Take(n, &p)) return {};
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<uint8_t> Reader::Bytes() {
  const uint32_t n = U32();
  const uint8_t* p;
  if (!Take(n, &p)) return {};
  return std::vector<uint8_t>(p, p + n);
}

uint32_t Reader::Count(std::size_t minItemSize) {
  const uint32_t n = U32();
  if (failed_) return 0;
  // Dividing avoids the overflow that n * minItemSize could have. With 100 bytes left and items of
  // 14 bytes, 7 passes and 8 is refused. Callers resize their vectors to the result, so this
  // bounds the allocation by the size of the message.
  if (minItemSize != 0 && n > (size_ - pos_) / minItemSize) {
    failed_ = true;
    return 0;
  }
  return n;
}

namespace {

void EncodeStatus(Writer& w, const Status& s) {
  w.I32(static_cast<int32_t>(s.code));
  w.Text(s.text);
}

// False for a code that is none of ours: the answer is malformed.
bool DecodeStatus(Reader& r, Status* s) {
  s->code = static_cast<StatusCode>(r.I32());
  s->text = r.Text();
  // A truncated message reads as code 0, which is Ok and therefore known, so true does not mean
  // that the read succeeded. The caller still has to test failed().
  return IsKnownStatus(s->code);
}

// Encoded bytes per item, field by field: 14 for a pin, 42 for a stream. They must follow the
// Encode functions below; a value too large would make Count refuse valid lists.
constexpr std::size_t kPinSize = 1 + 4 + 4 + 1 + 4;
constexpr std::size_t kStreamSize = 1 + 1 + 8 + 4 + 4 + 8 + 4 + 2 + 2 + 4 + 4;

}  // namespace

void Encode(Writer& w, const RenderAnswer& a) {
  EncodeStatus(w, a.status);
  w.U32(static_cast<uint32_t>(a.graph.filters.size()));
  for (const Filter& f : a.graph.filters) {
    w.Text(f.name);
    w.U8(static_cast<uint8_t>(f.role));
    w.U32(static_cast<uint32_t>(f.pins.size()));
    for (const Pin& p : f.pins) {
      w.U8(static_cast<uint8_t>(p.direction));
      w.I32(p.peerFilter);
      w.I32(p.peerPin);
      w.U8(static_cast<uint8_t>(p.major));
      w.U32(p.subtypeCode);
    }
  }
}

bool Decode(Reader& r, RenderAnswer* a) {
  if (!DecodeStatus(r, &a->status)) return false;
  std::vector<Filter>& filters = a->graph.filters;
  // The smallest filter takes 9 bytes: an empty name's length, the role and a pin count.
  filters.resize(r.Count(4 + 1 + 4));
  for (Filter& f : filters) {
    f.name = r.Text();
    const uint8_t role = r.U8();
    // Checked before the cast, so that no value outside the enumeration gets into the graph. The
    // test against the last enumerator works because the values run from 0 without gaps.
    if (role > static_cast<uint8_t>(FilterRole::Renderer)) return false;
    f.role = static_cast<FilterRole>(role);
    f.pins.resize(r.Count(kPinSize));
    for (Pin& p : f.pins) {
      const uint8_t direction = r.U8();
      p.peerFilter = r.I32();
      p.peerPin = r.I32();
      const uint8_t major = r.U8();
      p.subtypeCode = r.U32();
      if (direction > static_cast<uint8_t>(PinDirection::Output) || major > static_cast<uint8_t>(MajorType::Text))
        return false;
      p.direction = static_cast<PinDirection>(direction);
      p.major = static_cast<MajorType>(major);
    }
  }
  if (r.failed() || !r.AtEnd()) return false;
  // Every connection must name a pin that exists.
  for (const Filter& f : filters) {
    for (const Pin& p : f.pins) {
      if (p.peerFilter < 0) continue;
      if (static_cast<std::size_t>(p.peerFilter) >= filters.size() || p.peerPin < 0 ||
          static_cast<std::size_t>(p.peerPin) >= filters[static_cast<std::size_t>(p.peerFilter)].pins.size())
        return false;
    }
  }
  return true;
}

void Encode(Writer& w, const DetectAnswer& a) {
  EncodeStatus(w, a.status);
  w.U32(static_cast<uint32_t>(a.streams.size()));
  for (const StreamFacts& s : a.streams) {
    w.U8(static_cast<uint8_t>(s.major));
    w.U8(static_cast<uint8_t>(s.format));
    w.F64(s.length);
    w.I32(s.width);
    w.I32(s.height);
    w.U64(static_cast<uint64_t>(s.frameTime));
    w.U32(s.bitRate);
    w.U16(s.formatTag);
    w.U16(s.channels);
    w.U32(s.sampleRate);
    w.U32(s.byteRate);
  }
}

bool Decode(Reader& r, DetectAnswer* a) {
  if (!DecodeStatus(r, &a->status)) return false;
  a->streams.resize(r.Count(kStreamSize));
  for (StreamFacts& s : a->streams) {
    const uint8_t major = r.U8();
    const uint8_t format = r.U8();
    if (major > static_cast<uint8_t>(MajorType::Text) || format > static_cast<uint8_t>(StreamFormat::WaveFormat))
      return false;
    s.major = static_cast<MajorType>(major);
    s.format = static_cast<StreamFormat>(format);
    s.length = r.F64();
    s.width = r.I32();
    s.height = r.I32();
    s.frameTime = static_cast<int64_t>(r.U64());
    s.bitRate = r.U32();
    s.formatTag = r.U16();
    s.channels = r.U16();
    s.sampleRate = r.U32();
    s.byteRate = r.U32();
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
  // 13 bytes at least: three text lengths and the converter flag.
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

// Reports no result: a failure stays in the reader for the caller to test, and the counts after it
// come back as 0.
void DecodeCodes(Reader& r, std::vector<CodeDecoders>* codes) {
  // 13 bytes at least: the code, the flag, the element count and the length of the name.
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

// With a count of 0, only entries without elements pass.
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
  // Seven text lengths of 4 bytes each; an element below has three, plus two numbers, so 20.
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
  // Indexes are checked only once the whole message has been read, so the list sizes they are
  // compared with are final.
  for (const ElementDesc& e : a->elements)
    if (e.plugin >= a->plugins.size()) return false;
  return ElementsExist(a->videoCodes, a->elements.size()) && ElementsExist(a->audioTags, a->elements.size());
}

void Encode(Writer& w, const SplitterAnswer& a) {
  w.Text(a.element);
  w.Text(a.longName);
  w.U8(a.readsFile ? 1 : 0);
}

bool Decode(Reader& r, SplitterAnswer* a) {
  a->element = r.Text();
  a->longName = r.Text();
  a->readsFile = r.U8() != 0;
  return !r.failed() && r.AtEnd();
}

void Encode(Writer& w, const StreamCapsAnswer& a) {
  w.U8(a.parsed ? 1 : 0);
  w.U8(static_cast<uint8_t>(a.major));
  w.U32(a.code);
  w.U8(a.raw ? 1 : 0);
  w.U8(a.image ? 1 : 0);
  w.Text(a.decoder);
  w.Text(a.element);
  w.Text(a.missing);
  w.U16(a.depth);
}

bool Decode(Reader& r, StreamCapsAnswer* a) {
  a->parsed = r.U8() != 0;
  const uint8_t major = r.U8();
  // Unlike the flags, where any nonzero byte counts as true, a major type out of range refuses the
  // answer.
  if (major > static_cast<uint8_t>(MajorType::Text)) return false;
  a->major = static_cast<MajorType>(major);
  a->code = r.U32();
  a->raw = r.U8() != 0;
  a->image = r.U8() != 0;
  a->decoder = r.Text();
  a->element = r.Text();
  a->missing = r.Text();
  a->depth = r.U16();
  return !r.failed() && r.AtEnd();
}

void Encode(Writer& w, const MissingDecoderQuery& q) {
  w.U8(q.audio ? 1 : 0);
  w.U32(q.code);
  w.U32(static_cast<uint32_t>(q.packages.size()));
  for (const MissingDecoderQuery::Package& p : q.packages) {
    w.Text(p.name);
    w.TextList(p.caps);
  }
}

bool Decode(Reader& r, MissingDecoderQuery* q) {
  q->audio = r.U8() != 0;
  q->code = r.U32();
  // A package takes at least 8 bytes: the length of its name and the count of its caps.
  const uint32_t n = r.Count(8);
  q->packages.resize(n);
  for (MissingDecoderQuery::Package& p : q->packages) {
    p.name = r.Text();
    p.caps = r.TextList<std::vector<std::string>>();
  }
  return !r.failed() && r.AtEnd();
}

void Encode(Writer& w, const MissingDecoderAnswer& a) {
  w.Text(a.description);
  w.Text(a.installerDetail);
  w.Text(a.caps);
  w.TextList(a.packages);
}

// An answer with nothing in it is still 16 bytes, three zero lengths and a zero count, and decodes
// as valid; an empty message is refused.
bool Decode(Reader& r, MissingDecoderAnswer* a) {
  a->description = r.Text();
  a->installerDetail = r.Text();
  a->caps = r.Text();
  a->packages = r.TextList<std::vector<std::string>>();
  return !r.failed() && r.AtEnd();
}

}  // namespace platform::media
