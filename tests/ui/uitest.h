#pragma once
// What the window tests share: private folders for the registry, the
// configuration and the instance socket, recorded message boxes, sample files.
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "texts/texts.h"
#include "app/columns.h"
#include "app/filelist.h"
#include "platform/system/msgbox.h"
#include "support/recording.h"
#include "support/testutil.h"

namespace uitest {

// The text of a language slot.
inline QString Slot(int i) { return QString::fromStdString(texts::LangStrings[static_cast<std::size_t>(i)]); }

// Points WINREG_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME (where a first run puts
// its desktop entries) and XDG_RUNTIME_DIR at fresh folders.
class Folders {
 public:
  Folders() {
    for (const char* sub : {"reg", "cfg", "data", "run"}) std::filesystem::create_directory(root_.path() / sub);
    ::chmod((root_.path() / "run").c_str(), 0700);
    qputenv("WINREG_DIR", QByteArray::fromStdString((root_.path() / "reg").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root_.path() / "cfg").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root_.path() / "data").string()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((root_.path() / "run").string()));
  }
  // Forgets every stored setting.
  void ClearRegistry() const {
    for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "reg"))
      std::filesystem::remove_all(entry.path());
  }
  std::string Run() const { return (root_.path() / "run").string(); }
  std::string Registry() const { return (root_.path() / "reg").string(); }

 private:
  testutil::TempDir root_;
};

// Records every message box and answers it.
class Messages {
 public:
  explicit Messages(int answerWith = platform::IDOK) : answer(answerWith) {
    platform::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned flags) {
      log.push_back({text, caption, flags});
      return this->answer;
    });
  }
  ~Messages() { platform::SetMessageBoxHandler({}); }
  int answer;
  std::vector<testutil::Message> log;
};

inline std::string Sample(const std::string& name) { return std::string(KV_SOURCE_DIR) + "/samples/" + name; }

// A copy of a sample under another name.
inline std::string CopySample(const std::string& sample, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(Sample(sample), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

// The process-wide list state the window tests change, back to its start.
inline void ResetListState() {
  app::FileList& list = app::TheFileList();
  list.ClearFileList();
  list.fileSortColumn = 0;
  list.fileSortDescending = {};
  list.rememberedIndex = -1;
  list.selectedIndex = -1;
}

}  // namespace uitest
