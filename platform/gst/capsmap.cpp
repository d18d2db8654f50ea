#include "platform/gst/capsmap.h"

#include <gst/audio/audio.h>
#include <gst/pbutils/pbutils.h>
#include <gst/riff/riff-media.h>

#include <cstring>

namespace platform::gst {
namespace {

constexpr uint32_t Code(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

// A caps name, optionally with one integer field that must have a value.
struct CapsKey {
  const char* name;
  const char* field;  // null: the name alone decides
  int value;
};

bool Matches(const GstStructure* s, const CapsKey& k) {
  if (!gst_structure_has_name(s, k.name)) return false;
  if (!k.field) return true;
  int v = 0;
  return gst_structure_get_int(s, k.field, &v) && v == k.value;
}

struct VideoCode {
  CapsKey caps;
  uint32_t code;
};

// Compressed video caps and the code that names them.
const VideoCode kVideoCodes[] = {
    {{"video/x-xvid", nullptr, 0}, Code("XVID")},
    {{"video/x-divx", "divxversion", 3}, Code("DIV3")},
    {{"video/x-divx", "divxversion", 4}, Code("DIVX")},
    {{"video/x-divx", "divxversion", 5}, Code("DX50")},
    {{"video/mpeg", "mpegversion", 4}, Code("MP4V")},
    {{"video/x-msmpeg", "msmpegversion", 41}, Code("MPG4")},
    {{"video/x-msmpeg", "msmpegversion", 42}, Code("MP42")},
    {{"video/x-msmpeg", "msmpegversion", 43}, Code("MP43")},
    {{"video/x-wmv", "wmvversion", 1}, Code("WMV1")},
    {{"video/x-wmv", "wmvversion", 2}, Code("WMV2")},
    {{"video/x-wmv", "wmvversion", 3}, Code("WMV3")},
    {{"video/x-h263", nullptr, 0}, Code("H263")},
    {{"video/x-h265", nullptr, 0}, Code("HEVC")},
    {{"video/x-flash-video", nullptr, 0}, Code("FLV1")},
    {{"video/x-vp8", nullptr, 0}, Code("VP80")},
    {{"video/x-vp9", nullptr, 0}, Code("VP90")},
    {{"video/x-av1", nullptr, 0}, Code("AV01")},
    {{"image/jpeg", nullptr, 0}, Code("MJPG")},
    {{"video/x-huffyuv", nullptr, 0}, Code("HFYU")},
    {{"video/x-ffv", "ffvversion", 1}, Code("FFV1")},
    {{"video/x-pn-realvideo", "rmversion", 1}, Code("RV10")},
    {{"video/x-pn-realvideo", "rmversion", 2}, Code("RV20")},
    {{"video/x-pn-realvideo", "rmversion", 3}, Code("RV30")},
    {{"video/x-pn-realvideo", "rmversion", 4}, Code("RV40")},
    {{"video/x-dv", nullptr, 0}, Code("dvsd")},
    {{"video/x-cinepak", nullptr, 0}, Code("cvid")},
    {{"video/x-indeo", "indeoversion", 3}, Code("IV32")},
    {{"video/x-indeo", "indeoversion", 4}, Code("IV41")},
    {{"video/x-indeo", "indeoversion", 5}, Code("IV50")},
    {{"video/x-dirac", nullptr, 0}, Code("drac")},
};

// Uncompressed YUV layouts whose DirectShow subtype is their code.
const char* const kYuvCodes[] = {"I420", "YV12", "YUY2", "UYVY", "YVYU", "NV12", "Y41P", "YVU9"};

struct WaveTag {
  CapsKey caps;
  uint16_t tag;
};

const WaveTag kWaveTags[] = {
    {{"audio/x-alaw", nullptr, 0}, 0x0006},
    {{"audio/x-mulaw", nullptr, 0}, 0x0007},
    {{"audio/ms-gsm", nullptr, 0}, 0x0031},
    {{"audio/x-truespeech", nullptr, 0}, 0x0022},
    {{"audio/x-ac3", nullptr, 0}, 0x2000},
    {{"audio/ac3", nullptr, 0}, 0x2000},
    {{"audio/x-dts", nullptr, 0}, 0x2001},
    {{"audio/x-wma", "wmaversion", 1}, 0x0160},
    {{"audio/x-wma", "wmaversion", 2}, 0x0161},
    {{"audio/x-wma", "wmaversion", 3}, 0x0162},
    {{"audio/x-wma", "wmaversion", 4}, 0x0163},
    {{"audio/x-vorbis", nullptr, 0}, 0x674F},
    {{"audio/x-flac", nullptr, 0}, 0xF1AC},
    {{"audio/x-opus", nullptr, 0}, 0x704F},
    {{"audio/x-sipro", nullptr, 0}, 0x0130},
    {{"audio/x-pn-realaudio", "raversion", 1}, 0x2002},
    {{"audio/x-pn-realaudio", "raversion", 2}, 0x2003},
    {{"audio/x-pn-realaudio", "raversion", 8}, 0x2004},
};

// Our own caps for codes the RIFF helper does not know: the RealVideo codes,
// which the RealMedia demuxer feeds with these caps.
struct OwnVideoCaps {
  uint32_t code;
  const char* caps;
};

const OwnVideoCaps kOwnVideoCaps[] = {
    {Code("RV10"), "video/x-pn-realvideo, rmversion=(int)1"},
    {Code("RV13"), "video/x-pn-realvideo, rmversion=(int)1"},
    {Code("RV20"), "video/x-pn-realvideo, rmversion=(int)2"},
    {Code("RV30"), "video/x-pn-realvideo, rmversion=(int)3"},
    {Code("RV40"), "video/x-pn-realvideo, rmversion=(int)4"},
};

struct OwnAudioCaps {
  uint16_t tag;
  const char* caps;
};

// Only codes that a demuxer can feed to a decoder: the RealMedia demuxer's
// caps for RealAudio 28.8 and Cook. (No demuxer of AVI, WAV or ASF files has
// caps for VP9, HEVC or AV1 codes or for the Sipro, FLAC, Opus, HE-AAC or
// S/PDIF AC-3 tags, and the RealMedia demuxer none for RealAudio 14.4: a
// graph decodes none of them, so none counts as decodable.)
const OwnAudioCaps kOwnAudioCaps[] = {
    {0x2003, "audio/x-pn-realaudio, raversion=(int)2"},  // RealAudio 28.8
    {0x2004, "audio/x-pn-realaudio, raversion=(int)8"},  // RealAudio Cook
};

uint32_t CodeFromText(const char* text) {
  if (!text || std::strlen(text) != 4) return 0;
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace

uint32_t FourccFromCaps(const GstStructure* s) {
  if (!s) return 0;
  if (gst_structure_has_name(s, "video/x-h264")) {
    // Length-prefixed (MP4, Matroska) or start codes (elementary streams).
    const char* format = gst_structure_get_string(s, "stream-format");
    const bool avc = (format && std::strcmp(format, "avc") == 0) || gst_structure_has_field(s, "codec_data");
    return avc ? Code("AVC1") : Code("H264");
  }
  if (gst_structure_has_name(s, "video/x-wmv")) {
    // ASF pads keep the stream's own code (WMV2, WVC1, ...).
    const uint32_t own = CodeFromText(gst_structure_get_string(s, "format"));
    if (own) return own;
  }
  if (gst_structure_has_name(s, "video/x-raw")) {
    const char* format = gst_structure_get_string(s, "format");
    if (!format) return 0;
    for (const char* yuv : kYuvCodes)
      if (std::strcmp(format, yuv) == 0) return CodeFromText(yuv);
    if (std::strcmp(format, "GRAY8") == 0) return Code("Y800");
    return 0;
  }
  for (const VideoCode& v : kVideoCodes)
    if (Matches(s, v.caps)) return v.code;
  return 0;
}

uint16_t WaveTagFromCaps(const GstStructure* s) {
  if (!s) return 0;
  if (gst_structure_has_name(s, "audio/x-raw")) {
    const char* format = gst_structure_get_string(s, "format");
    return format && format[0] == 'F' ? 0x0003 : 0x0001;  // IEEE float or PCM
  }
  if (gst_structure_has_name(s, "audio/mpeg")) {
    int version = 0, layer = 0;
    gst_structure_get_int(s, "mpegversion", &version);
    if (version == 2 || version == 4) return 0x00FF;  // AAC
    if (version != 1) return 0;
    gst_structure_get_int(s, "layer", &layer);
    return layer == 3 ? 0x0055 : 0x0050;
  }
  if (gst_structure_has_name(s, "audio/x-adpcm")) {
    const char* layout = gst_structure_get_string(s, "layout");
    if (!layout) return 0;
    if (std::strcmp(layout, "microsoft") == 0) return 0x0002;
    if (std::strcmp(layout, "dvi") == 0) return 0x0011;
    return 0;
  }
  for (const WaveTag& t : kWaveTags)
    if (Matches(s, t.caps)) return t.tag;
  return 0;
}

GstCaps* CapsForFourcc(uint32_t fourcc) {
  if (GstCaps* caps = gst_riff_create_video_caps(fourcc, nullptr, nullptr, nullptr, nullptr, nullptr)) return caps;
  for (const OwnVideoCaps& c : kOwnVideoCaps)
    if (c.code == fourcc) return gst_caps_from_string(c.caps);
  return nullptr;
}

GstCaps* CapsForWaveTag(uint16_t tag) {
  if (tag == 0) return nullptr;
  if (GstCaps* caps = gst_riff_create_audio_caps(tag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return caps;
  for (const OwnAudioCaps& c : kOwnAudioCaps)
    if (c.tag == tag) return gst_caps_from_string(c.caps);
  return nullptr;
}

std::string WaveTagFormatName(uint16_t tag) {
  if (tag == 0x0001) return "PCM";
  if (tag == 0x0003) return "IEEE Float";
  if (tag == 0) return {};
  static const bool ready = (gst_pb_utils_init(), true);
  (void)ready;
  char* riffName = nullptr;
  GstCaps* caps = gst_riff_create_audio_caps(tag, nullptr, nullptr, nullptr, nullptr, &riffName, nullptr);
  if (!caps) {
    g_free(riffName);
    caps = CapsForWaveTag(tag);
    if (!caps) return {};
  }
  std::string name;
  caps = gst_caps_fixate(caps);
  if (gchar* description = gst_pb_utils_get_codec_description(caps)) {
    // Caps pbutils does not know are described by their media type.
    if (!gst_structure_has_name(gst_caps_get_structure(caps, 0), description)) name = description;
    g_free(description);
  }
  if (name.empty() && riffName) name = riffName;
  g_free(riffName);
  gst_caps_unref(caps);
  return name;
}

std::vector<uint32_t> KnownFourccs() {
  std::vector<uint32_t> codes = {Code("AVC1"), Code("H264"), Code("Y800")};
  for (const VideoCode& v : kVideoCodes) codes.push_back(v.code);
  for (const char* yuv : kYuvCodes) codes.push_back(CodeFromText(yuv));
  for (const OwnVideoCaps& c : kOwnVideoCaps) codes.push_back(c.code);
  return codes;
}

media::StatusCode StatusOfError(const GError* err) {
  unsigned domain = 0;
  if (err->domain == GST_CORE_ERROR) domain = 1;
  else if (err->domain == GST_LIBRARY_ERROR) domain = 2;
  else if (err->domain == GST_RESOURCE_ERROR) domain = 3;
  else if (err->domain == GST_STREAM_ERROR) domain = 4;
  return media::FrameworkStatus(domain, static_cast<unsigned>(err->code));
}

bool IsRawVideo(const GstStructure* s) { return s && gst_structure_has_name(s, "video/x-raw"); }

bool IsRawAudio(const GstStructure* s) { return s && gst_structure_has_name(s, "audio/x-raw"); }

StreamFacts FactsFromCaps(const GstStructure* s) {
  StreamFacts f;
  if (!s) return f;
  gst_structure_get_int(s, "width", &f.width);
  gst_structure_get_int(s, "height", &f.height);
  if (!gst_structure_get_fraction(s, "framerate", &f.fpsNum, &f.fpsDen)) f.fpsNum = f.fpsDen = 0;
  gst_structure_get_int(s, "channels", &f.channels);
  gst_structure_get_int(s, "rate", &f.rate);
  int bitrate = 0;
  if (gst_structure_get_int(s, "bitrate", &bitrate) && bitrate > 0) f.bitrate = static_cast<uint32_t>(bitrate);
  if (gst_structure_has_name(s, "audio/x-raw")) {
    if (const char* format = gst_structure_get_string(s, "format")) {
      const GstAudioFormat af = gst_audio_format_from_string(format);
      if (af != GST_AUDIO_FORMAT_UNKNOWN) f.depth = GST_AUDIO_FORMAT_INFO_WIDTH(gst_audio_format_get_info(af));
    }
  }
  return f;
}

}  // namespace platform::gst
