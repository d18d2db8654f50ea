#include "platform/gst/missingdecoder.h"

#include <gst/pbutils/pbutils.h>

#include <string>

#include "platform/gst/capsmap.h"

namespace platform::gst {
namespace {

std::string Take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// A package serves the stream when one of its caps meets the stream's. A
// caps text that does not parse (a damaged list) serves nothing.
bool Serves(const media::MissingDecoderQuery::Package& package, const GstCaps* stream) {
  for (const std::string& text : package.caps) {
    GstCaps* caps = gst_caps_from_string(text.c_str());
    if (!caps) continue;
    const bool meets = gst_caps_can_intersect(caps, stream);
    gst_caps_unref(caps);
    if (meets) return true;
  }
  return false;
}

// The detail is "gstreamer|1.0|APPLICATION|DESCRIPTION|decoder-CAPS"; pbutils
// names this process as the application, and the installer shows that name
// to the user: the program's is given in its place.
std::string AsTheProgramsDetail(std::string detail) {
  const std::size_t a = detail.find('|', detail.find('|') + 1);
  const std::size_t b = a == std::string::npos ? a : detail.find('|', a + 1);
  if (b != std::string::npos) detail.replace(a + 1, b - a - 1, "kelvidor");
  return detail;
}

}  // namespace

media::MissingDecoderAnswer DescribeMissingDecoder(const media::MissingDecoderQuery& query) {
  media::MissingDecoderAnswer answer;
  GstCaps* caps = query.audio ? CapsForWaveTag(static_cast<uint16_t>(query.code)) : CapsForFourcc(query.code);
  if (!caps) return answer;
  static const bool ready = (gst_pb_utils_init(), true);
  (void)ready;
  answer.description = Take(gst_pb_utils_get_decoder_description(caps));
  // The installer's detail takes fixed caps: the RIFF helper's may carry
  // ranges (a frame rate, a sample rate) where a file would have one value.
  GstCaps* fixed = gst_caps_fixate(gst_caps_copy(caps));
  answer.installerDetail = AsTheProgramsDetail(Take(gst_missing_decoder_installer_detail_new(fixed)));
  gst_caps_unref(fixed);
  answer.caps = Take(gst_caps_to_string(caps));
  for (const media::MissingDecoderQuery::Package& p : query.packages)
    if (Serves(p, caps)) answer.packages.push_back(p.name);
  gst_caps_unref(caps);
  return answer;
}

}  // namespace platform::gst
