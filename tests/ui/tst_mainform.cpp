// The main window on the offscreen platform: selections, scans, the list and
// its columns, the details lines, clipboard, keys, export, layout, drops.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "app/columns.h"
#include "app/details.h"
#include "app/filelist.h"
#include "app/options.h"
#include "app/program.h"
#include "app/ui/filelistmodel.h"
#include "app/ui/imagelist.h"
#include "app/ui/mainform.h"
#include "app/ui/singleinstance.h"
#include "platform/system/textfield.h"
#include "support/recording.h"
#include "uitest.h"

using namespace texts;
using ui::TMainForm;

namespace {

using testutil::ReadText;
using uitest::Slot;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0, at;
  while ((at = text.find("\r\n", from)) != std::string::npos) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

QString Caption(const TMainForm& form, int row) { return form.model->index(row, 0).data().toString(); }
QString Cell(const TMainForm& form, int row, int column) { return form.model->index(row, column).data().toString(); }
QString Header(const TMainForm& form, int column) { return form.model->headerData(column, Qt::Horizontal).toString(); }

QPoint SectionCentre(const TMainForm& form, int column) {
  const QHeaderView* header = form.LV->header();
  return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2};
}

// A record made by hand, for states no file of ours reaches.
std::unique_ptr<analysis::MediaInfo> Record(bool audioOnly, uint16_t video, uint16_t audio, uint8_t streams) {
  auto mi = analysis::NewMediaInfo();
  mi->audioOnly = audioOnly ? 1 : 0;
  mi->videoSupported = video;
  mi->audio[0].supported = audio;
  mi->audioStreamCount = streams;
  platform::SetText(mi->containerLabel, "AVI");
  return mi;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<uitest::Folders> folders_;
  std::unique_ptr<testutil::TempDir> media_;
  std::string video_, audio_, fourTracks_, mpeg_, broken_;

  // A window as after a start without arguments, silent by default so that
  // files our build cannot probe do not stop a test.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
    if (form->startupExit) return nullptr;
    form->progressDelayMs = 0;
    form->refreshEveryMs = 0;
    form->show();
    return form;
  }
  static QStringList Chosen(const std::vector<std::string>& files) {
    QStringList list;
    for (const std::string& f : files) list << QString::fromStdString(f);
    return list;
  }
  static int RowOf(const TMainForm& form, const std::string& path) {
    for (int i = 0; i < app::TheFileList().Count(); ++i)
      if (app::TheFileList().Item(i).path == path) return i;
    (void)form;
    return -1;
  }

 private slots:
  void initTestCase() {
    folders_ = std::make_unique<uitest::Folders>();
    media_ = std::make_unique<testutil::TempDir>();
    video_ = uitest::CopySample("xvid-mp3.avi", media_->File("video.avi"));
    mpeg_ = uitest::CopySample("mpeg1-mp2.mpg", media_->File("movie.mpg"));
    audio_ = uitest::CopySample("vorbis.ogg", media_->File("sound.ogg"));
    // Four MP3 tracks and no video.
    fourTracks_ = media_->File("four.avi");
    std::string inputs, maps;
    for (int i = 0; i < 4; ++i) {
      inputs += " -f lavfi -i sine=frequency=" + std::to_string(440 + 110 * i) + ":sample_rate=22050:duration=1";
      maps += " -map " + std::to_string(i);
    }
    QVERIFY2(testutil::MakeMedia(inputs + maps + " -c:a libmp3lame", fourTracks_), "ffmpeg is needed");
    broken_ = media_->File("broken.avi");
    testutil::WriteFile(broken_, std::string(600, 'x'));
  }

  void init() {
    folders_->ClearRegistry();
    uitest::ResetListState();
  }

  void cleanup() { uitest::ResetListState(); }

  void textsFromTheLanguageFile() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    QCOMPARE(form->PC->tabText(form->PC->indexOf(form->PageAVI)), Slot(60));
    QCOMPARE(form->PC->tabToolTip(form->PC->indexOf(form->PageAVI)), Slot(61));
    QCOMPARE(form->PC->tabText(form->PC->indexOf(form->PageCodecs)), Slot(62));
    QCOMPARE(form->PC->tabToolTip(form->PC->indexOf(form->PageCodecs)), Slot(63));
    const struct {
      QAbstractButton* control;
      int caption, hint;
    } controls[] = {
        {form->SelFileBtn, 64, 65},  {form->OptionsBtn, 66, 67},  {form->AboutBtn, 68, 69},
        {form->ExpFileListBtn, 70, 71}, {form->CloseBtn, 72, 73}, {form->ChScanRec, 76, 77},
        {form->ChSaveHeader, 78, 79}, {form->ChClearList, 80, 81}, {form->ChHidePath, 84, 85},
        {form->SelDirBtn, 101, 102}, {form->ChFastScan, 111, 112}, {form->ChSilent, 135, 136},
    };
    for (const auto& c : controls) {
      QCOMPARE(c.control->text(), Slot(c.caption));
      QCOMPARE(c.control->toolTip(), Slot(c.hint));
      QCOMPARE(c.control->toolTipDuration(), 4000);
    }
    QCOMPARE(form->OpenDialog1->windowTitle(), Slot(65));
    QCOMPARE(form->FDetails->text(), Slot(86));
    QCOMPARE(form->VDetails->text(), Slot(87));
    QCOMPARE(form->ADetails->currentText(), Slot(88));
    QCOMPARE(form->FDetails->toolTip(), Slot(103));
    QCOMPARE(form->ADetails->toolTip(), Slot(105));
    QCOMPARE(form->FWebBtn->text(), Slot(110));
    QCOMPARE(form->AWebBtn->text(), Slot(110));
    QCOMPARE(form->Copyinfotoclipboard->text(), Slot(123));
    QCOMPARE(form->LV->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form->SelFileBtn->font().family(), QApplication::font().family());
    QCOMPARE(form->windowTitle(), QStringLiteral("Kelvidor"));
    // The design names are the object names.
    for (const char* name : {"PC", "PageAVI", "PageCodecs", "LV", "SelFileBtn", "ChFastScan", "FDetails", "ADetails",
                             "AWebBtn", "PopupMenuFL", "OpenDialog1", "SaveDialog1", "ImageList1"})
      QVERIFY2(form->findChild<QObject*>(QString::fromLatin1(name)), name);
    QVERIFY(form->findChild<QAction*>(QStringLiteral("Copyinfotoclipboard")));
    QCOMPARE(form->Window(), form.get());

    // A language loaded later (the options dialog's change) reaches the window.
    app::settings.szLang = "Deutsch";
    QCOMPARE(app::LoadLanguage(), 0);
    QCOMPARE(form->SelFileBtn->text(), Slot(64));
    QVERIFY(form->SelFileBtn->text() != QStringLiteral("Sel. &File"));
    app::settings.szLang = "English";
    QCOMPARE(app::LoadLanguage(), 0);
    QCOMPARE(form->SelFileBtn->text(), QStringLiteral("Sel. &File"));
  }

  void selectFiles() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    QVERIFY(form->ChClearList->isChecked());
    form->ChSilent->setChecked(true);
    analysis::AnalyzeFile(mpeg_, 0, &app::TheFileList());  // an earlier row, cleared by the selection
    QCOMPARE(app::TheFileList().Count(), 1);

    QStringList filters;
    QString directory;
    form->execOpenDialog = [&](QFileDialog& dialog) {
      filters = dialog.nameFilters();
      directory = dialog.directory().absolutePath();
      return Chosen({audio_, video_, fourTracks_});
    };
    app::settings.currentFolder = "/";
    form->SelFileBtnClick();
    QCOMPARE(directory, QStringLiteral("/"));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters[0].startsWith(QStringLiteral("Media files (*.avi *.divx *.mpg")));
    QCOMPARE(filters[1], QStringLiteral("All files (*)"));
    QCOMPARE(app::TheFileList().Count(), 3);
    // The last file chosen is selected and its details shown.
    QCOMPARE(form->SelectedIndex(), RowOf(*form, fourTracks_));
    QCOMPARE(form->LV->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(form->LV->selectionModel()->selectedRows().first().row(), form->SelectedIndex());
    QCOMPARE(app::settings.currentFolder, media_->path().string());

    // Without "Clear list" the rows are added; a cancelled dialog changes nothing.
    form->ChClearList->setChecked(false);
    QCOMPARE(app::settings.ChClearList, 0u);
    form->execOpenDialog = [&](QFileDialog&) { return Chosen({mpeg_}); };
    form->SelFileBtnClick();
    QCOMPARE(app::TheFileList().Count(), 4);
    form->ChClearList->setChecked(true);
    form->execOpenDialog = [](QFileDialog&) { return QStringList(); };
    form->SelFileBtnClick();
    QCOMPARE(app::TheFileList().Count(), 4);
  }

  void nameFilters() {
    QCOMPARE(ui::NameFiltersFor("Video|*.avi;*.MPG|All|*.*"),
             QStringList({QStringLiteral("Video (*.avi *.MPG)"), QStringLiteral("All (*)")}));
    QCOMPARE(ui::NameFiltersFor(""), QStringList({QStringLiteral("*")}));
    QCOMPARE(ui::NameFiltersFor("Only a description"), QStringList({QStringLiteral("*")}));
    QCOMPARE(ui::NameFiltersFor("A|*.a; *.b|Empty|"), QStringList({QStringLiteral("A (*.a *.b)")}));
    QCOMPARE(ui::NameFiltersFor("|*.a"), QStringList({QStringLiteral("(*.a)")}));
  }

  void folderScanWithSubfolders() {
    uitest::Messages messages;
    testutil::TempDir dir;
    const std::string a = uitest::CopySample("xvid-mp3.avi", dir.File("a.AVI"));
    testutil::WriteFile(dir.File("b.txt"), std::string("not media"));
    const std::string c = uitest::CopySample("vorbis.ogg", dir.File("c.ogg"));
    const std::string d = uitest::CopySample("mpeg1-mp2.mpg", dir.File("x/d.mpg"));
    uitest::CopySample("mpeg1-mp2.mpg", dir.File(".hidden/e.mpg"));
    auto form = NewForm();
    QVERIFY(form);
    std::vector<QString> analysed;
    form->progressStep = [&](QProgressDialog& progress, int) { analysed.push_back(progress.labelText()); };
    QString title, instruction;
    form->execFolderDialog = [&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      instruction = dialog.labelText(QFileDialog::FileName);
      return QString::fromStdString(dir.path().string());
    };

    form->ChScanRec->setChecked(true);
    form->SelDirBtnClick();
    QCOMPARE(title, Slot(102));
    QCOMPARE(instruction, Slot(118));
    QCOMPARE(app::TheFileList().Count(), 3);
    // Files of a folder first, then its sub-folders; hidden folders not.
    QCOMPARE(analysed.size(), std::size_t{3});
    QVERIFY(analysed[0].startsWith(QString::fromStdString(a)));
    QVERIFY(analysed[1].startsWith(QString::fromStdString(c)));
    QVERIFY(analysed[2].startsWith(QString::fromStdString(d)));
    QCOMPARE(form->SelectedIndex(), 0);
    QCOMPARE(app::settings.currentFolder, dir.path().string());

    analysed.clear();
    form->ChScanRec->setChecked(false);
    form->SelDirBtnClick();
    QCOMPARE(app::TheFileList().Count(), 2);

    // "Clear list" empties the list before the folder is chosen, also when
    // the user then cancels.
    form->execFolderDialog = [](QFileDialog&) { return QString(); };
    form->SelDirBtnClick();
    QCOMPARE(app::TheFileList().Count(), 0);
  }

  void progressShownAndScanCancelled() {
    uitest::Messages messages;
    testutil::TempDir dir;
    for (const char* name : {"1.avi", "2.avi", "3.avi", "4.avi", "5.avi"})
      uitest::CopySample("xvid-mp3.avi", dir.File(name));
    auto form = NewForm();
    QVERIFY(form);
    struct Step {
      QString label;
      int value, maximum;
      bool visible, busy;
    };
    std::vector<Step> steps;
    form->progressStep = [&](QProgressDialog& progress, int done) {
      steps.push_back({progress.labelText(), progress.value(), progress.maximum(), progress.isVisible(), form->Busy()});
      // The user presses the cancel button.
      if (done == 2) progress.findChild<QPushButton*>()->click();
    };
    form->execFolderDialog = [&](QFileDialog&) { return QString::fromStdString(dir.path().string()); };
    form->SelDirBtnClick();

    QCOMPARE(steps.size(), std::size_t{3});
    for (int i = 0; i < 3; ++i) {
      const Step& s = steps[static_cast<std::size_t>(i)];
      // Which file, and how many of how many are done.
      QCOMPARE(s.label, QString::fromStdString(dir.File(std::to_string(i + 1) + ".avi")) +
                            QStringLiteral("\n%1 / 5").arg(i));
      QCOMPARE(s.value, i);
      QCOMPARE(s.maximum, 5);
      QVERIFY(s.visible);
      QVERIFY(s.busy);
    }
    // The files analysed before the cancel stay listed.
    QCOMPARE(app::TheFileList().Count(), 2);
    QVERIFY(!form->Busy());
    QVERIFY(!form->findChild<QProgressDialog*>());

    // While a run goes on, the buttons do nothing.
    steps.clear();
    int reentered = 0;
    form->execOpenDialog = [&](QFileDialog&) {
      ++reentered;
      return QStringList();
    };
    form->progressStep = [&](QProgressDialog&, int) { form->SelFileBtn->click(); };
    form->SelDirBtnClick();
    QCOMPARE(reentered, 0);
    QCOMPARE(app::TheFileList().Count(), 5);

    // A single file shows no progress dialog.
    form->progressStep = [&](QProgressDialog&, int) { ++reentered; };
    form->execOpenDialog = [&](QFileDialog&) { return Chosen({video_}); };
    form->SelFileBtnClick();
    QCOMPARE(reentered, 0);
  }

  void statusPictures() {
    auto form = NewForm();
    QVERIFY(form);
    const ui::TImageList& images = *form->ImageList1;
    for (int i = 0; i < ui::TImageList::kCount; ++i) {
      QCOMPARE(images.Picture(i).size(), QSize(16, 16));
      // Drawn for the screen's scale, not a 16-pixel bitmap scaled up.
      const QPixmap scaled = images.Icon(i).pixmap(QSize(16, 16), 1.5);
      QCOMPARE(scaled.size(), QSize(24, 24));
      QCOMPARE(scaled.devicePixelRatio(), 1.5);
      for (int j = 0; j < i; ++j) QVERIFY(images.Picture(i).toImage() != images.Picture(j).toImage());
    }
    QVERIFY(images.Picture(6).isNull());
    QVERIFY(images.Picture(-1).isNull());

    using analysis::kDecodable;
    using analysis::kNotDecodable;
    using analysis::kNotTested;
    const struct {
      const char* name;
      bool audioOnly, fast;
      uint16_t video, audio;
      uint8_t streams;
      int picture;
    } cases[] = {
        {"a-audio-file", true, false, kNotDecodable, kDecodable, 1, 4},
        {"b-everything", false, false, kDecodable, kDecodable, 1, 5},
        {"c-video-no-audio", false, false, kDecodable, kNotDecodable, 0, 5},
        {"d-video-only", false, false, kDecodable, kNotDecodable, 1, 3},
        {"e-audio-only", false, false, kNotDecodable, kDecodable, 1, 2},
        {"f-nothing", false, false, kNotDecodable, kNotDecodable, 1, 0},
        {"g-fast-video", false, true, kDecodable, kNotTested, 1, -1},
    };
    for (const auto& c : cases) {
      app::settings.ChFastScan = c.fast ? 1 : 0;
      app::TheFileList().AddAnalyzedFile(Record(c.audioOnly, c.video, c.audio, c.streams), c.name);
    }
    app::settings.ChFastScan = 0;
    for (const auto& c : cases) {
      const int row = RowOf(*form, c.name);
      const QVariant decoration = form->model->index(row, 0).data(Qt::DecorationRole);
      if (c.picture < 0) {
        QVERIFY2(!decoration.isValid(), c.name);
        continue;
      }
      const QIcon icon = decoration.value<QIcon>();
      QVERIFY2(icon.pixmap(16, 16).toImage() == images.Picture(c.picture).toImage(), c.name);
      QVERIFY(!form->model->index(row, 1).data(Qt::DecorationRole).isValid());
    }
  }

  void sortingByClicks() {
    auto form = NewForm();
    QVERIFY(form);
    const struct {
      const char* name;
      const char* codec;
    } rows[] = {{"b.avi", "Zeta"}, {"a.avi", "Beta"}, {"c.avi", "Alpha"}};
    for (const auto& r : rows) {
      auto mi = Record(false, 0, 0, 0);
      platform::SetText(mi->videoCodecName, r.codec);
      app::TheFileList().AddAnalyzedFile(std::move(mi), r.name);
    }
    const auto order = [&] {
      QStringList names;
      for (int i = 0; i < 3; ++i) names << Caption(*form, i);
      return names.join(QLatin1Char(' '));
    };
    QCOMPARE(order(), QStringLiteral("a.avi b.avi c.avi"));
    QWidget* header = form->LV->header()->viewport();
    // The first click on a column sorts it descending, the next ascending.
    QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*form, 0));
    QCOMPARE(order(), QStringLiteral("c.avi b.avi a.avi"));
    QCOMPARE(form->LV->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*form, 0));
    QCOMPARE(order(), QStringLiteral("a.avi b.avi c.avi"));
    QCOMPARE(form->LV->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    // Another column starts descending too.
    QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*form, 1));
    QCOMPARE(order(), QStringLiteral("b.avi a.avi c.avi"));
    QCOMPARE(form->LV->header()->sortIndicatorSection(), 1);
    QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*form, 1));
    QCOMPARE(order(), QStringLiteral("c.avi a.avi b.avi"));

    // The selection follows its row through a sort.
    form->SelectItem(0);
    QCOMPARE(Caption(*form, form->SelectedIndex()), QStringLiteral("c.avi"));
    QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*form, 1));
    QCOMPARE(Caption(*form, form->SelectedIndex()), QStringLiteral("c.avi"));
    QCOMPARE(form->LV->selectionModel()->selectedRows().first().row(), form->SelectedIndex());
  }

  // The last column shown is drawn as wide as the list leaves free, while
  // its own width (what the settings keep) stays; file names are elided at
  // the left, so that the name stays visible.
  void lastColumnTakesTheFreeWidth() {
    auto form = NewForm();
    QVERIFY(form);
    app::columnIds = {0, 2, 14, -1, -1, -1, -1, -1, -1};
    form->resize(900, 500);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->RefreshColumnHeaders(true);
    form->SetColumnWidth(0, 100);
    form->SetColumnWidth(1, 80);
    form->SetColumnWidth(2, 60);
    const QHeaderView* header = form->LV->header();
    const int viewport = form->LV->viewport()->width();
    QCOMPARE(header->sectionSize(2), viewport - 180);
    QCOMPARE(form->ColumnWidth(2), 60);
    QCOMPARE(header->sectionSize(0), 100);
    // A column added behind it: it goes back to its own width, the new one fills.
    app::columnIds[3] = 8;
    form->RefreshColumnHeaders(false);
    QCOMPARE(header->sectionSize(2), 60);
    QCOMPARE(header->sectionSize(3), viewport - 240);
    // Wider columns than the list: none is widened.
    form->SetColumnWidth(0, viewport);
    QCOMPARE(header->sectionSize(3), form->ColumnWidth(3));

    auto* delegate = dynamic_cast<QStyledItemDelegate*>(form->LV->itemDelegateForColumn(0));
    QVERIFY(delegate);
    QCOMPARE(form->LV->itemDelegateForColumn(1), nullptr);
  }

  // Qt's own file dialog: the name takes the free width, the other columns
  // as much as their texts need.
  void fileDialogColumnsFit() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    ui::SizeToShowColumns(dialog);
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view);
    QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Stretch);
    for (int i = 1; i < view->header()->count(); ++i)
      QCOMPARE(view->header()->sectionResizeMode(i), QHeaderView::ResizeToContents);
  }

  void removingAColumn() {
    uitest::Messages messages(platform::IDNO);
    auto form = NewForm();
    QVERIFY(form);
    app::columnIds = {0, 2, 14, 8, 19, -1, -1, -1, -1};
    form->RefreshColumnHeaders(true);
    form->RebuildFileList();
    auto mi = Record(false, 0, 0, 1);
    platform::SetText(mi->videoCodecName, "Video codec");
    platform::SetText(mi->audio[0].codecName, "Audio codec");
    mi->videoDuration = 3725;
    mi->audio[0].sampleRate = 44100;
    app::TheFileList().AddAnalyzedFile(std::move(mi), "file.avi");
    QCOMPARE(Cell(*form, 0, 3), QStringLiteral("1:02:05"));
    QCOMPARE(form->ColumnWidth(3), form->DefaultColumnWidth(8));
    QCOMPARE(form->ColumnWidth(5), 0);

    QWidget* header = form->LV->header()->viewport();
    // The file name column cannot go; no question is asked.
    QTest::mouseClick(header, Qt::RightButton, {}, SectionCentre(*form, 0));
    QVERIFY(messages.log.empty());
    // "No" keeps it.
    QTest::mouseClick(header, Qt::RightButton, {}, SectionCentre(*form, 3));
    QCOMPARE(messages.log.size(), std::size_t{1});
    QCOMPARE(messages.log[0].text, std::string("Do you want to remove this column ?"));
    QCOMPARE(messages.log[0].caption, std::string("Column setting"));
    QCOMPARE(messages.log[0].flags, unsigned(platform::MB_ICONQUESTION | platform::MB_YESNO));
    QCOMPARE(app::columnIds[3], 8);

    messages.answer = platform::IDYES;
    QTest::mouseClick(header, Qt::RightButton, {}, SectionCentre(*form, 3));
    const app::ColumnIds expected = {0, 2, 14, 19, -1, -1, -1, -1, -1};
    QCOMPARE(app::columnIds, expected);
    QCOMPARE(Header(*form, 3), QString::fromStdString(app::ColumnDefs[19].caption));
    QCOMPARE(Header(*form, 4), QString());
    QCOMPARE(Cell(*form, 0, 1), QStringLiteral("Video codec"));
    QCOMPARE(Cell(*form, 0, 2), QStringLiteral("Audio codec"));
    QCOMPARE(Cell(*form, 0, 3), QStringLiteral("44100 Hz"));
    QCOMPARE(Cell(*form, 0, 4), QString());
    // The widths move with their columns; no empty section is left behind.
    QCOMPARE(form->ColumnWidth(3), form->DefaultColumnWidth(19));
    QCOMPARE(form->ColumnWidth(4), 0);
    QVERIFY(form->LV->header()->isSectionHidden(4));
  }

  void hidePathChangesEveryCaption() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    QCOMPARE(analysis::AnalyzeFile(mpeg_, 0, &app::TheFileList()), 0);
    const auto captions = [&] {
      QStringList texts;
      for (int row = 0; row < form->model->rowCount(); ++row)
        texts << form->model->data(form->model->index(row, 0), Qt::DisplayRole).toString();
      texts.sort();
      return texts;
    };
    QCOMPARE(captions(), QStringList({QString::fromStdString(mpeg_), QString::fromStdString(video_)}));
    form->ChHidePath->click();
    QCOMPARE(captions(), QStringList({QStringLiteral("movie.mpg"), QStringLiteral("video.avi")}));
    form->ChHidePath->click();
    QCOMPARE(captions(), QStringList({QString::fromStdString(mpeg_), QString::fromStdString(video_)}));
  }

  void detailsLines() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    for (const std::string& f : {video_, audio_, fourTracks_})
      QCOMPARE(analysis::AnalyzeFile(f, 0, &app::TheFileList()), 0);
    app::FileList& list = app::TheFileList();

    // A file with video and one audio track.
    const int video = RowOf(*form, video_);
    form->SelectItem(video);
    const analysis::MediaInfo videoRecord = list.Record(video);
    QCOMPARE(form->FDetails->text(), QString::fromStdString(app::FileDetailsLine(videoRecord)));
    QCOMPARE(form->VDetails->text(), QString::fromStdString(app::VideoDetailsLine(videoRecord)));
    QCOMPARE(form->ADetails->count(), 1);
    QCOMPARE(form->ADetails->currentText(), QString::fromStdString(app::AudioDetailsLine(videoRecord, 0)));
    const analysis::MediaInfo mi = list.Record(video);
    QVERIFY(form->FWebBtn->isEnabled());
    QCOMPARE(form->FWebBtn->toolTip(), QString::fromLatin1(analysis::kPlayerUrl));
    QCOMPARE(form->VWebBtn->isEnabled(), mi.videoCodecUrl[0] != 0);
    QVERIFY(form->VWebBtn->isEnabled());
    QCOMPARE(form->VWebBtn->toolTip(), QString::fromStdString(std::string(platform::GetText(mi.videoCodecUrl))));
    QVERIFY(form->AWebBtn->isEnabled());

    // No video: an empty video line and no video page.
    const int audio = RowOf(*form, audio_);
    form->SelectItem(audio);
    QVERIFY(!form->FDetails->text().isEmpty());
    QCOMPARE(form->VDetails->text(), QString());
    QVERIFY(!form->VWebBtn->isEnabled());
    QCOMPARE(form->ADetails->count(), 1);

    // Four audio tracks: three lines.
    const int four = RowOf(*form, fourTracks_);
    QCOMPARE(int(list.Item(four).record.audioStreamCount), 4);
    form->SelectItem(four);
    QCOMPARE(form->ADetails->count(), 3);
    const analysis::MediaInfo fourRecord = list.Record(four);
    for (int k = 0; k < 3; ++k)
      QCOMPARE(form->ADetails->itemText(k),
               QString::fromStdString(app::AudioDetailsLine(fourRecord, static_cast<unsigned>(k))));
    QCOMPARE(form->ADetails->currentIndex(), 0);

    // A first track without a codec name: no audio lines at all.
    auto nameless = Record(false, 0, 0, 2);
    platform::SetText(nameless->audio[1].codecName, "Second");
    list.AddAnalyzedFile(std::move(nameless), "nameless.avi");
    form->SelectItem(RowOf(*form, "nameless.avi"));
    QCOMPARE(form->ADetails->count(), 0);

    // Nothing selected: empty lines, buttons disabled.
    form->SelectItem(-1);
    QCOMPARE(form->FDetails->text(), QString());
    QCOMPARE(form->VDetails->text(), QString());
    QCOMPARE(form->ADetails->count(), 0);
    QCOMPARE(form->ADetails->currentText(), QString());
    QVERIFY(!form->FWebBtn->isEnabled() && !form->VWebBtn->isEnabled() && !form->AWebBtn->isEnabled());

    // The user's click on a row shows it too.
    const QRect rect = form->LV->visualRect(form->model->index(video, 0));
    QTest::mouseClick(form->LV->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(form->SelectedIndex(), video);
    QVERIFY(!form->VDetails->text().isEmpty());
  }

  void webButtonsAndDoubleClick() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    std::vector<QUrl> opened;
    bool opens = true;
    form->openUrl = [&](const QUrl& url) {
      opened.push_back(url);
      return opens;
    };
    form->ChHidePath->setChecked(true);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    form->SelectItem(0);
    QCOMPARE(Caption(*form, 0), QStringLiteral("video.avi"));
    form->FWebBtn->click();
    form->VWebBtn->click();
    QCOMPARE(opened.size(), std::size_t{2});
    QCOMPARE(opened[0], QUrl(QString::fromLatin1(analysis::kPlayerUrl)));
    const analysis::MediaInfo mi = app::TheFileList().Record(0);
    QCOMPARE(opened[1], QUrl(QString::fromStdString(std::string(platform::GetText(mi.videoCodecUrl)))));

    // A double click opens the file itself, also when its folder is hidden.
    const QRect rect = form->LV->visualRect(form->model->index(0, 0));
    QTest::mouseDClick(form->LV->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(!opened.empty());
    QCOMPARE(opened.back(), QUrl::fromLocalFile(QString::fromStdString(video_)));

    // Failures are told unless silent.
    opens = false;
    form->LVDblClick();
    QVERIFY(messages.log.empty());
    form->ChSilent->setChecked(false);
    form->LVDblClick();
    form->AWebBtn->click();
    QCOMPARE(messages.log.size(), std::size_t{2});
    QCOMPARE(messages.log[0].text, LangStrings[3]);
  }

  void clipboardText() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(fourTracks_, 0, &app::TheFileList()), 0);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    form->Copyinfotoclipboard->trigger();  // nothing selected
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    const int four = RowOf(*form, fourTracks_);
    form->SelectItem(four);
    form->Copyinfotoclipboard->trigger();
    const analysis::MediaInfo fourRecord = app::TheFileList().Record(four);
    const std::string expected = fourTracks_ + "\r\n\r\n" + app::FileDetailsLine(fourRecord) + "\r\n\r\n" +
                                 app::AudioDetailsLine(fourRecord, 0) + "\r\n" + app::AudioDetailsLine(fourRecord, 1) +
                                 "\r\n" + app::AudioDetailsLine(fourRecord, 2) + "\r\n";
    QCOMPARE(clipboard->text().toStdString(), expected);
    QCOMPARE(expected, app::ClipboardText(fourRecord, fourTracks_));

    const int video = RowOf(*form, video_);
    form->SelectItem(video);
    form->Copyinfotoclipboard->trigger();
    QCOMPARE(clipboard->text().toStdString(), app::ClipboardText(app::TheFileList().Record(video), video_));
  }

  void deleteAndCtrlKeys() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    for (const std::string& f : {audio_, video_, mpeg_}) QCOMPARE(analysis::AnalyzeFile(f, 0, &app::TheFileList()), 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    app::FileList& list = app::TheFileList();

    // No selection: the keys do nothing.
    clipboard->setText(QStringLiteral("before"));
    QTest::keyClick(form->LV, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(form->LV, Qt::Key_Delete);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(list.Count(), 3);

    const int video = RowOf(*form, video_);
    form->SelectItem(video);
    const analysis::MediaInfo mi = list.Record(video);
    QTest::keyClick(form->LV, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QString::fromStdString(video_));
    QTest::keyClick(form->LV, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QString::fromStdString(std::string(platform::GetText(mi.videoCodecName))));
    QVERIFY(!clipboard->text().isEmpty());
    QTest::keyClick(form->LV, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QString::fromStdString(std::string(platform::GetText(mi.audio[0].codecName))));
    QCOMPARE(form->SelectedIndex(), video);  // Ctrl+A selects nothing else

    // Delete removes the row; the row that takes its place is selected.
    form->SelectItem(1);
    const std::string next = list.Item(2).path;
    QTest::keyClick(form->LV, Qt::Key_Delete);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(form->SelectedIndex(), 1);
    QCOMPARE(list.Item(1).path, next);
    QCOMPARE(form->FDetails->text().isEmpty(), false);
    // The last row: the new last one is selected.
    clipboard->setText(QStringLiteral("before"));
    QTest::keyClick(form->LV, Qt::Key_Delete, Qt::ControlModifier);  // Ctrl+Delete copies nothing
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(form->SelectedIndex(), 0);
    QTest::keyClick(form->LV, Qt::Key_Delete);
    QCOMPARE(list.Count(), 0);
    QCOMPARE(form->SelectedIndex(), -1);
    QCOMPARE(form->FDetails->text(), QString());
  }

  void exportBothModes() {
    uitest::Messages messages;
    testutil::TempDir out;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    QCOMPARE(analysis::AnalyzeFile(audio_, 0, &app::TheFileList()), 0);
    QString offered, suffix;
    std::string target = out.File("full.csv");
    form->execSaveDialog = [&](QFileDialog& dialog) {
      offered = dialog.selectedFiles().value(0);
      suffix = dialog.defaultSuffix();
      return QString::fromStdString(target);
    };
    form->ExpFileListBtn->click();
    QCOMPARE(QFileInfo(offered).fileName(), Slot(113));
    QCOMPARE(suffix, QStringLiteral("csv"));
    std::vector<std::string> lines = Lines(ReadText(target));
    QCOMPARE(lines.size(), std::size_t{3});
    QCOMPARE(lines[0], LangStrings[39]);
    QVERIFY(lines[1].rfind(audio_ + ";OGG;", 0) == 0);  // display order: sorted by caption
    QCOMPARE(std::count(lines[2].begin(), lines[2].end(), ';'), 40);
    QVERIFY(ReadText(target).find("\r\n") != std::string::npos);

    form->SelectItem(0);
    app::settings.ChExpCol = 1;
    target = out.File("columns.csv");
    form->ExpFileListBtn->click();
    lines = Lines(ReadText(target));
    QCOMPARE(lines.size(), std::size_t{3});
    QCOMPARE(lines[0], "\"" + app::ColumnDefs[0].caption + "\";\"" + app::ColumnDefs[2].caption + "\";\"" +
                           app::ColumnDefs[14].caption + "\";");
    const analysis::MediaInfo mi = app::TheFileList().Record(1);
    QCOMPARE(lines[2], video_ + ";\"" + std::string(platform::GetText(mi.videoCodecName)) + "\";\"" +
                           std::string(platform::GetText(mi.audio[0].codecName)) + "\";");
    QCOMPARE(form->SelectedIndex(), 0);  // the export changes nothing in the list

    // A cancelled dialog writes nothing; a file that cannot be written is
    // said with its reason.
    target.clear();
    form->execSaveDialog = [](QFileDialog&) { return QString(); };
    form->ExpFileListBtn->click();
    QVERIFY(messages.log.empty());
    form->execSaveDialog = [&](QFileDialog&) { return QString::fromStdString(out.File("no/such/folder.csv")); };
    form->ExpFileListBtn->click();
    QCOMPARE(messages.log.size(), std::size_t{1});
    QCOMPARE(messages.log[0].text,
             "The list cannot be exported to " + out.File("no/such/folder.csv") + ": No such file or directory");
    QVERIFY(!std::filesystem::exists(out.File("no/such/folder.csv")));
  }

  void layoutAtTheSmallestSize() {
    auto form = NewForm();
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->resize(300, 100);
    QTRY_COMPARE(form->size(), QSize(632, 220));
    const int W = 632, H = 220;
    QCOMPARE(form->PC->geometry(), QRect(0, 0, W, H));
    QCOMPARE(form->LV->geometry(), QRect(8, 8, W - 24, H - 162));
    // The web buttons are 36 pixels wide, or as wide as their caption.
    const int web = std::max(36, form->FWebBtn->sizeHint().width());
    QCOMPARE(form->FWebBtn->width(), web);
    QCOMPARE(form->FDetails->geometry(), QRect(8, H - 94, W - 28 - web, 20));
    QCOMPARE(form->VDetails->geometry(), QRect(8, H - 74, W - 28 - web, 20));
    QCOMPARE(form->ADetails->geometry(), QRect(8, H - 54, W - 28 - web, 20));
    QCOMPARE(form->FWebBtn->pos(), QPoint(W - 16 - web, H - 93));
    QCOMPARE(form->VWebBtn->pos(), QPoint(W - 16 - web, H - 73));
    QCOMPARE(form->AWebBtn->pos(), QPoint(W - 16 - web, H - 53));

    // The buttons and boxes lie between the list and the details, inside the
    // page, without overlapping, each wide enough for its text.
    const QRect page = form->PageAVI->rect();
    QVERIFY(page.contains(form->ADetails->geometry()));
    QVERIFY(page.contains(form->AWebBtn->geometry()));
    std::vector<QWidget*> controls = {form->SelFileBtn, form->SelDirBtn,   form->ExpFileListBtn, form->OptionsBtn,
                                      form->AboutBtn,   form->CloseBtn,    form->ChScanRec,      form->ChSaveHeader,
                                      form->ChClearList, form->ChHidePath, form->ChSilent,       form->ChFastScan};
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const QRect r = controls[i]->geometry();
      QVERIFY2(r.top() > form->LV->geometry().bottom() && r.bottom() < form->FDetails->geometry().top(),
               qPrintable(controls[i]->objectName()));
      QVERIFY(page.contains(r));
      QVERIFY2(r.width() >= controls[i]->sizeHint().width(), qPrintable(controls[i]->objectName()));
      for (std::size_t j = 0; j < i; ++j) QVERIFY(!r.intersects(controls[j]->geometry()));
    }

    // Larger sizes follow the same rules.
    form->resize(1000, 700);
    QTRY_COMPARE(form->size(), QSize(1000, 700));
    QCOMPARE(form->LV->geometry(), QRect(8, 8, 976, 538));
    QCOMPARE(form->ADetails->geometry(), QRect(8, 646, 1000 - 28 - web, 20));
    QCOMPARE(form->AWebBtn->pos(), QPoint(1000 - 16 - web, 647));
  }

  void droppedFiles() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(mpeg_)), QUrl::fromLocalFile(QString::fromStdString(audio_))});
    const QPoint at = form->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &drop);
    // "Clear list" does not apply to drops; the first row is selected.
    QVERIFY(form->ChClearList->isChecked());
    QCOMPARE(app::TheFileList().Count(), 3);
    QVERIFY(RowOf(*form, mpeg_) >= 0 && RowOf(*form, audio_) >= 0);
    QCOMPARE(form->SelectedIndex(), 0);

    // A dropped folder is scanned as "Sel. Dir" scans it (the broken file is
    // not listed), the files dropped with it are analysed.
    uitest::ResetListState();
    testutil::TempDir dropped;
    uitest::CopySample("xvid-mp3.avi", dropped.File("a.avi"));
    uitest::CopySample("vorbis.ogg", dropped.File("sub/b.ogg"));
    testutil::WriteFile(dropped.File("notes.txt"), std::string("not media"));
    form->ChScanRec->setChecked(true);
    QMimeData withFolder;
    withFolder.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.path().string())),
                        QUrl::fromLocalFile(QString::fromStdString(mpeg_))});
    QDragEnterEvent folderEnter(at, Qt::CopyAction, &withFolder, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &folderEnter);
    QDropEvent folderDrop(QPointF(at), Qt::CopyAction, &withFolder, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &folderDrop);
    QCOMPARE(app::TheFileList().Count(), 3);
    QVERIFY(RowOf(*form, dropped.File("a.avi")) >= 0);
    QVERIFY(RowOf(*form, dropped.File("sub/b.ogg")) >= 0);
    QVERIFY(RowOf(*form, mpeg_) >= 0);
    QVERIFY(messages.log.empty());

    // Something else than files is refused.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, {});
    other.setAccepted(false);
    QApplication::sendEvent(form.get(), &other);
    QVERIFY(!other.isAccepted());
  }

  void failureBoxCancelSwitchesSilentOn() {
    uitest::Messages messages(platform::IDCANCEL);
    auto form = NewForm();
    QVERIFY(form);
    QVERIFY(!form->ChSilent->isChecked());
    form->execOpenDialog = [&](QFileDialog&) { return Chosen({broken_, broken_}); };
    form->SelFileBtnClick();
    // The first failure asks; Cancel checks "Silent mode", so the second is quiet.
    QCOMPARE(messages.log.size(), std::size_t{1});
    QCOMPARE(messages.log[0].flags, unsigned(platform::MB_ICONWARNING | platform::MB_OKCANCEL));
    QVERIFY(form->ChSilent->isChecked());
    QCOMPARE(app::settings.ChSilent, 1u);
    QCOMPARE(app::TheFileList().Count(), 0);
  }

  void keyboardAndDialogSizes() {
    auto form = NewForm();
    QVERIFY(form);
    // The tab order follows the layout: buttons row by row, boxes column by column.
    QStringList chain;
    QWidget* w = form->LV;
    for (int i = 0; i < 19; ++i, w = w->nextInFocusChain()) {
      while (w->focusPolicy() == Qt::NoFocus || !form->PageAVI->isAncestorOf(w) || w->objectName().isEmpty())
        w = w->nextInFocusChain();
      chain << w->objectName();
    }
    QCOMPARE(chain, QStringList({"LV", "SelFileBtn", "SelDirBtn", "ExpFileListBtn", "OptionsBtn", "AboutBtn",
                                 "CloseBtn", "ChScanRec", "ChClearList", "ChSaveHeader", "ChHidePath", "ChSilent",
                                 "ChFastScan", "FDetails", "FWebBtn", "VDetails", "VWebBtn", "ADetails", "AWebBtn"}));

    // Shift+F10 opens the list's popup menu.
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    form->SelectItem(0);
    form->LV->setFocus();
    QTest::keyClick(form->LV, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(form->PopupMenuFL->isVisible());
    form->PopupMenuFL->close();

    // The file dialogs open wide enough for their detail columns.
    for (QFileDialog* dialog : {form->OpenDialog1, form->SaveDialog1}) {
      dialog->setOption(QFileDialog::DontUseNativeDialog);
      dialog->setDirectory(QString::fromStdString(media_->path().string()));
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(view);
      QTRY_VERIFY(view->isVisible());
      QVERIFY2(view->header()->length() <= view->viewport()->width(),
               qPrintable(QStringLiteral("%1 > %2").arg(view->header()->length()).arg(view->viewport()->width())));
      dialog->hide();
    }
  }

  void readerFailureBoxOffersCancelInARunOfSeveral() {
    // Detected as AVI, but too short for its reader: listed, with a failure box.
    testutil::TempDir dir;
    std::string riff = std::string("RIFF") + std::string(4, '\0') + "AVI LIST" + std::string(100, '\0');
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) testutil::WriteFile(dir.File(name), riff);
    uitest::Messages messages(platform::IDCANCEL);
    auto form = NewForm();
    QVERIFY(form);
    QVERIFY(!form->ChSilent->isChecked());
    form->execOpenDialog = [&](QFileDialog&) { return Chosen({dir.File("a.avi"), dir.File("b.avi"), dir.File("c.avi")}); };
    form->SelFileBtnClick();
    // The first box offers Cancel, which checks "Silent mode": no second box.
    QCOMPARE(messages.log.size(), std::size_t{1});
    QCOMPARE(messages.log[0].flags, unsigned(platform::MB_ICONWARNING | platform::MB_OKCANCEL));
    QVERIFY(messages.log[0].text.find(dir.File("a.avi")) != std::string::npos);
    QVERIFY(form->ChSilent->isChecked());
    QCOMPARE(app::TheFileList().Count(), 3);

    // A single file gets the plain box.
    form->ChSilent->setChecked(false);
    form->execOpenDialog = [&](QFileDialog&) { return Chosen({dir.File("a.avi")}); };
    form->SelFileBtnClick();
    QCOMPARE(messages.log.size(), std::size_t{2});
    QCOMPARE(messages.log[1].flags, unsigned(platform::MB_OK));
    QVERIFY(!form->ChSilent->isChecked());
  }

  void closingTheWindowCancelsTheRun() {
    uitest::Messages messages;
    testutil::TempDir dir;
    for (const char* name : {"1.avi", "2.avi", "3.avi", "4.avi"}) uitest::CopySample("xvid-mp3.avi", dir.File(name));
    auto form = NewForm();
    QVERIFY(form);
    bool blocked = true, pageEnabled = true;
    form->progressStep = [&](QProgressDialog& progress, int done) {
      // Nothing modal holds the main window: its close button works.
      blocked = QApplication::activeModalWidget() != nullptr || progress.isModal();
      pageEnabled = form->PC->isEnabled();
      if (done == 1) form->close();
    };
    form->execFolderDialog = [&](QFileDialog&) { return QString::fromStdString(dir.path().string()); };
    form->SelDirBtnClick();
    QVERIFY(!blocked);
    QVERIFY(!pageEnabled);
    QCOMPARE(app::TheFileList().Count(), 1);
    QVERIFY(!form->isVisible());
    QVERIFY(form->PC->isEnabled());
  }

  void handOffToTheRunningWindow() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    form->HandOffReceived(QByteArray("Kelvidor: \"") + QByteArray::fromStdString(video_) + "\"");
    QCOMPARE(app::TheFileList().Count(), 1);
    QCOMPARE(form->SelectedIndex(), 0);
    QCOMPARE(app::settings.currentFolder, video_);
    // Only the exact prefix counts; the prefix alone analyses nothing.
    form->HandOffReceived(QByteArray("Kelvidor:\"") + QByteArray::fromStdString(audio_) + "\"");
    form->HandOffReceived(QByteArray("kelvidor: \"") + QByteArray::fromStdString(audio_) + "\"");
    form->HandOffReceived(QByteArray("Kelvidor: "));
    QCOMPARE(app::TheFileList().Count(), 1);
    QCOMPARE(app::settings.currentFolder, video_);
    // A folder is scanned, with sub-folders when "Scan subfolders" is on.
    form->ChScanRec->setChecked(true);
    form->HandOffReceived(QByteArray("Kelvidor: \"") + QByteArray::fromStdString(media_->path().string()) + "\"");
    QCOMPARE(app::TheFileList().Count(), 1 + 4);  // the broken file is not listed

    QCOMPARE(ui::HandOffPath("Kelvidor: \"/a b/c.avi\""), std::string("/a b/c.avi"));
    QCOMPARE(ui::HandOffPath("Kelvidor: \""), std::string());
    QCOMPARE(ui::RawCommandLine({"/a b/c.avi"}), QByteArray("\"/a b/c.avi\""));
    QCOMPARE(ui::RawCommandLine({}), QByteArray());
  }

  void commandLinePathAfterShow() {
    uitest::Messages messages;
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{mpeg_});
    QVERIFY(!form->startupExit);
    // Nothing is analysed before the window runs.
    QCOMPARE(app::TheFileList().Count(), 0);
    form->RunCommandLine();
    QCOMPARE(app::TheFileList().Count(), 1);
    QCOMPARE(form->SelectedIndex(), 0);
    form->RunCommandLine();  // once only
    QCOMPARE(app::TheFileList().Count(), 1);
  }

  void settingsSurviveARestart() {
    uitest::Messages messages;
    {
      auto form = NewForm();
      QVERIFY(form);
      QCOMPARE(form->ColumnWidth(0), 260);
      QCOMPARE(form->ColumnWidth(1), 170);
      QCOMPARE(form->ColumnWidth(2), 150);
      for (int i = 3; i < app::kListColumns; ++i) QCOMPARE(form->ColumnWidth(i), 0);
      form->SetColumnWidth(1, 222);
      form->setGeometry(40, 50, 700, 400);
      form->ChScanRec->setChecked(true);
      form->ChClearList->setChecked(false);
    }
    auto form = NewForm();
    QVERIFY(form);
    QCOMPARE(form->ColumnWidth(1), 222);
    QCOMPARE(form->ColumnWidth(3), 0);
    QCOMPARE(form->size(), QSize(700, 400));
    QCOMPARE(form->geometry().topLeft(), QPoint(40, 50));
    QVERIFY(form->ChScanRec->isChecked());
    QVERIFY(!form->ChClearList->isChecked());
    QCOMPARE(app::settings.ChScanRec, 1u);

    // A column chosen later gets its default width rather than staying hidden.
    app::columnIds[3] = 8;
    form->RefreshColumnHeaders(false);
    QCOMPARE(form->ColumnWidth(3), form->DefaultColumnWidth(8));
    QCOMPARE(form->ColumnWidth(1), 222);
    QCOMPARE(Header(*form, 3), QString::fromStdString(app::ColumnDefs[8].caption));
    form->RefreshColumnHeaders(true);
    QCOMPARE(form->ColumnWidth(1), 170);
  }

  void startUpFailureEndsBeforeTheWindow() {
    uitest::Messages messages;
    testutil::TempDir empty;
    const QByteArray data = qgetenv("KELVIDOR_DATA_DIR");
    qputenv("KELVIDOR_DATA_DIR", QByteArray::fromStdString(empty.path().string()));
    {
      TMainForm form({});
      QCOMPARE(form.startupExit, std::optional<int>(255));
    }
    qputenv("KELVIDOR_DATA_DIR", data);
    QCOMPARE(messages.log.size(), std::size_t{1});
    QCOMPARE(messages.log[0].text, std::string("Error on opening language file"));
    // Nothing is saved.
    QVERIFY(std::filesystem::is_empty(folders_->Registry()));
  }

  void quitClearsTheList() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    form->ChSilent->setChecked(true);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    form->CloseBtn->click();
    QCOMPARE(app::TheFileList().Count(), 0);
    QVERIFY(!form->isVisible());
  }
};

QTEST_MAIN(MainFormTest)
#include "tst_mainform.moc"
