#include "app/ui/optionsform.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "texts/texts.h"
#include "app/assoc.h"
#include "app/columns.h"
#include "app/options.h"
#include "app/program.h"
#include "app/ui/dialogs.h"
#include "platform/system/textfield.h"

namespace ui {

namespace fs = std::filesystem;
using namespace texts;

namespace {

// A language name is stored in 20 bytes: 19 and the terminator.
constexpr std::size_t kLanguageNameMax = 19;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Byte offset of the n-th character (UTF-8) of s, or s.size().
std::size_t CharacterOffset(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

std::string CutLanguageName(const std::string& name) {
  return name.substr(0, platform::Utf8CutLength(name, kLanguageNameMax));
}

}  // namespace

std::vector<std::string> TOptionsForm::LanguageNames(const std::string& langFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(langFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // Plain files only: no folders, devices or sockets, no hidden files.
    std::error_code statError;
    if (file.empty() || file.front() == '.' || !fs::is_regular_file(it->status(statError))) continue;
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.size() - dot <= 3) continue;
    const std::string name = file.substr(0, dot);
    if (name.size() > kLanguageNameMax) continue;
    names.push_back(name);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return collator.compare(Q(a), Q(b)) < 0; });
  return names;
}

std::string TOptionsForm::ColumnChoiceText(int id) {
  if (id < 1 || id >= app::kColumnDefCount) return {};
  const std::string& c = app::ColumnDefs[static_cast<std::size_t>(id)].caption;
  if (c.size() < 2 || c[1] != '.') return c;
  const std::string& prefix = c[0] == 'V' ? LangStrings[kTextVideoPrefix] : c[0] == 'A' ? LangStrings[kTextAudioPrefix] : LangStrings[kTextFilePrefix];
  // "A.1 Codec" of the audio track columns keeps the track number.
  const std::size_t restStart = CharacterOffset(c, id >= 13 && id <= 30 ? 2 : 3);
  return prefix + " " + c.substr(restStart);
}

std::string TOptionsForm::ColumnLabelText(int n) {
  std::string text = LangStrings[kTextColumnN];
  if (text.empty()) return text;
  std::size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  text.resize(last);
  text += static_cast<char>('0' + n);
  return text;
}

