#include "app/ui/mainform.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/details.h"
#include "app/export.h"
#include "app/filelist.h"
#include "app/language.h"
#include "app/missingdecoders.h"
#include "app/options.h"
#include "app/program.h"
#include "app/scan.h"
#include "app/ui/codecspage.h"
#include "app/ui/decoderinstall.h"
#include "app/ui/filelistmodel.h"
#include "app/ui/imagelist.h"
#include "app/ui/messagebox.h"
#include "app/ui/singleinstance.h"
#include "app/ui/translations.h"
#include "platform/system/msgbox.h"
#include "platform/system/textfield.h"

namespace ui {

using namespace texts;

namespace {

constexpr int kHintPauseMs = 4000;
constexpr int kDefaultWidth = 800, kDefaultHeight = 540;
constexpr int kProgressTextWidth = 480;

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Slot(int i) { return Q(LangStrings[static_cast<std::size_t>(i)]); }
std::string PathOf(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

app::FileList& List() { return app::TheFileList(); }

template <typename Control>
void SetCaption(Control* control, int caption, int hint) {
  control->setText(Slot(caption));
  control->setToolTip(Slot(hint));
}

}  // namespace

namespace {

// Elides the text at the left, so that the end of a path (the file's name)
// stays visible in a narrow column.
class LeftElidingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideLeft;
  }
};

}  // namespace

void SizeToShowColumns(QFileDialog& dialog) {
  // Qt's own dialog opens small, its detail columns cut; the desktop's
  // dialogs keep their own sizes. The name takes the free width, size, type
  // and date as much as their texts need.
  dialog.setViewMode(QFileDialog::Detail);
  dialog.resize(std::max(dialog.sizeHint().width(), 860), std::max(dialog.sizeHint().height(), 500));
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  // The places beside the list wide enough for a folder's name.
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")); splitter && splitter->count() == 2)
    splitter->setSizes({180, dialog.width() - 180});
}

QStringList NameFiltersFor(const std::string& filter) {
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern.isEmpty()) continue;
      // "*.*" takes every file on Windows, also names without a dot.
      patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    const QString description = parts[i].trimmed();
    filters << (description.isEmpty() ? QString() : description + QLatin1Char(' ')) + QLatin1Char('(') +
                   patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  if (filters.isEmpty()) filters << QStringLiteral("*");
  return filters;
}

// ---------------------------------------------------------------- the list view

void TFileListView::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 and the menu key open the popup menu at the current row.
  if ((event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) || event->key() == Qt::Key_Menu) {
    const QRect row = visualRect(currentIndex());
    emit customContextMenuRequested(row.isValid() ? row.center() : QPoint(0, 0));
    event->accept();
    return;
  }
  if (keyDown && keyDown(event)) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (dblClick) dblClick();
}

// ---------------------------------------------------------------- construction

TMainForm::TMainForm(const std::vector<std::string>& args) : QWidget(nullptr) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromLatin1(analysis::kProgramName));
  BuildWindow();

  app::startupHooks.applyTexts = [this] { ApplyTexts(); };
  // The command-line path is analysed once the window shows (RunCommandLine).
  app::startupHooks.execCmdLine = [this] { pendingCommandLine_ = true; };
  List().changed = [this] { ListChanged(); };
  List().silentSwitchedOn = [this] { ChSilent->setChecked(true); };

  startupExit = app::StartUp(args);
  if (startupExit) return;
  started_ = true;
  // The window sorts by any column: the rows keep their sort keys.
  List().KeepSortKeys(true);
  ApplySettingsToWindow();
}

TMainForm::~TMainForm() {
  if (started_) StoreWindowState();
  List().changed = nullptr;
  List().silentSwitchedOn = nullptr;
  List().KeepSortKeys(false);
  app::startupHooks.applyTexts = nullptr;
  app::startupHooks.execCmdLine = nullptr;
  if (started_) app::ShutDown();
}

void TMainForm::BuildWindow() {
  setAcceptDrops(true);
  setMinimumSize(kMinClientWidth, kMinClientHeight);
  ImageList1 = new TImageList(this);
  ImageList1->setObjectName(QStringLiteral("ImageList1"));

  PC = new QTabWidget(this);
  PC->setObjectName(QStringLiteral("PC"));
  BuildPageAVI();
  BuildPageCodecs();

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  SaveDialog1->setDefaultSuffix(QStringLiteral("csv"));

  execOpenDialog = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  const auto firstChoice = [](QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  };
  execFolderDialog = firstChoice;
  execSaveDialog = firstChoice;
  openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  for (QWidget* control : findChildren<QWidget*>()) control->setToolTipDuration(kHintPauseMs);
  SizeToShowColumns(*OpenDialog1);
  SizeToShowColumns(*SaveDialog1);

  // The keyboard goes through the page as the eye does: the list, the
  // buttons row by row, the boxes column by column, the details lines.
  QWidget* const order[] = {LV,        SelFileBtn,   SelDirBtn,   ExpFileListBtn, OptionsBtn, AboutBtn,
                            CloseBtn,  ChScanRec,    ChClearList, ChSaveHeader,   ChHidePath, ChSilent,
                            ChFastScan, FDetails,    FWebBtn,     VDetails,       VWebBtn,    ADetails,
                            AWebBtn};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  resize(kDefaultWidth, kDefaultHeight);
}

