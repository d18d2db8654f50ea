// The main of the tests of the helper's GStreamer side: GStreamer set up as
// the helper sets it up, with the registry of this machine.
#include <gtest/gtest.h>

#include "platform/gst/gstlayer.h"

// In a sanitizer build: GLib and GStreamer keep allocations of their own
// until the process ends, as in the helper.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgstreamer-1.0.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string error;
  if (!platform::gst::Initialize(&error)) {
    fprintf(stderr, "GStreamer: %s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
