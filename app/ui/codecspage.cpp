#include "app/ui/codecspage.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "texts/texts.h"
#include "app/options.h"
#include "app/ui/mainform.h"
#include "catalogue/codecmarks.h"
#include "catalogue/survey.h"
#include "analysis/format.h"
#include "platform/system/msgbox.h"
#include "platform/system/locale.h"
#include "platform/system/textfield.h"

namespace ui {

using namespace texts;

namespace {

QString Slot(int i) { return QString::fromStdString(LangStrings[static_cast<std::size_t>(i)]); }
template <std::size_t N>
QString Field(const char (&field)[N]) {
  const std::string_view text = platform::GetText(field);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Text slots of the page.

constexpr int kButtonWidth = 92, kButtonHeight = 25;

// A row of the list: sorted by the page's compare handler.
class TCodecRow : public QTreeWidgetItem {
 public:
  explicit TCodecRow(const TCodecsPage& page) : QTreeWidgetItem(UserType), page_(page) {}
  bool operator<(const QTreeWidgetItem& other) const override { return page_.LVvcCompare(*this, other) < 0; }

 private:
  const TCodecsPage& page_;
};

// Counts and fetches of the survey's lists, by list number.
struct ListAccess {
  int (catalogue::SystemInfo::*count)() const;
  int (catalogue::SystemInfo::*fetch)(int) const;
};
constexpr ListAccess kLists[4] = {
    {&catalogue::SystemInfo::VideoCodecCount, &catalogue::SystemInfo::GetVideoCodec},
    {&catalogue::SystemInfo::AudioCodecCount, &catalogue::SystemInfo::GetAudioCodec},
    {&catalogue::SystemInfo::FilterCount, &catalogue::SystemInfo::GetFilter},
    {&catalogue::SystemInfo::DmoCount, &catalogue::SystemInfo::GetDmo},
};

}  // namespace

TCodecsPage::TCodecsPage(TMainForm& form, QWidget* page) : QObject(page), form_(form), page_(page) {
  setObjectName(QStringLiteral("CodecsPage"));

  GroupBox1 = new QGroupBox(page);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* row = new QHBoxLayout(GroupBox1);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(16);
  const auto radio = [this, row](QRadioButton*& control, const char* name) {
    control = new QRadioButton(GroupBox1);
    control->setObjectName(QString::fromLatin1(name));
    row->addWidget(control);
    // OnClick of a radio button: when it becomes the checked one.
    connect(control, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) PCChange();
    });
  };
  radio(RBvideo, "RBvideo");
  radio(RBaudio, "RBaudio");
  radio(RBdsf, "RBdsf");
  radio(RBdmo, "RBdmo");
  RBvideo->setChecked(true);

  LVvc = new QTreeWidget(page);
  LVvc->setObjectName(QStringLiteral("LVvc"));
  LVvc->setColumnCount(kColumns);
  LVvc->setRootIsDecorated(false);
  LVvc->setItemsExpandable(false);
  LVvc->setUniformRowHeights(true);
  LVvc->setAllColumnsShowFocus(true);
  LVvc->setSelectionMode(QAbstractItemView::SingleSelection);
  LVvc->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVvc->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView* header = LVvc->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  header->setMinimumSectionSize(8);
  header->setSortIndicatorShown(true);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < kColumns; ++i) header->resizeSection(i, kColumnWidths[static_cast<std::size_t>(i)]);
  connect(header, &QHeaderView::sectionClicked, this, &TCodecsPage::LVvcColumnClick);
  connect(LVvc->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            for (const QModelIndex& index : deselected.indexes())
              if (index.column() == 0) LVvcChange(LVvc->topLevelItem(index.row()), false);
            for (const QModelIndex& index : selected.indexes())
              if (index.column() == 0) LVvcChange(LVvc->topLevelItem(index.row()), true);
          });

  SurveyNote = new QLabel(LVvc->viewport());
  SurveyNote->setObjectName(QStringLiteral("SurveyNote"));
  SurveyNote->setAlignment(Qt::AlignCenter);
  SurveyNote->setWordWrap(true);
  SurveyNote->hide();

  ExpVCListBtn = new QPushButton(page);
  ExpVCListBtn->setObjectName(QStringLiteral("ExpVCListBtn"));
  ExpVCListBtn->setAutoDefault(false);
  connect(ExpVCListBtn, &QPushButton::clicked, this, &TCodecsPage::ExpVCListBtnClick);

  PopupMenuCF = new QMenu(page);
  PopupMenuCF->setObjectName(QStringLiteral("PopupMenuCF"));
  Disable = PopupMenuCF->addAction(QString());
  Disable->setObjectName(QStringLiteral("Disable"));
  Enable = PopupMenuCF->addAction(QString());
  Enable->setObjectName(QStringLiteral("Enable"));
  connect(Disable, &QAction::triggered, this, &TCodecsPage::DisableClick);
  connect(Enable, &QAction::triggered, this, &TCodecsPage::EnableClick);
  attachedMenu_ = PopupMenuCF;
  LVvc->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LVvc, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (attachedMenu_) attachedMenu_->popup(LVvc->viewport()->mapToGlobal(at));
  });

  connect(form_.PC, &QTabWidget::currentChanged, this, [this] { PCChange(); });
}

