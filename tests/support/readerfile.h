#pragma once
// The fixture of a reader's tests on files: a record of its own as the
// current one, the text of an unreadable file in slot 7, and a folder.
#include <gtest/gtest.h>

#include "analysis/mediainfo.h"
#include "analysis/texts.h"
#include "support/testutil.h"

namespace testutil {

class ReaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = analysis::CurrentMediaInfo;
    analysis::CurrentMediaInfo = &mi_;
    analysis::LangStrings[7] = "The file cannot be read.";
    analysis::SetLastErrorText("default");
  }
  void TearDown() override { analysis::CurrentMediaInfo = saved_; }

  analysis::MediaInfo mi_{};
  analysis::MediaInfo* saved_ = nullptr;
  TempDir dir_;
};

}  // namespace testutil