TOptionsForm::TOptionsForm(MainWindowSide* main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName("OptionsForm");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* columns = new QGridLayout;
  for (int k = 0; k < kChoices; ++k) {
    const int n = k + 2;  // list column
    labels_[static_cast<std::size_t>(k)] = new QLabel(this);
    labels_[static_cast<std::size_t>(k)]->setObjectName(QString("Label%1").arg(k + 1));
    QComboBox* box = new QComboBox(this);
    box->setObjectName(QString("Col%1").arg(n));
    box->setMinimumContentsLength(16);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->installEventFilter(this);  // Delete clears the choice
    cols_[static_cast<std::size_t>(k)] = box;
    labels_[static_cast<std::size_t>(k)]->setBuddy(box);
    const int row = k % 4, col = (k / 4) * 2;
    columns->addWidget(labels_[static_cast<std::size_t>(k)], row, col);
    columns->addWidget(box, row, col + 1);
  }
  columns->setColumnStretch(1, 1);
  columns->setColumnStretch(3, 1);

  labelLang_ = new QLabel(this);
  labelLang_->setObjectName("LabelLang");
  comboLang_ = new QComboBox(this);
  comboLang_->setObjectName("ComboLang");
  comboLang_->setEditable(true);
  comboLang_->setInsertPolicy(QComboBox::NoInsert);
  comboLang_->setMinimumContentsLength(19);
  labelLang_->setBuddy(comboLang_);
  auto* language = new QHBoxLayout;
  language->addWidget(labelLang_);
  language->addWidget(comboLang_, 1);

  const auto makeBox = [this](const char* name) {
    auto* box = new QCheckBox(this);
    box->setObjectName(name);
    return box;
  };
  chDisableDMO_ = makeBox("ChDisableDMO");
  chAssocFiles_ = makeBox("ChAssocFiles");
  chAssocDir_ = makeBox("ChAssocDir");
  chExpCol_ = makeBox("ChExpCol");
  auto* boxes = new QGridLayout;
  boxes->addWidget(chDisableDMO_, 0, 0);
  boxes->addWidget(chExpCol_, 0, 1);
  boxes->addWidget(chAssocFiles_, 1, 0);
  boxes->addWidget(chAssocDir_, 1, 1);

  ok_ = new QPushButton(this);
  ok_->setObjectName("Ok");
  ok_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* top = new QVBoxLayout(this);
  top->addLayout(columns);
  top->addLayout(language);
  top->addLayout(boxes);
  top->addStretch(1);
  top->addLayout(buttons);

  // The keyboard's order: the column choices down each column, the language,
  // the boxes row by row, the buttons.
  std::vector<QWidget*> order(cols_.begin(), cols_.end());
  for (QWidget* w : std::initializer_list<QWidget*>{comboLang_, chDisableDMO_, chExpCol_, chAssocFiles_, chAssocDir_,
                                                    ok_, cancel_})
    order.push_back(w);
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  connect(ok_, &QPushButton::clicked, this, &TOptionsForm::OkClick);
  connect(cancel_, &QPushButton::clicked, this, &TOptionsForm::CancelClick);
  // Setting a box runs its handler as a click would.
  connect(chDisableDMO_, &QCheckBox::toggled, this, &TOptionsForm::ChDisableDMOClick);
  connect(chAssocFiles_, &QCheckBox::toggled, this, &TOptionsForm::ChAssocFilesClick);
  connect(chAssocDir_, &QCheckBox::toggled, this, &TOptionsForm::ChAssocDirClick);
  connect(chExpCol_, &QCheckBox::toggled, this, &TOptionsForm::ChExpColClick);

  // The languages of the lang folder.
  for (const std::string& name : LanguageNames(app::settings.programFolder + "/lang")) comboLang_->addItem(Q(name));
  // The stored language becomes the box's text: the language change runs
  // once, with the four boxes clear.
  SetComboText(app::settings.szLang);
  ComboLangChange();
  // Any later change of the text is a language change.
  connect(comboLang_, &QComboBox::editTextChanged, this, &TOptionsForm::ComboLangChange);
  // The language the dialog was opened with.
  dialogLanguage_ = CutLanguageName(app::settings.szLang);
  // The association boxes, in this order. An association that is on gets its registry keys
  // again, for the current program folder and language; its desktop files
  // were written when it was switched on and stay as they are.
  const auto setBox = [](QCheckBox* box, bool on) {
    const QSignalBlocker blocker(box);
    box->setChecked(on);
  };
  setBox(chDisableDMO_, app::settings.ChDisableDMO != 0);
  setBox(chAssocFiles_, app::settings.ChAssocFiles != 0);
  if (chAssocFiles_->isChecked()) app::UpdateAssoc(app::kAssocMediaFiles, 1, false);
  setBox(chAssocDir_, app::settings.ChAssocDir != 0);
  if (chAssocDir_->isChecked()) app::UpdateAssoc(app::kAssocFolders, 1, false);
  setBox(chExpCol_, app::settings.ChExpCol != 0);
}

void TOptionsForm::SetComboText(const std::string& text) {
  const QSignalBlocker blocker(comboLang_);
  comboLang_->setCurrentIndex(comboLang_->findText(Q(text), Qt::MatchExactly));
  comboLang_->setEditText(Q(text));
}

void TOptionsForm::SelectColumnChoices() {
  closedByButton_ = false;
  for (int n = 2; n <= 9; ++n) {
    const int32_t id = app::columnIds[static_cast<std::size_t>(n - 1)];
    const int item = id >= 1 && id < app::kColumnDefCount ? id - 1 : -1;
    cols_[static_cast<std::size_t>(n - 2)]->setCurrentIndex(item);
  }
}

