#pragma once
// A file list and message boxes that record what the pipeline gives them.
#include <memory>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "platform/msgbox.h"

namespace testutil {

class RecordingHost : public analysis::AnalysisHost {
 public:
  RecordingHost() { analysis::SetAnalysisHost(this); }
  ~RecordingHost() override { analysis::SetAnalysisHost(nullptr); }
  void AddAnalyzedFile(std::unique_ptr<analysis::MediaInfo> record, const std::string& fileName) override {
    records.push_back(std::move(record));
    names.push_back(fileName);
  }
  void SilentModeSwitchedOn() override { ++silentSwitches; }

  std::vector<std::unique_ptr<analysis::MediaInfo>> records;
  std::vector<std::string> names;
  int silentSwitches = 0;
};

struct Message {
  std::string text, caption;
  unsigned flags;
};

// Records every message box; answers with `answer`. Restores the previous
// handler and the analysis options at destruction.
class MessageRecorder {
 public:
  explicit MessageRecorder(int answer = platform::IDOK) : answer_(answer) {
    previous_ = platform::SetMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned f) {
      messages.push_back({t, c, f});
      return answer_;
    });
    silent_ = analysis::SilentMode;
    fast_ = analysis::FastAnalyze;
  }
  ~MessageRecorder() {
    platform::SetMessageBoxHandler(previous_);
    analysis::SilentMode = silent_;
    analysis::FastAnalyze = fast_;
  }
  void SetAnswer(int answer) { answer_ = answer; }

  std::vector<Message> messages;

 private:
  int answer_;
  platform::MessageBoxHandler previous_;
  bool silent_, fast_;
};

}  // namespace testutil
