#include "analysis/mediainfo.h"

#include <cstring>
#include <new>

namespace analysis {

MediaInfo* CurrentMediaInfo = nullptr;

uint32_t FourccValue(const MediaInfo& mi) {
  uint32_t v;
  std::memcpy(&v, mi.videoFourcc, 4);
  return v;
}

std::unique_ptr<MediaInfo> NewMediaInfo() {
  std::unique_ptr<MediaInfo> mi(new (std::nothrow) MediaInfo);
  if (mi) std::memset(mi.get(), 0, sizeof(MediaInfo));
  return mi;
}

}  // namespace analysis
