// The media detector: GstDiscoverer's streams as media types.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <sys/stat.h>

#include "platform/gst/capsmap.h"
#include "platform/gst/gstlayer.h"

namespace platform::gst {
namespace {

// A stream with media in it: video that is not a still image (cover art),
// audio with a sample rate.
bool IsRealStream(GstDiscovererStreamInfo* si) {
  if (GST_IS_DISCOVERER_VIDEO_INFO(si)) return !gst_discoverer_video_info_is_image(GST_DISCOVERER_VIDEO_INFO(si));
  if (GST_IS_DISCOVERER_AUDIO_INFO(si))
    return gst_discoverer_audio_info_get_sample_rate(GST_DISCOVERER_AUDIO_INFO(si)) != 0;
  return false;
}

StreamFacts FactsOf(GstDiscovererStreamInfo* si, const GstStructure* caps) {
  StreamFacts f = FactsFromCaps(caps);
  if (GST_IS_DISCOVERER_VIDEO_INFO(si)) {
    GstDiscovererVideoInfo* v = GST_DISCOVERER_VIDEO_INFO(si);
    f.width = static_cast<int>(gst_discoverer_video_info_get_width(v));
    f.height = static_cast<int>(gst_discoverer_video_info_get_height(v));
    f.fpsNum = static_cast<int>(gst_discoverer_video_info_get_framerate_num(v));
    f.fpsDen = static_cast<int>(gst_discoverer_video_info_get_framerate_denom(v));
    const guint bitrate = gst_discoverer_video_info_get_bitrate(v);
    f.bitrate = bitrate ? bitrate : gst_discoverer_video_info_get_max_bitrate(v);
  } else if (GST_IS_DISCOVERER_AUDIO_INFO(si)) {
    GstDiscovererAudioInfo* a = GST_DISCOVERER_AUDIO_INFO(si);
    f.channels = static_cast<int>(gst_discoverer_audio_info_get_channels(a));
    f.rate = static_cast<int>(gst_discoverer_audio_info_get_sample_rate(a));
    f.depth = static_cast<int>(gst_discoverer_audio_info_get_depth(a));
    const guint bitrate = gst_discoverer_audio_info_get_bitrate(a);
    f.bitrate = bitrate ? bitrate : gst_discoverer_audio_info_get_max_bitrate(a);
  }
  return f;
}

}  // namespace

media::DetectAnswer DetectStreams(const std::string& path) {
  media::DetectAnswer answer;
  GError* err = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &err);
  GstDiscoverer* discoverer = nullptr;
  if (uri) discoverer = gst_discoverer_new(std::chrono::nanoseconds(kOpenTimeLimit).count(), &err);
  GstDiscovererInfo* info = nullptr;
  if (discoverer) info = gst_discoverer_discover_uri(discoverer, uri, &err);
  const GstDiscovererResult result = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;

  if (result == GST_DISCOVERER_OK || result == GST_DISCOVERER_MISSING_PLUGINS) {
    // The detector opened the file even when some stream has no decoder.
    answer.status = S_OK;
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    const double length = GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<double>(duration) / GST_SECOND : 0.0;
    GList* streams = gst_discoverer_info_get_stream_list(info);
    for (GList* l = streams; l; l = l->next) {
      GstDiscovererStreamInfo* si = GST_DISCOVERER_STREAM_INFO(l->data);
      if (!IsRealStream(si)) continue;
      GstCaps* caps = gst_discoverer_stream_info_get_caps(si);
      const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
      media::StreamDesc d;
      d.mediaType = MediaTypeFromCaps(s, FactsOf(si, s));
      d.length = length;  // the discoverer has no per-stream length
      answer.streams.push_back(std::move(d));
      if (caps) gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(streams);

    // Without a bit rate for the only stream, its byte rate is the file's.
    if (answer.streams.size() == 1 && length > 0) {
      AM_MEDIA_TYPE& mt = answer.streams[0].mediaType;
      WAVEFORMATEX wfx;
      struct stat st {};
      if (mt.formattype == FORMAT_WaveFormatEx && ReadFormatBlock(mt, &wfx) && wfx.nAvgBytesPerSec == 0 &&
          stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        wfx.nAvgBytesPerSec = static_cast<uint32_t>(static_cast<double>(st.st_size) / length);
        WriteFormatBlock(mt, FORMAT_WaveFormatEx, wfx);
      }
    }
  } else if (result == GST_DISCOVERER_TIMEOUT) {
    answer.status = MF_E_OPEN_TIMEOUT;
  } else {
    answer.status = err ? StatusOfError(err) : E_FAIL;
    if (err && err->message) answer.message = err->message;
  }

  if (info) gst_discoverer_info_unref(info);
  if (discoverer) g_object_unref(discoverer);
  if (err) g_error_free(err);
  g_free(uri);
  return answer;
}

}  // namespace platform::gst