// ---------------------------------------------------------------- texts and layout

void TCodecsPage::ApplyTexts() {
  const auto caption = [](QAbstractButton* control, int text, int hint) {
    control->setText(Slot(text));
    control->setToolTip(Slot(hint));
  };
  caption(RBvideo, 89, 90);
  caption(RBaudio, 91, 92);
  caption(RBdsf, 93, 94);
  caption(RBdmo, 106, 107);
  caption(ExpVCListBtn, 70, 71);
  QStringList headers;
  for (int i = 0; i < kColumns; ++i) headers << Slot(95 + i);
  LVvc->setHeaderLabels(headers);
  Disable->setText(Slot(kTextDisable));
  Enable->setText(Slot(kTextEnable));
  SurveyNote->setText(Slot(kTextSurveying));
}

void TCodecsPage::FormResize(int W, int H) {
  LVvc->setGeometry(8, 8, W - 24, H - 68);
  // Under the list: the list choice on the left, the export button on the
  // right, both ending at the list's edges.
  // The last row ends where the file page's last details line ends.
  const int top = H - 58;
  const int buttonWidth = std::max(kButtonWidth, ExpVCListBtn->sizeHint().width());
  ExpVCListBtn->setGeometry(W - 16 - buttonWidth, top, buttonWidth, kButtonHeight);
  const int room = W - 24 - buttonWidth - 8;
  GroupBox1->setGeometry(8, top, std::min(room, GroupBox1->sizeHint().width()), kButtonHeight);
  SurveyNote->setGeometry(LVvc->viewport()->rect());
}

// ---------------------------------------------------------------- the list

namespace {

// Disable or Enable changed the marks in the registry during the run: the
// survey's lists keep what they found, the rows show what the registry holds.
bool g_marksChanged = false;

}  // namespace

void TCodecsPage::PCChange() {
  if (form_.PC->currentWidget() != page_) return;
  const int chosen = RBvideo->isChecked() ? 0 : RBaudio->isChecked() ? 1 : RBdsf->isChecked() ? 2 : 3;
  LVvc->clear();
  if (app::settings.ChDisableDMO != 0) RBdmo->setEnabled(false);

  // The first survey of the run takes a moment: the window shows that it
  // is working before it blocks.
  const bool surveying = !catalogue::surveyDone;
  if (surveying) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SurveyNote->setGeometry(LVvc->viewport()->rect());
    SurveyNote->show();
    form_.repaint();
    if (surveyRunning) surveyRunning();
  }
  {
    const catalogue::SystemInfo info;
    if (surveying) {
      SurveyNote->hide();
      QApplication::restoreOverrideCursor();
    }
    currentList = chosen;
    const ListAccess& list = kLists[currentList];
    const int count = (info.*list.count)();
    attachedMenu_ = currentList == catalogue::kAudioList ? nullptr : PopupMenuCF;

    std::map<std::string, bool> marked;
    if (g_marksChanged) marked = catalogue::DisabledStates(currentList);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
      if ((info.*list.fetch)(i) != 0) break;
      auto* item = new TCodecRow(*this);
      LVvcInsert(item);
      item->setText(0, Field(catalogue::CurrentCodecInfo.id));
      item->setData(0, Qt::UserRole, catalogue::CurrentCodecInfo.disabled != 0 ? 1 : 0);
      const auto mark = marked.find(item->text(0).toStdString());
      if (mark != marked.end()) SetState(item, mark->second);
      rows << item;
    }
    LVvc->addTopLevelItems(rows);
  }

  // The identifiers are as long as the list's kind makes them (an audio
  // tag with its driver's suffix, a class identifier): the column fits the
  // longest.
  int idWidth = kColumnWidths[0];
  const QFontMetrics metrics = LVvc->fontMetrics();
  const int padding = 2 * LVvc->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, LVvc) + 12;
  for (int i = 0; i < LVvc->topLevelItemCount(); ++i)
    idWidth = std::max(idWidth, metrics.horizontalAdvance(LVvc->topLevelItem(i)->text(0)) + padding);
  LVvc->header()->resizeSection(0, idWidth);

  sortColumn = currentList == catalogue::kVideoList || currentList == catalogue::kAudioList ? 0 : 2;
  sortDescending[static_cast<std::size_t>(sortColumn)] = false;
  SortRows();
}

void TCodecsPage::LVvcInsert(QTreeWidgetItem* item) {
  const catalogue::CodecInfo& info = catalogue::CurrentCodecInfo;
  item->setText(1, Slot(info.disabled != 0 ? kTextDisabled : kTextEnabled));
  item->setText(2, Field(info.name));
  item->setText(3, Field(info.version));
  item->setText(4, Field(info.company));
  item->setText(5, Field(info.filename));
}

