// The decoder checks of codes and tags against what a real decodebin graph
// does with a file that carries them: the check finds a decoder exactly when
// the graph decodes the stream, and names the decoder the graph plugged.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gst/capsmap.h"
#include "platform/gst/decoderchoice.h"
#include "platform/gst/gstlayer.h"
#include "support/samples.h"
#include "support/testutil.h"

namespace {

using namespace platform::gst;

uint32_t Code(const char* c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

// The decoder autoplugging picks for caps among the installed decoders of at
// least marginal rank, or null. A new reference.
GstElementFactory* ChooseDecoder(const GstCaps* caps) {
  GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  GList* ordered = DecodersInAutoplugOrder(all, caps);
  GstElementFactory* chosen = ordered ? GST_ELEMENT_FACTORY(gst_object_ref(ordered->data)) : nullptr;
  gst_plugin_feature_list_free(ordered);
  gst_plugin_feature_list_free(all);
  return chosen;
}

// What a decodebin graph made of one stream of a file: whether it decoded
// it (a raw pad came out) and the decoder it plugged for it (none for a raw
// stream).
struct Decoded {
  bool decoded = false;
  std::string decoder;
};

void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* pipeline = static_cast<GstElement*>(data);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

Decoded Graph(const std::string& path, bool video) {
  Decoded out;
  platform::gst::ExposeAtDecoders(false);  // a real, decoding graph
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* src = gst_element_factory_make("filesrc", nullptr);
  GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
  g_object_set(src, "location", path.c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, decodebin, nullptr);
  gst_element_link(src, decodebin);
  g_signal_connect(decodebin, "pad-added", G_CALLBACK(OnPadAdded), pipeline);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);

  const char* raw = video ? "video/x-raw" : "audio/x-raw";
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(decodebin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* f = gst_element_get_factory(e);
    if (f && gst_element_factory_list_is_type(f, GST_ELEMENT_FACTORY_TYPE_DECODER) &&
        gst_element_factory_list_is_type(f, video ? GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO | GST_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE
                                                  : GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO))
      out.decoder = GST_OBJECT_NAME(f);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  GstIterator* pads = gst_element_iterate_src_pads(decodebin);
  while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    GstCaps* caps = gst_pad_get_current_caps(GST_PAD(g_value_get_object(&item)));
    if (caps && gst_structure_has_name(gst_caps_get_structure(caps, 0), raw)) out.decoded = true;
    if (caps) gst_caps_unref(caps);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  platform::gst::ExposeAtDecoders(true);
  return out;
}

struct Case {
  const char* file;    // its name gives ffmpeg the container
  const char* codecs;  // ffmpeg's options for the one stream
  const char* code;    // the video code, or null for ...
  uint16_t tag;        // ... the audio tag
};

// Every entry of the caps tables that ffmpeg can put into a file, and the
// codes that a GStreamer demuxer of the container cannot feed.
const Case kCases[] = {
    {"xvid.avi", "-c:v mpeg4 -vtag XVID", "XVID", 0},
    {"dx50.avi", "-c:v mpeg4 -vtag DX50", "DX50", 0},
    {"fmp4.avi", "-c:v mpeg4 -vtag FMP4", "FMP4", 0},
    {"divx.avi", "-c:v mpeg4 -vtag DIVX", "DIVX", 0},
    {"mp42.avi", "-c:v msmpeg4v2", "MP42", 0},
    {"mp43.avi", "-c:v msmpeg4 -vtag MP43", "MP43", 0},
    {"div3.avi", "-c:v msmpeg4 -vtag DIV3", "DIV3", 0},
    {"mjpg.avi", "-c:v mjpeg -vtag MJPG", "MJPG", 0},
    {"h264.avi", "-c:v libx264 -vtag H264", "H264", 0},
    {"hfyu.avi", "-c:v huffyuv", "HFYU", 0},
    {"ffv1.avi", "-c:v ffv1 -vtag FFV1", "FFV1", 0},
    {"flv1.avi", "-c:v flv -vtag FLV1", "FLV1", 0},
    {"cvid.avi", "-c:v cinepak", "cvid", 0},
    {"vp80.avi", "-c:v libvpx -vtag VP80", "VP80", 0},
    {"vp90.avi", "-c:v libvpx-vp9 -vtag VP90", "VP90", 0},
    {"hevc.avi", "-c:v libx265 -x265-params log-level=error -vtag HEVC", "HEVC", 0},
    {"av01.avi", "-c:v libaom-av1 -cpu-used 8 -vtag AV01", "AV01", 0},
    {"i420.avi", "-c:v rawvideo -pix_fmt yuv420p -vtag I420", "I420", 0},
    {"yuy2.avi", "-c:v rawvideo -pix_fmt yuyv422 -vtag YUY2", "YUY2", 0},
    {"wmv1.asf", "-c:v wmv1", "WMV1", 0},
    {"wmv2.asf", "-c:v wmv2", "WMV2", 0},
    {"rv10.rm", "-c:v rv10", "RV10", 0},
    {"rv20.rm", "-c:v rv20", "RV20", 0},
    {"pcm.wav", "-c:a pcm_s16le", nullptr, 0x0001},
    {"float.wav", "-c:a pcm_f32le", nullptr, 0x0003},
    {"msadpcm.wav", "-c:a adpcm_ms", nullptr, 0x0002},
    {"alaw.wav", "-c:a pcm_alaw", nullptr, 0x0006},
    {"mulaw.wav", "-c:a pcm_mulaw", nullptr, 0x0007},
    {"ima.wav", "-c:a adpcm_ima_wav", nullptr, 0x0011},
    {"gsm.wav", "-c:a gsm_ms -ar 8000", nullptr, 0x0031},
    {"mp2.wav", "-c:a mp2", nullptr, 0x0050},
    {"mp3.wav", "-c:a libmp3lame", nullptr, 0x0055},
    {"aac.wav", "-c:a aac", nullptr, 0x00FF},
    {"wmav1.wma", "-c:a wmav1", nullptr, 0x0160},
    {"wmav2.wma", "-c:a wmav2", nullptr, 0x0161},
    {"ac3.wav", "-c:a ac3", nullptr, 0x2000},
    {"dts.avi", "-c:a dca -strict -2 -ar 48000", nullptr, 0x2001},
    {"real144.rm", "-c:a real_144 -ar 8000", nullptr, 0x2002},
    {"flac.wav", "-c:a flac", nullptr, 0xF1AC},
};

TEST(DecoderChecks, AgreeWithWhatADecodebinGraphDoes) {
  if (!testutil::HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const bool video = c.code != nullptr;
    // A second of small pictures: some of these encoders are slow.
    const std::string file = testutil::CachedMedia(
        c.file, (video ? "-f lavfi -i testsrc2=size=160x128:rate=10:duration=1 " : samples::kAudio) + c.codecs);
    if (file.empty()) {
      ADD_FAILURE() << "ffmpeg cannot make it";
      continue;
    }
    const Decoded graph = Graph(file, video);
    const platform::media::DecodersAnswer check = video ? VideoDecodersFor(Code(c.code)) : AudioDecodersFor(c.tag);
    EXPECT_EQ(!check.decoders.empty(), graph.decoded);
    if (check.decoders.empty() || !graph.decoded) continue;
    const platform::media::DecoderDesc& chosen = check.decoders.front();
    if (chosen.converter)
      EXPECT_EQ(graph.decoder, "");  // raw: no decoder in the graph
    else
      EXPECT_EQ(chosen.element, graph.decoder);
  }
}

TEST(DecoderChecks, AlphaWrapperAndNearMatchesAreNotChosen) {
  for (const auto& [code, wanted] : {std::pair{"VP80", "vp8dec"}, {"WMV1", "avdec_wmv1"}}) {
    GstCaps* caps = CapsForFourcc(Code(code));
    ASSERT_NE(caps, nullptr) << code;
    GstElementFactory* f = ChooseDecoder(caps);
    gst_caps_unref(caps);
    ASSERT_NE(f, nullptr) << code;
    EXPECT_STREQ(GST_OBJECT_NAME(f), wanted) << code;
    gst_object_unref(f);
  }
  EXPECT_EQ(ChooseDecoder(nullptr), nullptr);
}

}  // namespace
