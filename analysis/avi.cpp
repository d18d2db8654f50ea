#include "analysis/readers.h"

namespace analysis {

int ReadAvi(const std::string&) { return 1; }

}  // namespace analysis
