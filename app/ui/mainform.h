#pragma once
// The main window: the media files page with the file list, its buttons,
// options and details lines, and the place of the codecs page.
#include <QTreeView>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/columns.h"
#include "app/ui/dialogs.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace ui {

class FileListModel;
class TCodecsPage;
class TImageList;

// The filter text "Description|*.a;*.b|All files|*.*" as name filters of a
// Qt file dialog ("Description (*.a *.b)", "All files (*)").
QStringList NameFiltersFor(const std::string& filter);

// Opens a file dialog at a size that shows its detail columns whole.
void SizeToShowColumns(QFileDialog& dialog);

// The report-style file list: hands its keys and double clicks to the form;
// Shift+F10 and the menu key open its popup menu.
class TFileListView : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;
  // Returns true when the key was handled.
  std::function<bool(QKeyEvent*)> keyDown;
  std::function<void()> dblClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TMainForm : public QWidget, public MainWindowSide {
  Q_OBJECT
 public:
  // The smallest client size (wider where a language's captions need it).
  static constexpr int kMinClientWidth = 632, kMinClientHeight = 220;

  // Builds the window and runs the start-up for the arguments after the
  // program name. When the start-up ends the program, startupExit holds the
  // exit code and nothing is saved at destruction.
  explicit TMainForm(const std::vector<std::string>& args);
  ~TMainForm() override;

  std::optional<int> startupExit;

  // After the window is shown: analyses the command-line path, then selects
  // the first item.
  void RunCommandLine();

  // MainWindowSide
  void RefreshColumnHeaders(bool setWidths) override;
  void RebuildFileList() override;
  QWidget* Window() override { return this; }

  // Controls, by their design names (also their object names).
  QTabWidget* PC = nullptr;
  QWidget* PageAVI = nullptr;
  QWidget* PageCodecs = nullptr;
  TFileListView* LV = nullptr;
  QPushButton *SelFileBtn = nullptr, *SelDirBtn = nullptr, *OptionsBtn = nullptr, *AboutBtn = nullptr,
              *ExpFileListBtn = nullptr, *CloseBtn = nullptr;
  QCheckBox *ChScanRec = nullptr, *ChSaveHeader = nullptr, *ChClearList = nullptr, *ChHidePath = nullptr,
            *ChSilent = nullptr, *ChFastScan = nullptr;
  QLineEdit *FDetails = nullptr, *VDetails = nullptr;
  QComboBox* ADetails = nullptr;
  QToolButton *FWebBtn = nullptr, *VWebBtn = nullptr, *AWebBtn = nullptr;
  QMenu* PopupMenuFL = nullptr;
  QAction* Copyinfotoclipboard = nullptr;
  QAction* InstallMissingDecoder = nullptr;
  QFileDialog *OpenDialog1 = nullptr, *SaveDialog1 = nullptr;
  TImageList* ImageList1 = nullptr;
  FileListModel* model = nullptr;
  // The codecs page's controls and handlers.
  TCodecsPage* codecsPage = nullptr;

  // Handlers.
  void SelFileBtnClick();
  void SelDirBtnClick();
  void OptionsBtnClick();
  void AboutBtnClick();
  void ExpFileListBtnClick(QObject* sender);
  void CloseBtnClick();
  void ChScanRecClick();
  void ChSaveHeaderClick();
  void ChClearListClick();
  void ChHidePathClick();
  void ChSilentClick();
  void ChFastScanClick();
  void LVColumnClick(int column);
  void LVColumnRightClick(int column);
  void LVChange(int row, bool selected);
  void FWebBtnClick();
  void VWebBtnClick();
  void AWebBtnClick();
  void FormResize();
  void CopyinfotoclipboardClick();
  // Starts GStreamer's plugin installer for the selected row's missing
  // decoders and analyses the row again once they are installed; without an
  // installer, says where to get the packages.
  void InstallMissingDecoderClick();
  bool LVKeyDown(int key, Qt::KeyboardModifiers shift);
  void LVDblClick();

  // Analyses settings.currentFolder as a folder or a file.
  void ExecCmdLine();
  // A later start's hand-off text.
  void HandOffReceived(const QByteArray& text);
  // Files dropped on the window, in order.
  void DropFiles(const QStringList& paths);
  // The window's texts from LangStrings, and the list's font.
  void ApplyTexts();

  // Selects list item index (-1: none) and shows its details.
  void SelectItem(int index);
  int SelectedIndex() const;
  // The default width of column id: its design width, or wider where the
  // caption needs it.
  int DefaultColumnWidth(int id) const;
  // Width of list column i (0 while it is hidden).
  // A column's own width (as set or dragged; 0 for a hidden column), also of
  // the last column shown, which is drawn wider when the list has room.
  int ColumnWidth(int i) const;
  void SetColumnWidth(int i, int width);

  // The dialogs, replaceable by tests: each returns the user's choice, empty
  // when the user cancels.
  std::function<QStringList(QFileDialog&)> execOpenDialog;
  std::function<QString(QFileDialog&)> execFolderDialog;
  std::function<QString(QFileDialog&)> execSaveDialog;
  // Opens a file or web page with the desktop's opener; false on failure.
  std::function<bool(const QUrl&)> openUrl;
  // Long runs: the progress dialog appears after this delay and is brought
  // up to date at most once in refreshEveryMs; progressStep (tests) is told
  // at each update with the number of files done.
  int progressDelayMs = 500;
  int refreshEveryMs = 40;
  std::function<void(QProgressDialog&, int done)> progressStep;
  bool Busy() const { return busy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class AfterEach { Nothing, SelectRemembered, SelectFirst };

  void BuildWindow();
  void BuildPageAVI();
  // The codecs page; filled by its own unit.
  void BuildPageCodecs();
  void ApplySettingsToWindow();
  void StoreWindowState();
  // Analyses files in order with a cancellable progress dialog when there
  // are several; the list keeps what was analysed when cancelled.
  // saveHeaders, when given, holds the header capture of each file.
  void AnalyzeFiles(const std::vector<std::string>& files, int saveHeader, AfterEach after,
                    const std::vector<int>& saveHeaders = {});
  void ScanWithProgress(const std::string& folder, bool recursive);
  void ListChanged();
  void SelectionChanged();
  // Shows the list's selected item in the view and the details lines.
  void ShowSelection();
  void LayoutPanels(int W, int H);
  // Width of the six buttons: their widest caption.
  int ButtonWidth() const;
  // The smallest client width that leaves every caption of both pages whole.
  int MinimumClientWidth() const;
  void ClearDetails();
  void OpenPage(const std::string& url);
  void CopyText(const std::string& text);
  QString InitialFolder() const;

  bool started_ = false;
  bool pendingCommandLine_ = false;
  bool busy_ = false;
  bool cancelRun_ = false;
  bool closeAfterRun_ = false;
  bool syncing_ = false;
  bool detailsShown_ = false;  // the details lines describe a file
  // The last column shown takes the width the others leave free.
  void FitLastColumn();
  std::array<int, app::kListColumns> ownWidths_{};
  bool fitting_ = false;
  std::string playerUrl_, videoUrl_, audioUrl_;  // pages of the file shown
  std::vector<QByteArray> pendingHandOffs_;
};

}  // namespace ui
