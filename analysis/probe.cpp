#include "analysis/readers.h"
#include "analysis/texts.h"

namespace analysis {

int ProbeDirectShow(const std::string&) {
  SetLastErrorText("No media framework is available to open this file.");
  return -1;
}

}  // namespace analysis
