#pragma once
// The program-wide list columns and settings that tests change, saved and put
// back; and the fixture the file list tests share.
#include <gtest/gtest.h>

#include "analysis/mediainfo.h"
#include "app/columns.h"
#include "app/options.h"
#include "support/testutil.h"

namespace testutil {

// Saves them and puts them back when it goes. A fixture holds one as a member.
class AppState {
 public:
  AppState() : columnIds_(app::columnIds), settings_(app::settings) {}
  ~AppState() {
    app::settings = settings_;
    app::columnIds = columnIds_;
  }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

 private:
  app::ColumnIds columnIds_;
  app::Settings settings_;
};

// A fixture of the file list tests: the shipped texts loaded; the columns and
// the settings put back after each test.
class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadShippedTexts(); }

 private:
  AppState appState_;
};

}  // namespace testutil