void TOptionsForm::ApplyOptionsTexts() {
  setWindowTitle(Q(LangStrings[kTextOptionsTitle]));
  for (int n = 2; n <= 9; ++n) labels_[static_cast<std::size_t>(n - 2)]->setText(Q(ColumnLabelText(n)));
  labelLang_->setText(Q(LangStrings[kTextLanguage]));
  cancel_->setText(Q(LangStrings[kTextCancel]));
  ok_->setText(Q(LangStrings[kTextOk]));
  const auto setBox = [](QCheckBox* box, int caption, int hint) {
    box->setText(Q(LangStrings[static_cast<std::size_t>(caption)]));
    box->setToolTip(Q(LangStrings[static_cast<std::size_t>(hint)]));
  };
  setBox(chDisableDMO_, 137, 138);
  setBox(chAssocFiles_, 139, 140);
  setBox(chAssocDir_, 141, 142);
  setBox(chExpCol_, 145, 146);

  QStringList items;
  for (int id = 1; id < app::kColumnDefCount; ++id) items << Q(ColumnChoiceText(id));
  for (QComboBox* box : cols_) {
    box->clear();
    box->addItems(items);  // item i - 1 is column id i
  }
  // A fixed border around the design's client area, or more for longer texts.
  // The labels of a hidden dialog do not tell its layouts of new texts:
  // activation measures everything again.
  layout()->invalidate();
  layout()->activate();
  setFixedSize(sizeHint().expandedTo(QSize(532, 214)));
  SelectColumnChoices();
}

void TOptionsForm::SwitchLanguage() {
  // Off under the names of the language still loaded...
  if (chAssocFiles_->isChecked()) app::UpdateAssoc(app::kAssocMediaFiles, 0);
  if (chAssocDir_->isChecked()) app::UpdateAssoc(app::kAssocFolders, 0);
  app::LoadLanguage();
  if (main_) main_->RefreshColumnHeaders(false);
  ApplyOptionsTexts();
  // ...and on under those of the new one.
  if (chAssocFiles_->isChecked()) app::UpdateAssoc(app::kAssocMediaFiles, 1);
  if (chAssocDir_->isChecked()) app::UpdateAssoc(app::kAssocFolders, 1);
}

void TOptionsForm::ComboLangChange() {
  app::settings.szLang = CutLanguageName(comboLang_->currentText().toStdString());
  SwitchLanguage();
}

void TOptionsForm::OkClick() {
  for (int n = 2; n <= 9; ++n) {
    const int item = cols_[static_cast<std::size_t>(n - 2)]->currentIndex();
    app::columnIds[static_cast<std::size_t>(n - 1)] = item >= 0 ? item + 1 : -1;
  }
  if (main_) main_->RefreshColumnHeaders(false);
  closedByButton_ = true;
  done(QDialog::Accepted);
}

void TOptionsForm::CancelClick() {
  // Back to the language of the start-up, in the box too; the associations
  // that are on move back to its verb names, so that none stays behind under
  // a name no language in force would remove.
  app::settings.szLang = dialogLanguage_;
  SetComboText(dialogLanguage_);
  SwitchLanguage();
  closedByButton_ = true;
  done(QDialog::Rejected);
}

void TOptionsForm::FormClose() {
  if (!closedByButton_) CancelClick();
}

void TOptionsForm::reject() {
  FormClose();
  if (isVisible()) done(QDialog::Rejected);
}

void TOptionsForm::ChDisableDMOClick() { app::settings.ChDisableDMO = chDisableDMO_->isChecked() ? 1 : 0; }

void TOptionsForm::ChExpColClick() { app::settings.ChExpCol = chExpCol_->isChecked() ? 1 : 0; }

void TOptionsForm::ChAssocFilesClick() {
  app::UpdateAssoc(app::kAssocMediaFiles, chAssocFiles_->isChecked() ? 1 : 0);
}

void TOptionsForm::ChAssocDirClick() { app::UpdateAssoc(app::kAssocFolders, chAssocDir_->isChecked() ? 1 : 0); }

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  // Delete or Backspace on a column choice leaves its list column empty.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      for (QComboBox* box : cols_) {
        if (box == watched) {
          box->setCurrentIndex(-1);
          return true;
        }
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace ui
