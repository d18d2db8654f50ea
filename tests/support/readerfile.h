#pragma once
// The fixture of the readers' tests: the analysis state saved and put back, a
// record of its own as the current one, the text of an unreadable file in
// slot 7, "default" as the last error text, message boxes recorded (silent
// mode off), and a folder for the files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "platform/system/msgbox.h"
#include "support/analysisstate.h"
#include "support/testutil.h"

namespace testutil {

class ReaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    analysis::CurrentMediaInfo = &mi_;
    texts::LangStrings[7] = "The file cannot be read.";
    texts::SetLastErrorText("default");
    analysis::SilentMode = false;
    platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      messages_.push_back(text);
      return platform::IDOK;
    });
  }

  // A zeroed record for the next case of a table.
  void Fresh() { mi_ = analysis::MediaInfo{}; }

  // Writes bytes to name in the folder; the path (also kept in path_).
  const std::string& Write(const std::vector<uint8_t>& bytes, const std::string& name) {
    path_ = dir_.File(name);
    WriteFile(path_, bytes);
    return path_;
  }

  AnalysisState state_;  // first: put back after everything else
  analysis::MediaInfo mi_{};
  std::vector<std::string> messages_;
  TempDir dir_;
  std::string path_;
};

}  // namespace testutil
