#include "analysis/readers.h"
#include "analysis/texts.h"

namespace analysis {

int TestPlayback(const std::string&, int) {
  SetLastErrorText("No media framework is available to build a playback graph.");
  return -1;
}

}  // namespace analysis