void TMainForm::BuildPageAVI() {
  PageAVI = new QWidget;
  PageAVI->setObjectName(QStringLiteral("PageAVI"));
  PC->addTab(PageAVI, QString());

  LV = new TFileListView(PageAVI);
  LV->setObjectName(QStringLiteral("LV"));
  model = new FileListModel(List(), *ImageList1, this);
  LV->setModel(model);
  LV->setRootIsDecorated(false);
  LV->setItemsExpandable(false);
  LV->setUniformRowHeights(true);
  LV->setAllColumnsShowFocus(true);
  LV->setSelectionMode(QAbstractItemView::SingleSelection);
  LV->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV->setIconSize(QSize(TImageList::kSize, TImageList::kSize));
  LV->setTextElideMode(Qt::ElideRight);
  LV->setItemDelegateForColumn(0, new LeftElidingDelegate(LV));
  QHeaderView* header = LV->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  header->setMinimumSectionSize(8);
  header->setSortIndicatorShown(true);
  header->setSortIndicator(0, Qt::AscendingOrder);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionClicked, this, &TMainForm::LVColumnClick);
  connect(header, &QHeaderView::sectionResized, this, [this](int i, int, int size) {
    if (fitting_ || i < 0 || i >= app::kListColumns) return;
    ownWidths_[static_cast<std::size_t>(i)] = size;  // dragged by the user
    FitLastColumn();
  });
  LV->viewport()->installEventFilter(this);
  connect(LV->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
  LV->keyDown = [this](QKeyEvent* event) { return LVKeyDown(event->key(), event->modifiers()); };
  LV->dblClick = [this] { LVDblClick(); };

  PopupMenuFL = new QMenu(this);
  PopupMenuFL->setObjectName(QStringLiteral("PopupMenuFL"));
  Copyinfotoclipboard = PopupMenuFL->addAction(QString());
  Copyinfotoclipboard->setObjectName(QStringLiteral("Copyinfotoclipboard"));
  connect(Copyinfotoclipboard, &QAction::triggered, this, &TMainForm::CopyinfotoclipboardClick);
  InstallMissingDecoder = PopupMenuFL->addAction(QString());
  InstallMissingDecoder->setObjectName(QStringLiteral("InstallMissingDecoder"));
  connect(InstallMissingDecoder, &QAction::triggered, this, &TMainForm::InstallMissingDecoderClick);
  // Offered for a row with a stream whose decoder is missing.
  connect(PopupMenuFL, &QMenu::aboutToShow, this, [this] {
    const int sel = SelectedIndex();
    InstallMissingDecoder->setEnabled(!busy_ && sel >= 0 && !app::MissingStreams(List().Record(sel)).empty());
  });
  LV->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LV, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenuFL->popup(LV->viewport()->mapToGlobal(at)); });

  const auto button = [this](QPushButton*& control, const char* name, void (TMainForm::*handler)()) {
    control = new QPushButton(PageAVI);
    control->setObjectName(QString::fromLatin1(name));
    control->setAutoDefault(false);
    if (handler) connect(control, &QPushButton::clicked, this, handler);
  };
  button(SelFileBtn, "SelFileBtn", &TMainForm::SelFileBtnClick);
  button(SelDirBtn, "SelDirBtn", &TMainForm::SelDirBtnClick);
  button(ExpFileListBtn, "ExpFileListBtn", nullptr);
  connect(ExpFileListBtn, &QPushButton::clicked, this, [this] { ExpFileListBtnClick(ExpFileListBtn); });
  button(OptionsBtn, "OptionsBtn", &TMainForm::OptionsBtnClick);
  button(AboutBtn, "AboutBtn", &TMainForm::AboutBtnClick);
  button(CloseBtn, "CloseBtn", &TMainForm::CloseBtnClick);

  const auto box = [this](QCheckBox*& control, const char* name, void (TMainForm::*handler)()) {
    control = new QCheckBox(PageAVI);
    control->setObjectName(QString::fromLatin1(name));
    connect(control, &QCheckBox::toggled, this, handler);
  };
  box(ChScanRec, "ChScanRec", &TMainForm::ChScanRecClick);
  box(ChSaveHeader, "ChSaveHeader", &TMainForm::ChSaveHeaderClick);
  box(ChClearList, "ChClearList", &TMainForm::ChClearListClick);
  box(ChHidePath, "ChHidePath", &TMainForm::ChHidePathClick);
  box(ChSilent, "ChSilent", &TMainForm::ChSilentClick);
  box(ChFastScan, "ChFastScan", &TMainForm::ChFastScanClick);
  ChClearList->setChecked(true);  // the design's state, also the setting's default

  const auto line = [this](QLineEdit*& control, const char* name) {
    control = new QLineEdit(PageAVI);
    control->setObjectName(QString::fromLatin1(name));
    control->setReadOnly(true);
  };
  line(FDetails, "FDetails");
  line(VDetails, "VDetails");
  ADetails = new QComboBox(PageAVI);
  ADetails->setObjectName(QStringLiteral("ADetails"));
  // Editable so that it can show a text of its own; the user cannot type.
  ADetails->setEditable(true);
  ADetails->lineEdit()->setReadOnly(true);
  ADetails->setInsertPolicy(QComboBox::NoInsert);

  const auto web = [this](QToolButton*& control, const char* name, void (TMainForm::*handler)()) {
    control = new QToolButton(PageAVI);
    control->setObjectName(QString::fromLatin1(name));
    control->setEnabled(false);
    connect(control, &QToolButton::clicked, this, handler);
  };
  web(FWebBtn, "FWebBtn", &TMainForm::FWebBtnClick);
  web(VWebBtn, "VWebBtn", &TMainForm::VWebBtnClick);
  web(AWebBtn, "AWebBtn", &TMainForm::AWebBtnClick);
}

