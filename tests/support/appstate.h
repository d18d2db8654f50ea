#pragma once
// Saves the program-wide list columns and settings that tests change and puts
// them back when it goes. A fixture holds one as a member.
#include "app/columns.h"
#include "app/options.h"

namespace testutil {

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

}  // namespace testutil
