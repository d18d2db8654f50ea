#pragma once
// Saves the process-wide state of the analysis that tests change - the
// interface texts and the last error text, the current record, the silent,
// fast and several-files flags, the message box handler - and puts all of it
// back when it goes. A
// fixture holds one as its first member, so that it is restored last.
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/system/msgbox.h"

namespace testutil {

class AnalysisState {
 public:
  AnalysisState()
      : texts_(texts::LangStrings),
        lastError_(texts::LastErrorText),
        record_(analysis::CurrentMediaInfo),
        silent_(analysis::SilentMode),
        fast_(analysis::FastAnalyze),
        several_(analysis::RunOfSeveralFiles),
        handler_(platform::SetMessageBoxHandler({})) {
    platform::SetMessageBoxHandler(handler_);
  }
  ~AnalysisState() {
    platform::SetMessageBoxHandler(handler_);
    analysis::RunOfSeveralFiles = several_;
    analysis::FastAnalyze = fast_;
    analysis::SilentMode = silent_;
    analysis::CurrentMediaInfo = record_;
    texts::SetLastErrorText(lastError_);
    texts::LangStrings = texts_;
  }
  AnalysisState(const AnalysisState&) = delete;
  AnalysisState& operator=(const AnalysisState&) = delete;

 private:
  decltype(texts::LangStrings) texts_;
  std::string lastError_;
  analysis::MediaInfo* record_;
  bool silent_, fast_, several_;
  platform::MessageBoxHandler handler_;
};

}  // namespace testutil