void TCodecsPage::LVvcColumnClick(int column) {
  if (column < 0 || column >= kColumns) return;
  sortColumn = column;
  sortDescending[static_cast<std::size_t>(column)] = !sortDescending[static_cast<std::size_t>(column)];
  SortRows();
}

int TCodecsPage::LVvcCompare(const QTreeWidgetItem& item1, const QTreeWidgetItem& item2) const {
  // Column 0 is the caption, column k the sub-item k - 1; all compared as text.
  const int result = platform::CompareLocaleText(item1.text(sortColumn).toStdString(),
                                                 item2.text(sortColumn).toStdString());
  return sortDescending[static_cast<std::size_t>(sortColumn)] ? -result : result;
}

void TCodecsPage::SortRows() {
  LVvc->sortItems(sortColumn, Qt::AscendingOrder);  // the order is LVvcCompare's
  LVvc->header()->setSortIndicator(sortColumn, sortDescending[static_cast<std::size_t>(sortColumn)]
                                                   ? Qt::DescendingOrder
                                                   : Qt::AscendingOrder);
}

int TCodecsPage::RowData(const QTreeWidgetItem& item) { return item.data(0, Qt::UserRole).toInt(); }

void TCodecsPage::LVvcChange(QTreeWidgetItem* item, bool selected) {
  if (!item || !selected) return;
  const int data = RowData(*item);
  Disable->setEnabled(data == 0);
  Enable->setEnabled(data != 0);
}

// ---------------------------------------------------------------- export

void TCodecsPage::ExpVCListBtnClick() {
  QFileDialog& dialog = *form_.SaveDialog1;
  dialog.selectFile(Slot(kTextCodecExportNames + std::clamp(currentList, 0, 3)));  // one name per list
  const QString chosen = form_.execSaveDialog(dialog);
  if (chosen.isEmpty()) return;
  // A file that cannot be created is not reported.
  std::FILE* f = std::fopen(QFile::encodeName(chosen).constData(), "wb");
  if (!f) return;
  for (int i = 0; i < LVvc->topLevelItemCount(); ++i) {
    const QTreeWidgetItem& row = *LVvc->topLevelItem(i);
    QString line = row.text(0);
    for (int column = 1; column < kColumns; ++column) line += QLatin1Char(';') + row.text(column);
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
  }
  std::fclose(f);
}

// ---------------------------------------------------------------- disable and enable

void TCodecsPage::SetState(QTreeWidgetItem* item, bool disabled) {
  item->setText(1, Slot(disabled ? kTextDisabled : kTextEnabled));
  item->setData(0, Qt::UserRole, disabled ? 1 : 0);
}

namespace {

// A video code's mark takes its decoders away, and with them every code
// they serve: the user sees which before anything is disabled.
bool ConfirmDisablingAlong(const std::string& code) {
  const std::vector<std::string> along = catalogue::CodesDisabledAlong(code);
  if (along.empty()) return true;
  std::string names;
  for (const std::string& other : along) names += (names.empty() ? "" : ", ") + other;
  std::string question = LangStrings[kTextDisableAlong];
  // A language file of an older version has no such text.
  if (question.empty()) question = "%s shares its decoder with %s, which would be disabled too. Disable them all?";
  return platform::MessageBox(analysis::FormatText(question, {code, names}), "Kelvidor",
                              platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

}  // namespace

void TCodecsPage::DisableClick() {
  const QList<QTreeWidgetItem*> selected = LVvc->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* row = selected.first();
  if (currentList == catalogue::kVideoList && !ConfirmDisablingAlong(row->text(0).toStdString())) return;
  SetState(row, true);
  LVvc->clearSelection();
  catalogue::PutDisablingMark(currentList, row->text(0).toStdString());
  g_marksChanged = true;
  ShowMarkedStates(row);
}

void TCodecsPage::EnableClick() {
  const QList<QTreeWidgetItem*> selected = LVvc->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* row = selected.first();
  SetState(row, false);
  LVvc->clearSelection();
  catalogue::RemoveDisablingMark(currentList, row->text(0).toStdString());
  g_marksChanged = true;
  ShowMarkedStates(row);
}

// A mark takes a decoder away from every entry it serves: the other rows
// show what the marks now disable.
void TCodecsPage::ShowMarkedStates(const QTreeWidgetItem* changed) {
  if (currentList == catalogue::kAudioList) return;
  const std::map<std::string, bool> states = catalogue::DisabledStates(currentList);
  for (int i = 0; i < LVvc->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = LVvc->topLevelItem(i);
    const auto it = states.find(item->text(0).toStdString());
    if (item != changed && it != states.end() && it->second != (RowData(*item) != 0)) SetState(item, it->second);
  }
}

}  // namespace ui