void TMainForm::BuildPageCodecs() {
  // The page of the installed codecs and filters; its controls come with it.
  PageCodecs = new QWidget;
  PageCodecs->setObjectName(QStringLiteral("PageCodecs"));
  PC->addTab(PageCodecs, QString());
  codecsPage = new TCodecsPage(*this, PageCodecs);
}

void TMainForm::ApplySettingsToWindow() {
  const app::Settings& s = app::settings;
  ChScanRec->setChecked(s.ChScanRec != 0);
  ChSaveHeader->setChecked(s.ChSaveHeader != 0);
  ChClearList->setChecked(s.ChClearList != 0);
  ChHidePath->setChecked(s.ChHidePath != 0);
  ChSilent->setChecked(s.ChSilent != 0);
  ChFastScan->setChecked(s.ChFastScan != 0);

  for (int i = 0; i < app::kListColumns; ++i) {
    const int id = app::columnIds[static_cast<std::size_t>(i)];
    int width = s.columnWidths[static_cast<std::size_t>(i)];
    // A column that shows something is never left without width; a width
    // left at its default fits the caption, one the user set stays.
    if (id >= 0 && (width <= 0 || width == app::ColumnDefs[static_cast<std::size_t>(id)].defaultWidth))
      width = DefaultColumnWidth(id);
    SetColumnWidth(i, id < 0 ? 0 : width);
  }

  QRect bounds = geometry();
  if (s.windowWidth) bounds.setWidth(std::max(*s.windowWidth, static_cast<int32_t>(kMinClientWidth)));
  if (s.windowHeight) bounds.setHeight(std::max(*s.windowHeight, static_cast<int32_t>(kMinClientHeight)));
  resize(bounds.size());
  if (s.windowLeft || s.windowTop) {
    bounds.moveTo(s.windowLeft.value_or(bounds.left()), s.windowTop.value_or(bounds.top()));
    // A place on no screen (a screen that is gone) is not taken.
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->availableGeometry().intersects(bounds)) {
        setGeometry(bounds);
        break;
      }
    }
  }
}

void TMainForm::StoreWindowState() {
  app::Settings& s = app::settings;
  for (int i = 0; i < app::kListColumns; ++i) s.columnWidths[static_cast<std::size_t>(i)] = ColumnWidth(i);
  const QRect bounds = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  s.windowLeft = bounds.left();
  s.windowTop = bounds.top();
  s.windowWidth = bounds.width();
  s.windowHeight = bounds.height();
}

void TMainForm::RunCommandLine() {
  if (!pendingCommandLine_) return;
  pendingCommandLine_ = false;
  ExecCmdLine();
  if (List().Count() > 0) SelectItem(0);
}

// ---------------------------------------------------------------- texts

void TMainForm::ApplyTexts() {
  // Qt's own dialogs and buttons speak the language of the texts.
  UseQtTranslations(app::LocaleOfLanguage(app::LoadedLanguageName()));
  PC->setTabText(PC->indexOf(PageAVI), Slot(kTextMediaPage));
  PC->setTabToolTip(PC->indexOf(PageAVI), Slot(kTextMediaPageHint));
  PC->setTabText(PC->indexOf(PageCodecs), Slot(kTextCodecsPage));
  PC->setTabToolTip(PC->indexOf(PageCodecs), Slot(kTextCodecsPageHint));
  SetCaption(SelFileBtn, 64, 65);
  OpenDialog1->setWindowTitle(Slot(kTextSelFileHint));
  SetCaption(OptionsBtn, 66, 67);
  SetCaption(AboutBtn, 68, 69);
  SetCaption(ExpFileListBtn, 70, 71);
  SetCaption(CloseBtn, 72, 73);
  SetCaption(ChScanRec, 76, 77);
  SetCaption(ChSaveHeader, 78, 79);
  SetCaption(ChClearList, 80, 81);
  SetCaption(ChHidePath, 84, 85);
  FDetails->setText(Slot(kTextFileDetailsEmpty));
  FDetails->setCursorPosition(0);
  VDetails->setText(Slot(kTextVideoDetailsEmpty));
  VDetails->setCursorPosition(0);
  ADetails->setEditText(Slot(kTextAudioDetailsEmpty));
  SetCaption(SelDirBtn, 101, 102);
  FDetails->setToolTip(Slot(kTextFileDetailsTip));
  VDetails->setToolTip(Slot(kTextVideoDetailsTip));
  ADetails->setToolTip(Slot(kTextAudioDetailsTip));
  for (QToolButton* web : {FWebBtn, VWebBtn, AWebBtn}) web->setText(Slot(kTextWebLabel));
  SetCaption(ChFastScan, 111, 112);
  Copyinfotoclipboard->setText(Slot(kTextCopyToClipboard));
  InstallMissingDecoder->setText(Slot(kTextInstallDecoder));
  SetCaption(ChSilent, 135, 136);
  codecsPage->ApplyTexts();
  // The smallest size leaves every caption whole in this language.
  setMinimumWidth(MinimumClientWidth());

  QFont font = LV->font();
  font.setFamily(Q(app::settings.szFontName));
  LV->setFont(font);
  FormResize();
}

