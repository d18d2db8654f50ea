#include "analysis/readers.h"

namespace analysis {

// Not yet described: the default error text stays.
int ReadOgg(const std::string&) { return 1; }

}  // namespace analysis
