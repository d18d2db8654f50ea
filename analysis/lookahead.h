#pragma once
// The look-ahead of a run over many files: the files that will go to the
// media framework (those without a container magic) are handed to it ahead
// of their turn, so that its helper discovers them in parallel while the
// files before them are analysed; their answers are the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

class FrameworkLookahead {
 public:
  // files must outlive the look-ahead.
  explicit FrameworkLookahead(const std::vector<std::string>& files);
  // Drops what was handed on and not asked about (a cancelled run).
  ~FrameworkLookahead();
  FrameworkLookahead(const FrameworkLookahead&) = delete;
  FrameworkLookahead& operator=(const FrameworkLookahead&) = delete;

  // Before files[index] is analysed. Nothing is looked at until a file of
  // the run has been asked about in the framework: a run of files with a
  // magic costs no second look at them.
  void Before(std::size_t index);

  // How many files past the current one are looked at.
  static constexpr std::size_t kWindow = 64;

 private:
  const std::vector<std::string>& files_;
  uint64_t requestsAtStart_;
  bool active_ = false;
  bool handedOn_ = false;
  std::size_t next_ = 0;  // first file not yet looked at
};

}  // namespace analysis
