// kelvidor-decoder-installer: GStreamer's plugin installer for the window,
// which links no GStreamer itself. A process of its own, never confined like
// the media helper: the distribution's installer (PackageKit's or apt's
// helper, or $GST_INSTALL_PLUGINS_HELPER) is a program it starts.
//
//   kelvidor-decoder-installer --supported   exit 0 when an installer is there, else 1
//   kelvidor-decoder-installer DETAIL...     installs what the detail strings
//                                            (gst_missing_decoder_installer_detail_new)
//                                            name; the exit code is GStreamer's
//                                            GstInstallPluginsReturn (0 success,
//                                            3 partial success, 4 cancelled, ...)
#include <gst/pbutils/pbutils.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--supported") == 0) return gst_install_plugins_supported() ? 0 : 1;
  if (argc < 2) {
    std::fprintf(stderr, "Usage: kelvidor-decoder-installer --supported | DETAIL...\n");
    return GST_INSTALL_PLUGINS_INVALID;
  }
  std::vector<gchar*> details(argv + 1, argv + argc);
  details.push_back(nullptr);
  GstInstallPluginsContext* context = gst_install_plugins_context_new();
  gst_install_plugins_context_set_desktop_id(context, "kelvidor");
  const GstInstallPluginsReturn result = gst_install_plugins_sync(details.data(), context);
  gst_install_plugins_context_free(context);
  if (result != GST_INSTALL_PLUGINS_SUCCESS)
    std::fprintf(stderr, "kelvidor-decoder-installer: %s\n", gst_install_plugins_return_get_name(result));
  return static_cast<int>(result);
}
