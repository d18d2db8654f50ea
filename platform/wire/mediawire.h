#pragma once
// What crosses the pipe between the program and its media helper process: the
// requests, the answers, and their byte encoding.
//
// A message is a 32-bit little-endian length followed by that many bytes. A
// request's bytes begin with its Request code; an answer's bytes are the
// encoding of the answer to that request. Texts are a 32-bit length and UTF-8
// bytes. Decoding checks every length against the bytes that remain, so a
// damaged answer is refused, never over-read.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wire/mediadata.h"

namespace platform::media {

enum class Request : uint8_t {
  Render = 1,         // text path -> RenderAnswer
  Detect = 2,         // text path -> DetectAnswer
  VideoDecoders = 3,  // u32 four-character code -> DecodersAnswer
  AudioDecoders = 4,  // u16 wave format tag -> DecodersAnswer
  SetDisabled = 5,    // u32 count, texts (element names) -> empty answer
  ArmFault = 6,       // u8 Fault -> empty answer
  Inventory = 7,      // u32 count, u32 four-character codes -> InventoryAnswer
  Prefetch = 8,       // u32 count, texts (paths; none: drop them all) -> empty answer
  Splitter = 9,       // text caps of a file's type -> SplitterAnswer
  StreamCaps = 10,    // text caps of a stream -> StreamCapsAnswer
  MissingDecoder = 11, // MissingDecoderQuery -> MissingDecoderAnswer
  PluginSources = 12, // nothing -> texts (paths the registry's answers follow from)
};

// A fault the helper makes happen during its next Render or Detect request,
// so that tests can show that a crashing or hanging framework is survived.
enum class Fault : uint8_t { None = 0, Crash = 1, Hang = 2 };

// Longest message either side accepts.
constexpr uint32_t kMaxMessage = 16u << 20;

class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v);
  void F64(double v);
  void Text(const std::string& s);
  void Bytes(const std::vector<uint8_t>& b);
  // A u32 count and that many texts (a vector or a set of strings).
  template <typename Texts>
  void TextList(const Texts& texts) {
    U32(static_cast<uint32_t>(texts.size()));
    for (const std::string& t : texts) Text(t);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads what a Writer wrote. A read past the end sets failed() and yields
// zero or empty values.
class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit Reader(const std::vector<uint8_t>& b) : Reader(b.data(), b.size()) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  double F64();
  std::string Text();
  std::vector<uint8_t> Bytes();
  // What Writer::TextList wrote, into a vector or a set of strings.
  template <typename Texts>
  Texts TextList() {
    Texts texts;
    const uint32_t n = Count(4);
    for (uint32_t i = 0; i < n; ++i) texts.insert(texts.end(), Text());
    return texts;
  }
  // A count of items of at least minItemSize bytes each: refused (0, failed)
  // when the rest of the message cannot hold that many.
  uint32_t Count(std::size_t minItemSize);
  bool failed() const { return failed_; }
  bool AtEnd() const { return pos_ == size_; }

 private:
  bool Take(std::size_t n, const uint8_t** p);
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

struct DecoderDesc {
  std::string element;     // factory name, e.g. "avdec_mpeg4"
  std::string longName;    // e.g. "libav MPEG-4 part 2 decoder"
  std::string moduleFile;  // plugin module file name, e.g. "libgstlibav.so"
  bool converter = false;  // a converter standing in for a raw format
};

// Installed decoders that accept a code or tag, the one autoplugging picks
// first, and the name of the format the code or tag stands for.
struct DecodersAnswer {
  std::vector<DecoderDesc> decoders;
  std::string formatName;  // e.g. "MPEG-1 Layer 3 (MP3)"
};

// The splitter autoplugging plugs for the caps of a file's type (the first
// demuxer or parser of decodebin's list that accepts them); empty names when
// none does.
struct SplitterAnswer {
  std::string element;   // factory name, e.g. "qtdemux"
  std::string longName;  // e.g. "QuickTime demuxer"
  // The splitter reads the file itself (ASF): it stands in the source's place.
  bool readsFile = false;
};

// What the registry says of the caps of one stream: the media type they stand
// for, the code that names them, and the decoder that autoplugging chooses
// for them (platform/gst/decoderchoice.h).
struct StreamCapsAnswer {
  bool parsed = false;  // the caps text was understood
  MajorType major = MajorType::None;
  // The code of the caps as a connection carries it: a video four-character
  // code or an audio wave format tag; 0 when none stands for them.
  uint32_t code = 0;
  bool raw = false;      // uncompressed: reaches the renderer without a decoder
  bool image = false;    // a still image (image/...)
  std::string decoder;   // long-name of the chosen decoder; empty when none is installed
  std::string element;   // its factory name
  // The missing decoder as a missing-plugin message describes it ("MPEG-1
  // Layer 3 (MP3) decoder"), for when none is installed.
  std::string missing;
  uint16_t depth = 0;    // bits per sample of raw audio; 0 otherwise
};

// What is installed, as the framework's registry describes it: plugins,
// element factories, and for every four-character code and wave format tag
// the decoders that accept it. Disabling marks do not hide anything here: an
// element's rank is the one it was installed with.
struct PluginDesc {
  std::string name;         // e.g. "libav"
  std::string filename;     // full path of the module file
  std::string version;      // e.g. "1.22.0"
  std::string description;
  std::string package;      // e.g. "GStreamer FFMPEG Plug-ins (Debian)"
  std::string origin;       // e.g. "https://tracker.debian.org/pkg/gst-libav1.0"
  std::string license;
};

struct ElementDesc {
  std::string name;      // factory name, e.g. "avdec_mpeg4"
  std::string longName;  // e.g. "libav MPEG-4 part 2 decoder"
  std::string klass;     // e.g. "Codec/Decoder/Video"
  uint32_t plugin = 0;   // index in InventoryAnswer::plugins
  uint32_t rank = 0;
};

// The installed elements that decode one code or tag, the one autoplugging
// picks first; for a raw format the converter that handles it.
struct CodeDecoders {
  uint32_t code = 0;
  bool converter = false;
  std::vector<uint32_t> elements;  // indexes in InventoryAnswer::elements
  std::string formatName;          // of a tag: the name of its format
};

struct InventoryAnswer {
  std::vector<PluginDesc> plugins;
  std::vector<ElementDesc> elements;  // by name
  std::vector<CodeDecoders> videoCodes;  // codes that some decoder accepts
  std::vector<CodeDecoders> audioTags;   // tags that some decoder accepts, by tag
};

// A stream whose decoder is missing, by its code, and the decoder packages
// of the distribution to match against it: each a name and the caps of the
// streams it decodes.
struct MissingDecoderQuery {
  bool audio = false;  // a wave format tag, else a four-character code
  uint32_t code = 0;
  struct Package {
    std::string name;
    std::vector<std::string> caps;
  };
  std::vector<Package> packages;
};

// What GStreamer says of that missing decoder: its description ("MPEG-1
// Layer 3 (MP3) decoder") and the detail string its plugin installer takes,
// the caps the code stands for, and the packages of the query whose caps
// meet them, in the query's order. All empty when no caps stand for the code.
struct MissingDecoderAnswer {
  std::string description;
  std::string installerDetail;
  std::string caps;
  std::vector<std::string> packages;
};

// The request's bytes after its code, and the answer.
void Encode(Writer& w, const MissingDecoderQuery& q);
bool Decode(Reader& r, MissingDecoderQuery* q);
void Encode(Writer& w, const MissingDecoderAnswer& a);
bool Decode(Reader& r, MissingDecoderAnswer* a);

void Encode(Writer& w, const RenderAnswer& a);
void Encode(Writer& w, const DetectAnswer& a);
void Encode(Writer& w, const DecodersAnswer& a);
void Encode(Writer& w, const InventoryAnswer& a);
void Encode(Writer& w, const SplitterAnswer& a);
void Encode(Writer& w, const StreamCapsAnswer& a);
// False when the bytes are not a complete, well-formed answer.
bool Decode(Reader& r, RenderAnswer* a);
bool Decode(Reader& r, DetectAnswer* a);
bool Decode(Reader& r, DecodersAnswer* a);
bool Decode(Reader& r, InventoryAnswer* a);
bool Decode(Reader& r, SplitterAnswer* a);
bool Decode(Reader& r, StreamCapsAnswer* a);

}  // namespace platform::media