// ---------------------------------------------------------------- layout

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TMainForm::FormResize() {
  int W = width(), H = height();
  if (W < minimumWidth() || H < kMinClientHeight) {
    W = std::max(W, minimumWidth());
    H = std::max(H, kMinClientHeight);
    resize(W, H);
  }
  PC->setGeometry(0, 0, W, H);
  // Within the page.
  LV->setGeometry(8, 8, W - 24, H - 162);
  // The web buttons: the design's 36 pixels, or their caption's width.
  int web = 36;
  for (const QToolButton* button : {FWebBtn, VWebBtn, AWebBtn}) web = std::max(web, button->sizeHint().width());
  const int details = W - 28 - web;
  FDetails->setGeometry(8, H - 94, details, 20);
  FWebBtn->setGeometry(W - 16 - web, H - 93, web, 18);
  VDetails->setGeometry(8, H - 74, details, 20);
  VWebBtn->setGeometry(W - 16 - web, H - 73, web, 18);
  ADetails->setGeometry(8, H - 54, details, 20);
  AWebBtn->setGeometry(W - 16 - web, H - 53, web, 18);
  LayoutPanels(W, H);
  codecsPage->FormResize(W, H);
}

int TMainForm::ButtonWidth() const {
  // As wide as the widest caption of the six, and never narrower than the design's 92.
  int width = 92;
  for (const QPushButton* button : {SelFileBtn, SelDirBtn, ExpFileListBtn, OptionsBtn, AboutBtn, CloseBtn})
    width = std::max(width, button->sizeHint().width());
  return width;
}

int TMainForm::MinimumClientWidth() const {
  // The file page: the buttons, then the six boxes in two columns of three.
  const QCheckBox* const boxes[6] = {ChScanRec, ChClearList, ChSaveHeader, ChHidePath, ChSilent, ChFastScan};
  int first = 0, second = 0;
  for (int i = 0; i < 3; ++i) first = std::max(first, boxes[i]->sizeHint().width());
  for (int i = 3; i < 6; ++i) second = std::max(second, boxes[i]->sizeHint().width());
  const int filePage = 8 + 3 * (ButtonWidth() + 6) + 12 + first + second + 16;
  // The codecs page: the list choice and the export button.
  const int codecs = 8 + codecsPage->GroupBox1->sizeHint().width() + 8 +
                     std::max(92, codecsPage->ExpVCListBtn->sizeHint().width()) + 16;
  return std::max({static_cast<int>(kMinClientWidth), filePage, codecs});
}

