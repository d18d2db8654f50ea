#pragma once
// The options dialog: the column ids of list columns 2 to 9, the interface
// language, and four options (no DMO search, the two shell associations, the
// export of the column data only).
#include <QDialog>
#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

class MainWindowSide;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // Lists the languages, runs the language change once (with the four boxes
  // still clear), keeps the language as dialogLanguage, then sets the boxes
  // from the settings (the registry keys of the associations that are on are
  // written again; their desktop files are not).
  explicit TOptionsForm(MainWindowSide* main, QWidget* parent = nullptr);

  // Selects in Col2-Col9 the ids of list columns 2-9 (none for -1); clears
  // closedByButton.
  void SelectColumnChoices();
  // The dialog's texts and the eight column choice lists, then
  // SelectColumnChoices.
  void ApplyOptionsTexts();

  // Handlers.
  void ComboLangChange();
  void OkClick();
  void CancelClick();
  void FormClose();
  void ChDisableDMOClick();
  void ChAssocFilesClick();
  void ChAssocDirClick();
  void ChExpColClick();

  // Every way of closing other than OK and Cancel (the frame, Escape) runs
  // FormClose.
  void reject() override;

  const std::string& dialogLanguage() const { return dialogLanguage_; }
  bool closedByButton() const { return closedByButton_; }

  // The language names of a lang folder: plain files whose extension
  // (including its ".") is longer than 3 characters, without it; sorted
  // without regard to case. Names longer than a stored language name (19
  // bytes) are left out.
  static std::vector<std::string> LanguageNames(const std::string& langFolder);
  // Text of the column choice for column id 1-35.
  static std::string ColumnChoiceText(int id);
  // LangStrings[kTextColumnN] with its last character replaced by the digit n.
  static std::string ColumnLabelText(int n);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kChoices = 8;  // list columns 2 to 9

  MainWindowSide* main_;
  std::array<QLabel*, kChoices> labels_{};
  std::array<QComboBox*, kChoices> cols_{};
  QLabel* labelLang_ = nullptr;
  QComboBox* comboLang_ = nullptr;
  QCheckBox* chDisableDMO_ = nullptr;
  QCheckBox* chAssocFiles_ = nullptr;
  QCheckBox* chAssocDir_ = nullptr;
  QCheckBox* chExpCol_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;

  std::string dialogLanguage_;
  bool closedByButton_ = false;

  // The language steps shared by the change of the box and Cancel: the
  // associations that are on move from the loaded language's verb names to
  // those of szLang.
  void SwitchLanguage();
  void SetComboText(const std::string& text);
};

}  // namespace ui
