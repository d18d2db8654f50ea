// The main of the tests of the helper's GStreamer side: GStreamer set up as
// the helper sets it up, with the registry of this machine.
#include <gtest/gtest.h>

#include "platform/gst/gstlayer.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string error;
  if (!platform::gst::Initialize(&error)) {
    fprintf(stderr, "GStreamer: %s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