void TMainForm::LayoutPanels(int W, int H) {
  // Between the list and the details lines: the buttons in two rows of
  // three, the option boxes beside them.
  const int top = H - 151;
  const int buttonHeight = 25, gap = 6, rowStep = 29;
  const int buttonWidth = ButtonWidth();
  QPushButton* const buttons[2][3] = {{SelFileBtn, SelDirBtn, ExpFileListBtn}, {OptionsBtn, AboutBtn, CloseBtn}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      buttons[r][c]->setGeometry(8 + c * (buttonWidth + gap), top + r * rowStep, buttonWidth, buttonHeight);

  QCheckBox* const boxes[6] = {ChScanRec, ChClearList, ChSaveHeader, ChHidePath, ChSilent, ChFastScan};
  const int left = 8 + 3 * (buttonWidth + gap) + 12;
  const int room = W - 16 - left;
  constexpr int kMinGap = 12;
  // Three columns in two rows beside the button rows when they fit, else two
  // columns in three rows; each column as wide as its widest box.
  int rows = 2, columns = 3;
  std::vector<int> widths;
  for (;;) {
    widths.assign(static_cast<std::size_t>(columns), 0);
    for (int i = 0; i < 6; ++i) {
      int& w = widths[static_cast<std::size_t>(i / rows)];
      w = std::max(w, boxes[i]->sizeHint().width());
    }
    int needed = 0;
    for (int w : widths) needed += w;
    if (columns == 2 || needed + (columns - 1) * kMinGap <= room) break;
    rows = 3;
    columns = 2;
  }
  int used = 0;
  for (int w : widths) used += w;
  const int spare = std::max(0, room - used) / columns;
  const int rowHeight = rows == 2 ? rowStep : 19;
  const int boxHeight = std::min(rowHeight, 20);
  const int boxTop = rows == 2 ? top + (buttonHeight - boxHeight) / 2 : top - 1;
  int x = left;
  for (int c = 0; c < columns; ++c) {
    const int width = widths[static_cast<std::size_t>(c)] + spare;
    for (int r = 0; r < rows; ++r) boxes[c * rows + r]->setGeometry(x, boxTop + r * rowHeight, width, boxHeight);
    x += width;
  }
}

// ---------------------------------------------------------------- the list and its selection

void TMainForm::ListChanged() {
  model->Reset();
  ShowSelection();
}

void TMainForm::ShowSelection() {
  app::FileList& list = List();
  const int sel = list.selectedIndex >= 0 && list.selectedIndex < list.Count() ? list.selectedIndex : -1;
  syncing_ = true;
  if (sel >= 0) {
    const QModelIndex index = model->index(sel, 0);
    LV->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    LV->selectionModel()->clearSelection();
  }
  syncing_ = false;
  // The item losing the selection clears the lines, the new one fills them.
  if (detailsShown_) LVChange(-1, false);
  if (sel >= 0) LVChange(sel, true);
}

void TMainForm::SelectionChanged() {
  if (syncing_) return;
  const QModelIndexList rows = LV->selectionModel()->selectedRows();
  List().selectedIndex = rows.isEmpty() ? -1 : rows.first().row();
  if (detailsShown_) LVChange(-1, false);
  if (List().selectedIndex >= 0) LVChange(List().selectedIndex, true);
}

void TMainForm::SelectItem(int index) {
  app::FileList& list = List();
  list.selectedIndex = index >= 0 && index < list.Count() ? index : -1;
  ShowSelection();
  if (list.selectedIndex >= 0) LV->scrollTo(model->index(list.selectedIndex, 0));
}

int TMainForm::SelectedIndex() const {
  const app::FileList& list = List();
  return list.selectedIndex >= 0 && list.selectedIndex < list.Count() ? list.selectedIndex : -1;
}

void TMainForm::ClearDetails() {
  FDetails->clear();
  VDetails->clear();
  ADetails->clear();
  ADetails->clearEditText();
  for (QToolButton* web : {FWebBtn, VWebBtn, AWebBtn}) web->setEnabled(false);
  detailsShown_ = false;
}

void TMainForm::LVChange(int row, bool selected) {
  if (!selected) {
    ClearDetails();
    return;
  }
  if (row < 0 || row >= List().Count()) return;
  const analysis::MediaInfo mi = List().Record(row);
  detailsShown_ = true;

  FDetails->setText(Q(app::FileDetailsLine(mi)));
  FDetails->setCursorPosition(0);
  playerUrl_ = platform::GetText(mi.playerUrl);
  if (!playerUrl_.empty()) {
    FWebBtn->setEnabled(true);
    FWebBtn->setToolTip(Q(playerUrl_));
  }
  // A stream whose decoder is missing names it after its line.
  const std::vector<app::MissingStream> missing = app::MissingStreams(mi);
  const auto withNote = [&](std::string line, bool audio, unsigned track) {
    if (const app::MissingStream* m = app::FindMissing(missing, audio, track))
      line += " - " + app::MissingNote(m->decoder);
    return line;
  };
  if (mi.videoCodecName[0] != 0) {
    VDetails->setText(Q(withNote(app::VideoDetailsLine(mi), false, 0)));
    VDetails->setCursorPosition(0);
    videoUrl_ = platform::GetText(mi.videoCodecUrl);
    if (!videoUrl_.empty()) {
      VWebBtn->setEnabled(true);
      VWebBtn->setToolTip(Q(videoUrl_));
    }
  } else {
    VDetails->clear();
  }
  ADetails->clear();
  if (mi.audio[0].codecName[0] == 0) return;
  const std::vector<std::string> audioLines = app::AudioDetailsLines(mi);
  for (unsigned k = 0; k < audioLines.size(); ++k) ADetails->addItem(Q(withNote(audioLines[k], true, k)));
  ADetails->setCurrentIndex(0);
  ADetails->lineEdit()->setCursorPosition(0);
  audioUrl_ = platform::GetText(mi.audio[0].codecUrl);
  if (!audioUrl_.empty()) {
    AWebBtn->setEnabled(true);
    AWebBtn->setToolTip(Q(audioUrl_));
  }
}

int TMainForm::DefaultColumnWidth(int id) const {
  if (id < 0 || id >= app::kColumnDefCount) return 0;
  const app::ColumnDef& def = app::ColumnDefs[static_cast<std::size_t>(id)];
  // The caption in the header's font, its margins and the sort mark.
  const QHeaderView* header = LV->header();
  const QStyle* style = header->style();
  const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const int mark = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
  const int text = header->fontMetrics().horizontalAdvance(Q(def.caption));
  return std::max(def.defaultWidth, text + 4 * margin + mark);
}

int TMainForm::ColumnWidth(int i) const {
  const QHeaderView* header = LV->header();
  if (header->isSectionHidden(i)) return 0;
  const int own = i >= 0 && i < app::kListColumns ? ownWidths_[static_cast<std::size_t>(i)] : 0;
  return own > 0 ? own : header->sectionSize(i);
}

void TMainForm::SetColumnWidth(int i, int width) {
  QHeaderView* header = LV->header();
  if (i >= 0 && i < app::kListColumns) ownWidths_[static_cast<std::size_t>(i)] = std::max(width, 0);
  fitting_ = true;
  if (width <= 0) {
    header->setSectionHidden(i, true);
  } else {
    header->setSectionHidden(i, false);
    header->resizeSection(i, width);
  }
  fitting_ = false;
  FitLastColumn();
}

void TMainForm::FitLastColumn() {
  QHeaderView* header = LV->header();
  int last = -1, others = 0;
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    if (last >= 0) others += header->sectionSize(last);
    last = i;
  }
  if (last < 0) return;
  // Every other column back at its own width: only the last one is widened.
  fitting_ = true;
  for (int i = 0; i < app::kListColumns && i < header->count(); ++i) {
    const int own = ownWidths_[static_cast<std::size_t>(i)];
    if (i != last && !header->isSectionHidden(i) && own > 0 && header->sectionSize(i) != own) {
      others += own - header->sectionSize(i);
      header->resizeSection(i, own);
    }
  }
  const int own = last < app::kListColumns ? ownWidths_[static_cast<std::size_t>(last)] : header->sectionSize(last);
  const int wanted = std::max(own, LV->viewport()->width() - others);
  if (header->sectionSize(last) != wanted) header->resizeSection(last, wanted);
  fitting_ = false;
}

