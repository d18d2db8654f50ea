#include "platform/gst/streamtypes.h"

#include <string_view>

namespace platform::gst {

media::MajorType MajorTypeOf(const GstStructure* s) {
  using media::MajorType;
  if (!s) return MajorType::None;
  const std::string_view name = gst_structure_get_name(s);
  if (name.starts_with("video/") || name.starts_with("image/")) return MajorType::Video;
  if (name == "audio/midi" || name.starts_with("audio/x-midi") || name == "audio/riff-midi") return MajorType::Midi;
  if (name.starts_with("audio/")) return MajorType::Audio;
  if (name.starts_with("text/") || name.starts_with("subpicture/") || name == "application/x-ssa" ||
      name == "application/x-ass" || name.starts_with("subtitle/"))
    return MajorType::Text;
  return MajorType::None;
}

uint32_t SubtypeCodeOf(const GstStructure* s) {
  switch (MajorTypeOf(s)) {
    case media::MajorType::Video: return FourccFromCaps(s);
    case media::MajorType::Audio: return WaveTagFromCaps(s);
    default: return 0;
  }
}

media::StreamFacts StreamFactsOf(const GstStructure* s, const StreamFacts& facts) {
  media::StreamFacts out;
  out.major = MajorTypeOf(s);
  if (out.major == media::MajorType::Video) {
    out.width = facts.width;
    out.height = facts.height;
    out.bitRate = facts.bitrate;
    if (facts.fpsNum > 0 && facts.fpsDen > 0) {
      // The frame time in 100-ns units, cut toward zero so that the frame
      // rate computed back from it is not below the true one.
      out.format = media::StreamFormat::VideoInfo;
      out.frameTime = 10000000LL * facts.fpsDen / facts.fpsNum;
    } else {
      out.format = media::StreamFormat::VideoInfo2;
    }
  } else if (out.major == media::MajorType::Audio) {
    out.format = media::StreamFormat::WaveFormat;
    out.formatTag = WaveTagFromCaps(s);
    out.channels = static_cast<uint16_t>(facts.channels > 0 ? facts.channels : 0);
    out.sampleRate = static_cast<uint32_t>(facts.rate > 0 ? facts.rate : 0);
    if (facts.depth > 0 && (out.formatTag == 0x0001 || out.formatTag == 0x0003)) {
      // Uncompressed: the byte rate follows from the sample layout.
      const auto blockAlign = static_cast<uint16_t>(out.channels * facts.depth / 8);
      out.byteRate = out.sampleRate * blockAlign;
    } else {
      out.byteRate = facts.bitrate / 8;
    }
  }
  return out;
}

}  // namespace platform::gst
