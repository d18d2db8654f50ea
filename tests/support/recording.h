#pragma once
// A file list and message boxes that record what the pipeline gives them.
#include <memory>
#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "platform/system/msgbox.h"
#include "support/analysisstate.h"

namespace testutil {

class RecordingHost : public analysis::AnalysisHost {
 public:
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

// Records every message box; answers with `answer`. The analysis state it
// found (handler, options, texts, record) is put back at destruction.
class MessageRecorder {
 public:
  explicit MessageRecorder(int answer = platform::IDOK) : answer_(answer) {
    platform::SetMessageBoxHandler([this](const std::string& t, const std::string& c, unsigned f) {
      messages.push_back({t, c, f});
      return answer_;
    });
  }
  void SetAnswer(int answer) { answer_ = answer; }

  std::vector<Message> messages;

 private:
  AnalysisState state_;  // saved before the handler is replaced
  int answer_;
};

}  // namespace testutil