void TMainForm::RefreshColumnHeaders(bool setWidths) {
  model->HeadersChanged();
  for (int i = 0; i < app::kListColumns; ++i) {
    const int id = app::columnIds[static_cast<std::size_t>(i)];
    if (id < 0) {
      if (setWidths) SetColumnWidth(i, 0);
      continue;
    }
    // A column that now shows something and has no width gets its default
    // width: a hidden column cannot be dragged open.
    if (setWidths || ColumnWidth(i) == 0) SetColumnWidth(i, DefaultColumnWidth(id));
  }
}

void TMainForm::RebuildFileList() { List().RebuildCells(); }

void TMainForm::LVColumnClick(int column) {
  if (column < 0 || column >= app::kListColumns) return;
  List().ColumnClick(column);
  LV->header()->setSortIndicator(column, List().fileSortDescending[static_cast<std::size_t>(column)]
                                             ? Qt::DescendingOrder
                                             : Qt::AscendingOrder);
}

void TMainForm::LVColumnRightClick(int column) {
  if (column <= 0 || column >= app::kListColumns) return;
  if (platform::MessageBox("Do you want to remove this column ?", "Column setting",
                           platform::MB_ICONQUESTION | platform::MB_YESNO) != platform::IDYES)
    return;
  // The columns to the right move left with their widths; the last one is
  // left without a column and without a section.
  for (int i = column; i + 1 < app::kListColumns; ++i) {
    app::columnIds[static_cast<std::size_t>(i)] = app::columnIds[static_cast<std::size_t>(i + 1)];
    SetColumnWidth(i, ColumnWidth(i + 1));
  }
  app::columnIds[app::kListColumns - 1] = -1;
  SetColumnWidth(app::kListColumns - 1, 0);
  RefreshColumnHeaders(false);
  List().RebuildCells();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LV->viewport() && event->type() == QEvent::Resize) FitLastColumn();
  if (watched == LV->header()->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      LVColumnRightClick(LV->header()->logicalIndexAt(mouse->position().toPoint()));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- analysis runs

void TMainForm::AnalyzeFiles(const std::vector<std::string>& files, int saveHeader, AfterEach after,
                             const std::vector<int>& saveHeaders) {
  if (files.empty()) return;
  app::FileList& list = List();
  busy_ = true;
  cancelRun_ = false;
  const int total = static_cast<int>(files.size());
  std::unique_ptr<QProgressDialog> progress;
  QElapsedTimer clock, sinceRefresh;
  if (total > 1) {
    // A window of its own and modal to nothing: the main window can still be
    // closed (which cancels the run), and the run's message boxes are modal
    // to the progress window alone. The page takes no clicks meanwhile.
    progress = std::make_unique<QProgressDialog>();
    progress->setObjectName(QStringLiteral("ProgressDialog"));
    progress->setWindowTitle(QString::fromLatin1(analysis::kProgramName));
    progress->setWindowModality(Qt::NonModal);
    progress->setMinimumDuration(INT_MAX);  // shown by the run itself, after progressDelayMs
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setRange(0, total);
    progress->setMinimumWidth(kProgressTextWidth + 40);
    if (!LangStrings[kTextCancel].empty()) progress->setCancelButtonText(Slot(kTextCancel));
    connect(progress.get(), &QProgressDialog::canceled, this, [this] { cancelRun_ = true; });
    PC->setEnabled(false);
    SetMessageBoxOwner(progress.get());
    clock.start();
  }
  app::RunHooks hooks;
  hooks.beforeEach = [&](std::size_t index) {
    const int done = static_cast<int>(index);
    // The dialog and the window are brought up to date a few times a
    // second, not after every small file; the user can cancel meanwhile.
    if (progress && (!sinceRefresh.isValid() || sinceRefresh.elapsed() >= refreshEveryMs)) {
      // A long path is shortened in the middle rather than widening the dialog.
      const QString name =
          progress->fontMetrics().elidedText(PathText(files[index]), Qt::ElideMiddle, kProgressTextWidth);
      progress->setLabelText(QStringLiteral("%1\n%2 / %3").arg(name).arg(done).arg(total));
      progress->setValue(done);
      if (!progress->isVisible() && clock.elapsed() >= progressDelayMs) {
        progress->adjustSize();
        progress->move(frameGeometry().center() - progress->rect().center());
        progress->show();
      }
      if (progressStep) progressStep(*progress, done);
      QCoreApplication::processEvents();
      sinceRefresh.start();
      if (progress->wasCanceled()) cancelRun_ = true;
    }
    return !cancelRun_;
  };
  hooks.afterEach = [&](int result) {
    if (result == 0 && after == AfterEach::SelectRemembered) SelectItem(list.rememberedIndex);
    if (result == 0 && after == AfterEach::SelectFirst && list.Count() > 0) SelectItem(0);
  };
  if (!saveHeaders.empty()) hooks.saveHeaderOf = [&](std::size_t index) { return saveHeaders[index]; };
  app::RunAnalysis(list, files, saveHeader, hooks);
  if (progress) {
    SetMessageBoxOwner(nullptr);
    PC->setEnabled(true);
  }
  progress.reset();
  busy_ = false;

  if (closeAfterRun_) {
    closeAfterRun_ = false;
    close();
    return;
  }
  // Hand-offs that came during the run.
  std::vector<QByteArray> handOffs;
  handOffs.swap(pendingHandOffs_);
  for (const QByteArray& text : handOffs) HandOffReceived(text);
}

void TMainForm::ScanWithProgress(const std::string& folder, bool recursive) {
  AnalyzeFiles(app::FolderScanFiles(folder, recursive), 0, AfterEach::Nothing);
}

QString TMainForm::InitialFolder() const {
  const QFileInfo info(PathText(app::settings.currentFolder));
  if (app::settings.currentFolder.empty() || !info.exists()) return QDir::currentPath();
  return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void TMainForm::SelFileBtnClick() {
  if (busy_) return;
  OpenDialog1->setNameFilters(NameFiltersFor(app::settings.szFilter));
  OpenDialog1->setDirectory(InitialFolder());
  const QStringList chosen = execOpenDialog(*OpenDialog1);
  if (chosen.isEmpty()) return;
  app::settings.currentFolder = PathOf(QFileInfo(chosen.first()).absolutePath());
  if (ChClearList->isChecked()) List().ClearFileList();
  std::vector<std::string> files;
  for (const QString& file : chosen) files.push_back(PathOf(file));
  AnalyzeFiles(files, ChSaveHeader->isChecked() ? 1 : 0, AfterEach::SelectRemembered);
}

void TMainForm::SelDirBtnClick() {
  if (busy_) return;
  // Cleared before the folder is chosen, also when the user then cancels.
  if (ChClearList->isChecked()) List().ClearFileList();
  QFileDialog dialog(this, Slot(kTextSelDirHint));
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // The instruction stands beside the edit box that takes the folder; the
  // dialog is made wide enough to leave the other rows their room.
  dialog.setLabelText(QFileDialog::FileName, Slot(kTextChooseFolder));
  SizeToShowColumns(dialog);
  dialog.setDirectory(InitialFolder());
  const QString chosen = execFolderDialog(dialog);
  if (chosen.isEmpty()) return;
  app::settings.currentFolder = PathOf(QDir::cleanPath(chosen));
  ScanWithProgress(app::settings.currentFolder, ChScanRec->isChecked());
  if (List().Count() > 0) SelectItem(0);
}

void TMainForm::ExecCmdLine() {
  const std::string& path = app::settings.currentFolder;
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  AnalyzeFiles(app::CommandLineFiles(path, ChScanRec->isChecked()), 0, AfterEach::Nothing);
  app::FileList& list = List();
  if (list.Count() > 0) SelectItem(std::clamp(list.rememberedIndex, 0, list.Count() - 1));
  raise();
}

void TMainForm::HandOffReceived(const QByteArray& text) {
  // The running instance comes to the front, or its open dialog does.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
  if (busy_) {
    pendingHandOffs_.push_back(text);
    return;
  }
  const qsizetype prefix = static_cast<qsizetype>(sizeof kHandOffPrefix) - 1;
  if (!text.startsWith(kHandOffPrefix) || LangStrings[kTextMediaPage].empty()) return;
  if (text.size() <= prefix) return;  // a start without arguments
  app::settings.currentFolder = HandOffPath(text);
  ExecCmdLine();
}

void TMainForm::DropFiles(const QStringList& paths) {
  if (busy_) return;
  // A folder is scanned as "Sel. Dir" scans it, in its place among the
  // dropped files, which are analysed with the header capture option.
  std::vector<std::string> files;
  std::vector<int> saveHeaders;
  const int saveHeader = ChSaveHeader->isChecked() ? 1 : 0;
  for (const QString& path : paths) {
    const std::string file = PathOf(path);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      app::settings.currentFolder = file;
      for (std::string& inFolder : app::FolderScanFiles(file, ChScanRec->isChecked())) {
        files.push_back(std::move(inFolder));
        saveHeaders.push_back(0);
      }
    } else {
      files.push_back(file);
      saveHeaders.push_back(saveHeader);
    }
  }
  AnalyzeFiles(files, saveHeader, AfterEach::SelectFirst, saveHeaders);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  DropFiles(paths);
}

// ---------------------------------------------------------------- buttons and options

void TMainForm::OptionsBtnClick() {
  if (busy_) return;
  ShowOptionsDialog();
  app::FileList& list = List();
  if (list.Count() == 0) return;
  const int sel = SelectedIndex();
  if (sel >= 0) list.rememberedIndex = sel;
  // The remembered item is found again after the cells are rebuilt, which
  // may re-sort the list.
  const bool anyRemembered = list.rememberedIndex >= 0 && list.rememberedIndex < list.Count();
  const uint32_t remembered = anyRemembered ? list.Id(list.rememberedIndex) : 0;
  SelectItem(-1);
  list.RebuildCells();
  if (const int i = anyRemembered ? list.IndexOfId(remembered) : -1; i >= 0) {
    list.rememberedIndex = i;
    SelectItem(i);
  }
}

void TMainForm::AboutBtnClick() {
  if (busy_) return;
  ShowAboutDialog();
}

void TMainForm::ExpFileListBtnClick(QObject* sender) {
  if (busy_) return;
  // An export that cannot be written is said, with its reason: the user
  // would otherwise take the old file, or none, for the list.
  const auto report = [](int cause, const std::string& path) {
    const std::string text = "The list cannot be exported to " + path + ": " + std::strerror(cause);
    platform::MessageBox(text, analysis::kProgramName, platform::MB_OK);
  };
  if (!sender) {
    if (!app::ExportToDefaultFile()) report(errno, app::DefaultExportName());
    return;
  }
  SaveDialog1->setDirectory(InitialFolder());
  SaveDialog1->selectFile(Slot(kTextExportFileName));
  const QString chosen = execSaveDialog(*SaveDialog1);
  if (chosen.isEmpty()) return;
  const std::string path = PathOf(chosen);
  if (!app::WriteFileListExport(List(), path, app::settings.ChExpCol != 0)) report(errno, path);
}

void TMainForm::CloseBtnClick() {
  if (busy_) {
    cancelRun_ = true;
    closeAfterRun_ = true;
    return;
  }
  List().ClearFileList();
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The run stops at the next file (a box it shows is answered with OK);
    // the window closes after it.
    cancelRun_ = true;
    closeAfterRun_ = true;
    DismissMessageBox();
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::ChScanRecClick() { app::settings.ChScanRec = ChScanRec->isChecked() ? 1 : 0; }
void TMainForm::ChSaveHeaderClick() { app::settings.ChSaveHeader = ChSaveHeader->isChecked() ? 1 : 0; }
void TMainForm::ChClearListClick() { app::settings.ChClearList = ChClearList->isChecked() ? 1 : 0; }
void TMainForm::ChHidePathClick() {
  app::settings.ChHidePath = ChHidePath->isChecked() ? 1 : 0;
  // Every caption at once, not only those of rows added later.
  List().RefreshCaptions();
}
void TMainForm::ChSilentClick() {
  app::settings.ChSilent = ChSilent->isChecked() ? 1 : 0;
  app::ApplyAnalysisOptions();
}
void TMainForm::ChFastScanClick() {
  app::settings.ChFastScan = ChFastScan->isChecked() ? 1 : 0;
  app::ApplyAnalysisOptions();
}

// ---------------------------------------------------------------- pages, clipboard, keys

void TMainForm::OpenPage(const std::string& url) {
  if (!openUrl(QUrl::fromUserInput(Q(url))) && app::settings.ChSilent == 0)
    platform::MessageBox(LangStrings[kTextCannotOpenPage], analysis::kProgramName, platform::MB_OK);
}

void TMainForm::FWebBtnClick() { OpenPage(playerUrl_); }
void TMainForm::VWebBtnClick() { OpenPage(videoUrl_); }
void TMainForm::AWebBtnClick() { OpenPage(audioUrl_); }

void TMainForm::CopyText(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(Q(text));
}

void TMainForm::CopyinfotoclipboardClick() {
  const int sel = SelectedIndex();
  if (sel < 0) return;
  std::string text = app::ExportCaption(std::string(List().Caption(sel))) + "\r\n\r\n" + FDetails->text().toStdString() + "\r\n" +
                     VDetails->text().toStdString() + "\r\n";
  for (int i = 0; i < ADetails->count(); ++i) text += ADetails->itemText(i).toStdString() + "\r\n";
  CopyText(text);
}

void TMainForm::InstallMissingDecoderClick() {
  const int sel = SelectedIndex();
  if (sel < 0 || busy_) return;
  const std::string path(List().Path(sel));
  const DecoderInstallPlan plan = PlanDecoderInstall(app::MissingStreams(List().Record(sel)));
  if (plan.details.empty()) return;
  if (!DecoderInstallerSupported()) {
    platform::MessageBox(plan.noInstallerText, analysis::kProgramName, platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  busy_ = true;
  const InstallOutcome outcome = RunDecoderInstaller(this, plan.details);
  busy_ = false;
  if (outcome == InstallOutcome::Failed)
    platform::MessageBox(LangStrings[kTextInstallFailed], analysis::kProgramName, platform::MB_OK | platform::MB_ICONWARNING);
  if (outcome != InstallOutcome::Installed) return;
  // The row is analysed again with what is now installed.
  ForgetInstalledState();
  app::FileList& list = List();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i).path != path) continue;
    list.DeleteItem(i);
    AnalyzeFiles({path}, 0, AfterEach::SelectRemembered);
    break;
  }
}

bool TMainForm::LVKeyDown(int key, Qt::KeyboardModifiers shift) {
  app::FileList& list = List();
  const int sel = SelectedIndex();
  if (sel < 0) return false;
  list.rememberedIndex = sel;
  if (key == Qt::Key_Delete) {
    if (busy_) return true;
    list.DeleteItem(sel);
    if (list.Count() > 0) {
      if (list.rememberedIndex > list.Count() - 1) list.rememberedIndex = list.Count() - 1;
      SelectItem(list.rememberedIndex);
    }
    return true;
  }
  if (!(shift & Qt::ControlModifier)) return false;
  const app::FileItem item = list.Item(sel);
  switch (key) {
    case Qt::Key_F: CopyText(item.caption); return true;
    case Qt::Key_V: CopyText(std::string(platform::GetText(item.record.videoCodecName))); return true;
    case Qt::Key_A: CopyText(std::string(platform::GetText(item.record.audio[0].codecName))); return true;
    default: return false;
  }
}

void TMainForm::LVDblClick() {
  const int sel = SelectedIndex();
  if (sel < 0) return;
  // The file itself, also when its caption hides the folder.
  if (!openUrl(QUrl::fromLocalFile(PathText(std::string(List().Path(sel))))) && app::settings.ChSilent == 0)
    platform::MessageBox(LangStrings[kTextCannotOpenPage], analysis::kProgramName, platform::MB_OK);
}

}  // namespace ui
