#pragma once
// The codecs page of the main window: one of the four lists of the installed
// codec survey at a time, chosen with radio buttons, sorted by any column,
// exported as semicolon-separated text, and a popup menu that disables or
// re-enables a video codec, a filter or a media object.
#include <QObject>
#include <QTreeWidget>
#include <array>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ui {

class TMainForm;

class TCodecsPage : public QObject {
  Q_OBJECT
 public:
  static constexpr int kColumns = 6;
  // Widths of Id, State, Name, Version, Company, Filename.
  static constexpr std::array<int, kColumns> kColumnWidths{55, 60, 190, 70, 120, 400};

  // Builds the page's controls on page, a page of form.PC.
  TCodecsPage(TMainForm& form, QWidget* page);

  // Controls, by their design names (also their object names).
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton *RBvideo = nullptr, *RBaudio = nullptr, *RBdsf = nullptr, *RBdmo = nullptr;
  QTreeWidget* LVvc = nullptr;
  QPushButton* ExpVCListBtn = nullptr;
  QMenu* PopupMenuCF = nullptr;
  QAction *Disable = nullptr, *Enable = nullptr;
  // The status text shown over the list while the survey runs.
  QLabel* SurveyNote = nullptr;

  // Handlers.
  void PCChange();
  void LVvcInsert(QTreeWidgetItem* item);
  void LVvcColumnClick(int column);
  // Negative when item1 comes first.
  int LVvcCompare(const QTreeWidgetItem& item1, const QTreeWidgetItem& item2) const;
  void LVvcChange(QTreeWidgetItem* item, bool selected);
  void ExpVCListBtnClick();
  void DisableClick();
  void EnableClick();

  // The page's texts from LangStrings; its layout for the main window's
  // client size.
  void ApplyTexts();
  void FormResize(int W, int H);

  // The popup menu attached to the list: none for the audio list.
  QMenu* AttachedPopupMenu() const { return attachedMenu_; }
  // The data value of a row: the entry's disabled flag.
  static int RowData(const QTreeWidgetItem& item);

  // Page state: the list shown (0 video codecs, 1 audio codecs, 2 filters,
  // 3 media objects) and the sort order.
  int currentList = 0;
  int sortColumn = 0;
  std::array<bool, kColumns> sortDescending{};

  // Tests: told while the survey runs, with its status shown.
  std::function<void()> surveyRunning;

 private:
  void SortRows();
  void SetState(QTreeWidgetItem* item, bool disabled);
  void ShowMarkedStates(const QTreeWidgetItem* changed);

  TMainForm& form_;
  QWidget* page_;
  QMenu* attachedMenu_ = nullptr;
};

}  // namespace ui
