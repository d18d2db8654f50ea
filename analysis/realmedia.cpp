#include "analysis/readers.h"

namespace analysis {

// Not yet described: the default error text stays.
int ReadRealMedia(const std::string&) { return 1; }

}  // namespace analysis
