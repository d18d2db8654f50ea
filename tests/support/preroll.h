#pragma once
// While a PrerollOnly lives, files without a container magic go to
// GStreamer's preroll rather than to our own readers (tests of that path).
#include "analysis/frameworkanswers.h"

namespace testutil {

class PrerollOnly {
 public:
  PrerollOnly() { analysis::UseOwnReaders(false); }
  ~PrerollOnly() { analysis::UseOwnReaders(true); }
  PrerollOnly(const PrerollOnly&) = delete;
  PrerollOnly& operator=(const PrerollOnly&) = delete;
};

}  // namespace testutil
