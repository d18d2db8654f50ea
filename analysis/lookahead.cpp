#include "analysis/lookahead.h"

#include <algorithm>

#include "analysis/frameworkanswers.h"
#include "analysis/pipeline.h"
#include "platform/mediahost.h"

namespace analysis {

FrameworkLookahead::FrameworkLookahead(const std::vector<std::string>& files)
    : files_(files), requestsAtStart_(platform::media::FileRequestCount()) {}

FrameworkLookahead::~FrameworkLookahead() {
  if (handedOn_) platform::media::PrefetchFiles({});
}

void FrameworkLookahead::Before(std::size_t index) {
  if (!active_) {
    if (platform::media::FileRequestCount() == requestsAtStart_) return;
    active_ = true;
  }
  next_ = std::max(next_, index + 1);
  // Refilled when half the window has been used, so that a request carries
  // a few files at a time.
  if (next_ >= files_.size() || next_ > index + kWindow / 2) return;
  const std::size_t end = std::min(files_.size(), index + 1 + kWindow);
  std::vector<std::string> batch;
  for (; next_ < end; ++next_)
    if (MagicOf(files_[next_]) == Undetected && !KnownToOwnReaders(files_[next_])) batch.push_back(files_[next_]);
  if (!batch.empty() && platform::media::PrefetchFiles(batch) == platform::S_OK) handedOn_ = true;
}

}  // namespace analysis
