// The codecs page on the offscreen platform: the four lists, sorting,
// export, the popup menu and the disabling marks it writes, and the marks
// reaching the next analysis.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "analysis/mediainfo.h"
#include "analysis/pipeline.h"
#include "texts/texts.h"
#include "app/filelist.h"
#include "app/options.h"
#include "app/ui/codecspage.h"
#include "app/ui/mainform.h"
#include "catalogue/survey.h"
#include "platform/media/installed.h"
#include "platform/store/registry.h"
#include "platform/system/textfield.h"
#include "uitest.h"
#include "support/registry.h"

using texts::LangStrings;
using catalogue::CodecInfo;
using ui::TCodecsPage;
using ui::TMainForm;

namespace {

using testutil::ReadText;
using uitest::Slot;

// Drives the codecs page inside a real TMainForm and compares its rows with the survey's lists,
// the language slots and the registry. A test either plants the four lists with UseLists or calls
// ForgetSurvey, so that showing the page surveys the computer. Rows are built when the page is
// shown or another list is chosen, so lists and registry values must be in place before that. The
// lists and the survey state belong to the process, which is why init and cleanup reset them
// around every test, with a registry folder made anew each time.
CodecInfo Entry(const char* id, const char* name, const char* version = "", const char* company = "",
                const char* filename = "", bool disabled = false) {
  CodecInfo c{};
  platform::SetText(c.id, id);
  platform::SetText(c.name, name);
  platform::SetText(c.version, version);
  platform::SetText(c.company, company);
  platform::SetText(c.filename, filename);
  c.disabled = disabled ? 1 : 0;
  return c;
}

// Lists as if the survey had run and found them.
void UseLists(std::vector<CodecInfo> video, std::vector<CodecInfo> audio, std::vector<CodecInfo> filters,
              std::vector<CodecInfo> dmos) {
  // Comes before the assignments, so that resetting the survey cannot undo the lists planted
  // below.
  catalogue::ForgetSurvey();
  catalogue::InstalledVideoCodecs = std::move(video);
  catalogue::InstalledAudioCodecs = std::move(audio);
  catalogue::InstalledFilters = std::move(filters);
  catalogue::InstalledDmos = std::move(dmos);
  // With the survey marked as done, showing the page uses the planted lists and does not search
  // the computer.
  catalogue::surveyDone = true;
}

constexpr const char* kIdA = "{0A000000-0000-4000-8000-00000000000A}";
constexpr const char* kIdB = "{0B000000-0000-4000-8000-00000000000B}";
constexpr const char* kIdC = "{0C000000-0000-4000-8000-00000000000C}";
constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
// Ends in a backslash so that appending a filter's id gives the key of that filter's instance, as
// in kInstances + kIdC.
const std::string kInstances = "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";

// The entries are planted out of order, so a sorted display cannot come about by chance. The
// filter names also run against their ids: by id the order is A, B, C, but by name it is Alpha
// (A), Mid (C), Zeta (B). One video codec and one filter start out disabled.
void UseSampleLists() {
  UseLists(
      {Entry("XVID", "Xvid MPEG-4", "1.22.0", "GStreamer", "/usr/lib/gst/libgstlibav.so"),
       Entry("DIV3", "DivX 3", "1.22.0", "GStreamer", "/usr/lib/gst/libgstlibav.so", true),
       Entry("MJPG", "Motion JPEG", "1.22.0", "GStreamer", "/usr/lib/gst/libgstjpeg.so")},
      {Entry("0x0055.libav", "MPEG Layer 3", "1.22 .0", "libav"), Entry("0x0001.audioconvert", "PCM", "1.22 .0", "base")},
      {Entry(kIdB, "Zeta demuxer", "1.22.0", "GStreamer", "/usr/lib/gst/libgstzeta.so"),
       Entry(kIdA, "Alpha decoder", "1.22.0", "GStreamer", "/usr/lib/gst/libgstalpha.so", true),
       Entry(kIdC, "Mid parser", "1.22.0", "GStreamer", "/usr/lib/gst/libgstmid.so")},
      {Entry(kIdC, "Volume"), Entry(kIdA, "Equalizer")});
}

// Gives the ids from top to bottom as shown, so comparing the result checks the sorting as well as
// the contents.
QStringList Ids(const TCodecsPage& page) {
  QStringList ids;
  for (int i = 0; i < page.LVvc->topLevelItemCount(); ++i) ids << page.LVvc->topLevelItem(i)->text(0);
  return ids;
}

QStringList Column(const TCodecsPage& page, int column) {
  QStringList cells;
  for (int i = 0; i < page.LVvc->topLevelItemCount(); ++i) cells << page.LVvc->topLevelItem(i)->text(column);
  return cells;
}

// Returns null when no row has the id. The tree owns the item, so a pointer must not be kept
// across a rebuild of the list; look the row up again instead.
QTreeWidgetItem* RowOf(const TCodecsPage& page, const QString& id) {
  for (int i = 0; i < page.LVvc->topLevelItemCount(); ++i)
    if (page.LVvc->topLevelItem(i)->text(0).compare(id, Qt::CaseInsensitive) == 0) return page.LVvc->topLevelItem(i);
  return nullptr;
}

QStringList Cells(const QTreeWidgetItem& row) {
  QStringList cells;
  for (int i = 0; i < TCodecsPage::kColumns; ++i) cells << row.text(i);
  return cells;
}

void ClickSection(const TCodecsPage& page, int column) {
  QHeaderView* header = page.LVvc->header();
  // Aims at the middle of the section, since a press near its edge would start resizing the column
  // instead of sorting. The position is in viewport coordinates, as the click goes to the header's
  // viewport.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A right click on the first row, as the platform delivers it.
void RightClickFirstRow(const TCodecsPage& page) {
  QWidget* viewport = page.LVvc->viewport();
  const QPoint at = page.LVvc->visualItemRect(page.LVvc->topLevelItem(0)).center();
  QTest::mouseClick(viewport, Qt::RightButton, {}, at);
  // QTest::mouseClick sends only the press and the release, so the context menu event that a
  // desktop would add is sent by hand at the same point.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
}

}  // namespace

class CodecsPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<uitest::Folders> folders_;
  // Replaced by init before every test; assigning the new folder deletes the previous one together
  // with its registry.
  std::unique_ptr<testutil::TempDir> registry_;

  // Gives null when the form asks to exit at startup, so callers check the result before using it.
  // The form comes up on the file page, and a test that needs rows calls ShowPage afterwards.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
    if (form->startupExit) return nullptr;
    form->show();
    return form;
  }
  static void ShowPage(TMainForm& form) { form.PC->setCurrentWidget(form.PageCodecs); }

 private slots:
  void initTestCase() { folders_ = std::make_unique<uitest::Folders>(); }

  // A registry of its own for every test: the survey registers the
  // installed codecs again in a folder it has not seen.
  void init() {
    registry_ = std::make_unique<testutil::TempDir>();
    // Set before any form is built in the test, so that the registry is read from and written to
    // the new folder.
    qputenv("WINREG_DIR", QByteArray::fromStdString(registry_->path().string()));
    uitest::ResetListState();
  }
  // Qt Test runs this after a failed test too, so planted lists cannot reach the next one.
  void cleanup() {
    uitest::ResetListState();
    catalogue::ForgetSurvey();
  }

  void controlsAndTexts() {
    UseSampleLists();
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    QCOMPARE(form->PC->tabText(form->PC->indexOf(form->PageCodecs)), Slot(62));
    QCOMPARE(form->PC->tabToolTip(form->PC->indexOf(form->PageCodecs)), Slot(63));
    // Looking each control up by its object name proves both that the name is set and that the
    // control sits under the codecs page.
    for (QWidget* control : std::initializer_list<QWidget*>{page.GroupBox1, page.RBvideo, page.RBaudio, page.RBdsf,
                                                            page.RBdmo, page.LVvc, page.ExpVCListBtn})
      QCOMPARE(form->PageCodecs->findChild<QWidget*>(control->objectName()), control);
    QCOMPARE(page.RBvideo->parentWidget(), page.GroupBox1);
    const std::pair<QAbstractButton*, int> captions[] = {
        {page.RBvideo, 89}, {page.RBaudio, 91}, {page.RBdsf, 93}, {page.RBdmo, 106}, {page.ExpVCListBtn, 70}};
    // Each tooltip is stored in the slot after its caption: RBvideo takes its text from slot 89
    // and its tooltip from slot 90.
    for (const auto& [control, slot] : captions) {
      QCOMPARE(control->text(), Slot(slot));
      QCOMPARE(control->toolTip(), Slot(slot + 1));
    }
    QVERIFY(page.RBvideo->isChecked());
    QCOMPARE(page.Disable->text(), Slot(122));
    QCOMPARE(page.Enable->text(), Slot(121));
    QCOMPARE(page.PopupMenuCF->actions(), (QList<QAction*>{page.Disable, page.Enable}));
    for (int i = 0; i < TCodecsPage::kColumns; ++i) {
      QCOMPARE(page.LVvc->headerItem()->text(i), Slot(95 + i));
      QCOMPARE(page.LVvc->header()->sectionSize(i), TCodecsPage::kColumnWidths[static_cast<std::size_t>(i)]);
    }

    // The list follows the window.
    form->resize(900, 600);
    // The list keeps its margins while the window changes: 900 - 876 and 700 - 676 both leave 24
    // in width, and 600 - 532 and 400 - 332 both leave 68 in height.
    QCOMPARE(page.LVvc->geometry(), QRect(8, 8, 876, 532));
    form->resize(700, 400);
    QCOMPARE(page.LVvc->geometry(), QRect(8, 8, 676, 332));
    // The controls under it stay on the page and clear of each other.
    ShowPage(*form);
    const QRect pageRect = form->PageCodecs->rect();
    for (QWidget* control : std::initializer_list<QWidget*>{page.GroupBox1, page.ExpVCListBtn}) {
      QVERIFY2(pageRect.contains(control->geometry()), qPrintable(control->objectName()));
      QVERIFY(!control->geometry().intersects(page.LVvc->geometry()));
    }
    QVERIFY(!page.GroupBox1->geometry().intersects(page.ExpVCListBtn->geometry()));
    // The radio buttons' geometry is relative to the group box, so it is compared with the
    // contents of the box and not with the page.
    for (QRadioButton* radio : {page.RBvideo, page.RBaudio, page.RBdsf, page.RBdmo})
      QVERIFY(page.GroupBox1->contentsRect().contains(radio->geometry()));
  }

  void eachListShown() {
    UseSampleLists();
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;

    // Nothing is built while the file page is shown, also when a list is chosen.
    page.RBaudio->setChecked(true);
    QCOMPARE(page.LVvc->topLevelItemCount(), 0);
    // Choosing audio first makes this a real change, because checking a button that is already
    // checked emits nothing. It also leaves video chosen for the showing below.
    page.RBvideo->setChecked(true);
    QCOMPARE(page.LVvc->topLevelItemCount(), 0);

    ShowPage(*form);
    QCOMPARE(page.currentList, 0);
    QCOMPARE(Ids(page), (QStringList{"DIV3", "MJPG", "XVID"}));
    QCOMPARE(Cells(*RowOf(page, "XVID")), (QStringList{"XVID", Slot(119), "Xvid MPEG-4", "1.22.0", "GStreamer",
                                                       "/usr/lib/gst/libgstlibav.so"}));
    // Slot 120 is the text of a disabled entry and slot 119 that of an enabled one. DIV3, planted
    // as disabled, sorts to the top.
    QCOMPARE(Column(page, 1), (QStringList{Slot(120), Slot(119), Slot(119)}));
    // The row data repeats the state as a number, 1 for disabled and 0 for enabled, so it has to
    // change together with the text in column 1.
    QCOMPARE(TCodecsPage::RowData(*RowOf(page, "DIV3")), 1);
    QCOMPARE(TCodecsPage::RowData(*RowOf(page, "XVID")), 0);
    QCOMPARE(page.AttachedPopupMenu(), page.PopupMenuCF);

    struct Case {
      QRadioButton* button;
      int list, sortColumn;
      QStringList ids;
      bool menu;
    };
    // Video comes last because it is the list already shown, and a click on its checked button
    // would change nothing. Codec lists start sorted by id (column 0), filters and media objects
    // by name (column 2). The audio list is the one without a popup menu.
    const Case cases[] = {
        {page.RBaudio, 1, 0, {"0x0001.audioconvert", "0x0055.libav"}, false},
        {page.RBdsf, 2, 2, {kIdA, kIdC, kIdB}, true},  // by name: Alpha, Mid, Zeta
        {page.RBdmo, 3, 2, {kIdA, kIdC}, true},        // Equalizer, Volume
        {page.RBvideo, 0, 0, {"DIV3", "MJPG", "XVID"}, true},
    };
    for (const Case& c : cases) {
      QTest::mouseClick(c.button, Qt::LeftButton);
      QVERIFY(c.button->isChecked());
      QCOMPARE(page.currentList, c.list);
      QCOMPARE(page.sortColumn, c.sortColumn);
      QCOMPARE(Ids(page), c.ids);
      QCOMPARE(page.AttachedPopupMenu(), c.menu ? page.PopupMenuCF : nullptr);
      QCOMPARE(page.LVvc->header()->sortIndicatorSection(), c.sortColumn);
      QCOMPARE(page.LVvc->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }
    page.RBdsf->setChecked(true);
    QCOMPARE(Cells(*RowOf(page, kIdA)), (QStringList{kIdA, Slot(120), "Alpha decoder", "1.22.0", "GStreamer",
                                                     "/usr/lib/gst/libgstalpha.so"}));

    // Back on the file page and again: the rows are built again.
    form->PC->setCurrentWidget(form->PageAVI);
    // Removes the entry planted last, kIdC, while the page is hidden. Its row may be missing
    // afterwards only if the rows are really built again.
    catalogue::InstalledFilters.pop_back();
    ShowPage(*form);
    QCOMPARE(Ids(page), (QStringList{kIdA, kIdB}));

    // "Disable DMO search" takes the media objects away at the next change.
    QVERIFY(page.RBdmo->isEnabled());
    app::settings.ChDisableDMO = 1;
    page.RBaudio->setChecked(true);
    QVERIFY(!page.RBdmo->isEnabled());
    // Clearing the setting does not bring the button back: after the next change of list it is
    // still disabled.
    app::settings.ChDisableDMO = 0;
    page.RBvideo->setChecked(true);
    QVERIFY(!page.RBdmo->isEnabled());
  }

  void sortedByText() {
    UseLists({Entry("MJPG", "Motion JPEG", "9.0", "b"), Entry("XVID", "Xvid", "10.0", "c"),
              Entry("DIV3", "DivX", "2.5", "a")},
             {}, {}, {});
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    ShowPage(*form);
    QCOMPARE(Ids(page), (QStringList{"DIV3", "MJPG", "XVID"}));

    // The first click sorts descending; versions compare as text.
    ClickSection(page, 3);
    QCOMPARE(page.sortColumn, 3);
    // As text, "9.0" is above "2.5" and "2.5" above "10.0", because the first characters decide.
    // Sorted as numbers, 10.0 would come first.
    QCOMPARE(Column(page, 3), (QStringList{"9.0", "2.5", "10.0"}));
    QCOMPARE(page.LVvc->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickSection(page, 3);
    QCOMPARE(Column(page, 3), (QStringList{"10.0", "2.5", "9.0"}));
    QCOMPARE(page.LVvc->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickSection(page, 4);
    QCOMPARE(Column(page, 4), (QStringList{"c", "b", "a"}));
    // The list was first shown ascending by id, yet the first click on this column still sorts
    // descending: showing the list does not count as a click.
    ClickSection(page, 0);
    QCOMPARE(Ids(page), (QStringList{"XVID", "MJPG", "DIV3"}));

    // A rebuild sorts by Id ascending again; the flags of the other columns
    // keep their values: Company was clicked once, so it now goes ascending.
    page.RBaudio->setChecked(true);
    page.RBvideo->setChecked(true);
    QCOMPARE(Ids(page), (QStringList{"DIV3", "MJPG", "XVID"}));
    ClickSection(page, 4);
    QCOMPARE(Column(page, 4), (QStringList{"a", "b", "c"}));
    // The selected row stays selected through a sort.
    page.LVvc->setCurrentItem(RowOf(page, "MJPG"));
    ClickSection(page, 2);
    QCOMPARE(page.LVvc->selectedItems(), (QList<QTreeWidgetItem*>{RowOf(page, "MJPG")}));
  }

  void exported() {
    // The company contains the separator. It is exported as it stands, without quoting, so the
    // XVID line below has one semicolon more than the DIV3 line.
    UseLists({Entry("XVID", "Xvid", "1.0", "Some;Company", "/usr/lib/x.so"), Entry("DIV3", "DivX", "", "", "", true)},
             {Entry("0x0055", "MPEG Layer 3")}, {Entry(kIdA, "Alpha decoder")}, {});
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    uitest::Messages messages;
    testutil::TempDir out;
    ShowPage(*form);

    QString offered;
    std::string target = out.File("codecs.csv");
    // Stands in for running the dialog: it notes the file name the page proposes and answers with
    // target. As target is captured by reference, assigning to it later redirects the next export.
    form->execSaveDialog = [&](QFileDialog& dialog) {
      offered = QFileInfo(dialog.selectedFiles().value(0)).fileName();
      return QString::fromStdString(target);
    };
    // The old content must go completely; any x left behind the new rows would make the comparison
    // below fail.
    testutil::WriteFile(target, std::string(100, 'x'));  // replaced
    page.ExpVCListBtn->click();
    QCOMPARE(offered, Slot(114));
    // Empty columns keep their separators, so DIV3 with no version, company or file ends in ";;;".
    // Each row ends in CR LF, and no header line is written.
    QCOMPARE(ReadText(target), "DIV3;" + Slot(120).toStdString() + ";DivX;;;\r\n" + "XVID;" + Slot(119).toStdString() +
                                  ";Xvid;1.0;Some;Company;/usr/lib/x.so\r\n");
    // In the shown order.
    ClickSection(page, 0);
    page.ExpVCListBtn->click();
    QCOMPARE(ReadText(target).substr(0, 5), std::string("XVID;"));

    // Each list proposes its own file name: slot 114 for video above, then slots 115, 116 and 117.
    const std::pair<QRadioButton*, int> names[] = {{page.RBaudio, 115}, {page.RBdsf, 116}, {page.RBdmo, 117}};
    for (const auto& [button, slot] : names) {
      button->setChecked(true);
      target = out.File(std::to_string(slot) + ".csv");
      page.ExpVCListBtn->click();
      QCOMPARE(offered, Slot(slot));
    }
    QCOMPARE(ReadText(out.File("115.csv")), "0x0055;" + Slot(119).toStdString() + ";MPEG Layer 3;;;\r\n");
    // The empty list gives an empty file.
    QVERIFY(std::filesystem::exists(out.File("117.csv")));
    QCOMPARE(std::filesystem::file_size(out.File("117.csv")), std::uintmax_t{0});

    // Cancelled, or a file that cannot be created: nothing, and no message.
    form->execSaveDialog = [](QFileDialog&) { return QString(); };
    page.ExpVCListBtn->click();
    form->execSaveDialog = [&](QFileDialog&) { return QString::fromStdString(out.File("no/such/folder.csv")); };
    page.ExpVCListBtn->click();
    QVERIFY(!std::filesystem::exists(out.File("no/such/folder.csv")));
    QVERIFY(messages.log.empty());
  }

  void filterDisabledAndEnabledAgain() {
    UseSampleLists();
    // A filter is recorded in two places, its instance key and its class key, and disabling it has
    // to mark both.
    const std::string instance = kInstances + kIdC, classKey = std::string("CLSID\\") + kIdC;
    testutil::PutRegText(platform::HKEY_CLASSES_ROOT, instance, "CLSID", kIdC);
    testutil::PutRegText(platform::HKEY_CLASSES_ROOT, instance, "FriendlyName", "Mid parser");
    testutil::PutRegText(platform::HKEY_CLASSES_ROOT, classKey, "", "Mid parser");
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    ShowPage(*form);
    page.RBdsf->setChecked(true);

    // Nothing selected: nothing happens.
    page.Disable->trigger();
    QCOMPARE(Column(page, 1), (QStringList{Slot(120), Slot(119), Slot(119)}));
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, instance, "CLSID"), std::optional<std::string>(kIdC));

    QTreeWidgetItem* row = RowOf(page, kIdC);
    // Making the row current also selects it, and the selection decides which of the two menu
    // items is enabled.
    page.LVvc->setCurrentItem(row);
    QVERIFY(page.Disable->isEnabled());
    QVERIFY(!page.Enable->isEnabled());
    page.Disable->trigger();
    QCOMPARE(row->text(1), Slot(120));
    QCOMPARE(TCodecsPage::RowData(*row), 1);
    QVERIFY(page.LVvc->selectedItems().isEmpty());
    // The disabling mark is a colon in front of the stored text: the instance's CLSID value
    // becomes ":" plus the id, and the default value of the class key becomes ":Mid parser".
    // FriendlyName is left as it was.
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, instance, "CLSID"), std::optional<std::string>(std::string(":") + kIdC));
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, classKey, ""), std::optional<std::string>(":Mid parser"));
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, instance, "FriendlyName"), std::optional<std::string>("Mid parser"));
    // The menu keeps its enabling until another row is selected.
    QVERIFY(page.Disable->isEnabled());
    QVERIFY(!page.Enable->isEnabled());

    // Disabling cleared the selection, so the row has to be selected again before Enable has
    // anything to work on.
    page.LVvc->setCurrentItem(row);
    QVERIFY(!page.Disable->isEnabled());
    QVERIFY(page.Enable->isEnabled());
    page.Enable->trigger();
    QCOMPARE(row->text(1), Slot(119));
    QCOMPARE(TCodecsPage::RowData(*row), 0);
    QVERIFY(page.LVvc->selectedItems().isEmpty());
    // Enabling takes the colon off both values, which gives back exactly the texts planted at the
    // start.
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, instance, "CLSID"), std::optional<std::string>(kIdC));
    QCOMPARE(testutil::GetRegText(platform::HKEY_CLASSES_ROOT, classKey, ""), std::optional<std::string>("Mid parser"));

    // A disabled row enables the other item.
    page.LVvc->setCurrentItem(RowOf(page, kIdA));
    QVERIFY(!page.Disable->isEnabled());
    QVERIFY(page.Enable->isEnabled());
  }

  void videoCodecMarkedOnce() {
    UseSampleLists();
    testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID", "xvid.dll");
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    ShowPage(*form);
    // Looks the row up at every call, because the list is built again between the two uses.
    const auto disable = [&] {
      page.LVvc->setCurrentItem(RowOf(page, "XVID"));
      page.Disable->trigger();
    };
    disable();
    QCOMPARE(testutil::GetRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), std::optional<std::string>(":xvid.dll"));
    // A rebuild shows the state the registry holds.
    page.RBaudio->setChecked(true);
    page.RBvideo->setChecked(true);
    QCOMPARE(RowOf(page, "XVID")->text(1), Slot(120));
    QCOMPARE(TCodecsPage::RowData(*RowOf(page, "XVID")), 1);
    disable();
    // Disabling a codec that is already marked must not add a second colon: the value stays
    // ":xvid.dll" and does not become "::xvid.dll".
    QCOMPARE(testutil::GetRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), std::optional<std::string>(":xvid.dll"));
    QCOMPARE(RowOf(page, "XVID")->text(1), Slot(120));
    page.LVvc->setCurrentItem(RowOf(page, "XVID"));
    page.Enable->trigger();
    QCOMPARE(testutil::GetRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "vidc.XVID"), std::optional<std::string>("xvid.dll"));
    page.RBaudio->setChecked(true);
    page.RBvideo->setChecked(true);
    QCOMPARE(RowOf(page, "XVID")->text(1), Slot(119));
  }

  void audioListHasNoPopupMenu() {
    UseSampleLists();
    // Planted so that the end of the test can show that right clicks on the lists left an audio
    // codec's registry value unchanged.
    testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "msacm.libav", "/usr/lib/gst/libgstlibav.so");
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    ShowPage(*form);
    page.RBaudio->setChecked(true);
    QCOMPARE(page.AttachedPopupMenu(), nullptr);
    RightClickFirstRow(page);
    QVERIFY(!page.PopupMenuCF->isVisible());
    QVERIFY(QApplication::activePopupWidget() == nullptr);

    page.RBvideo->setChecked(true);
    // The same click on the video list does open the menu, which proves that the helper works and
    // that the audio result above means something.
    RightClickFirstRow(page);
    QVERIFY(page.PopupMenuCF->isVisible());
    // Closes the popup, which would otherwise stay open and keep taking input while the form is
    // destroyed.
    page.PopupMenuCF->hide();
    QCOMPARE(testutil::GetRegText(platform::HKEY_LOCAL_MACHINE, kDrivers32, "msacm.libav"),
             std::optional<std::string>("/usr/lib/gst/libgstlibav.so"));
  }

  // The survey of this computer: run at the first showing, with the window
  // showing that it works; the rows are the survey's entries.
  void firstShowingRunsTheSurvey() {
    catalogue::ForgetSurvey();
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    bool told = false;
    // Called by the page while the survey is under way. The checks in here return from the lambda
    // only, so told is set first and shows that the call came even when one of them fails.
    page.surveyRunning = [&] {
      told = true;
      // There is no override cursor object unless one is set, so this check guards the dereference
      // in the next line.
      QVERIFY(QApplication::overrideCursor());
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      QVERIFY(page.SurveyNote->isVisible());
      QCOMPARE(page.SurveyNote->text(), Slot(124));
    };
    ShowPage(*form);
    QVERIFY(told);
    QVERIFY(catalogue::surveyDone);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!page.SurveyNote->isVisible());

    // Once per run.
    told = false;
    const catalogue::SystemInfo info;
    const std::pair<QRadioButton*, const std::vector<CodecInfo>*> lists[] = {
        {page.RBvideo, &catalogue::InstalledVideoCodecs},
        {page.RBaudio, &catalogue::InstalledAudioCodecs},
        {page.RBdsf, &catalogue::InstalledFilters},
        {page.RBdmo, &catalogue::InstalledDmos}};
    for (const auto& [button, entries] : lists) {
      button->setChecked(true);
      // The test needs a computer with at least one entry of each kind; with an empty list the
      // comparisons below would prove nothing.
      QVERIFY2(!entries->empty(), qPrintable(button->objectName()));
      QCOMPARE(page.LVvc->topLevelItemCount(), static_cast<int>(entries->size()));
      QStringList expected;
      for (const CodecInfo& c : *entries) expected << QString::fromUtf8(platform::GetText(c.id).data());
      QStringList shown = Ids(page);
      // The page sorts some lists by name and the survey has its own order, so both sides are
      // sorted and only the set of ids is compared.
      expected.sort();
      shown.sort();
      QCOMPARE(shown, expected);
    }
    QVERIFY(!told);
  }

  // Disabling the video codec of a file makes its stream not decodable in
  // the next analysis of the same run; enabling it makes it decodable again.
  void disabledDecoderMakesStreamNotDecodable() {
    catalogue::ForgetSurvey();
    app::settings.ChFastScan = 0;
    auto form = NewForm();
    QVERIFY(form);
    TCodecsPage& page = *form->codecsPage;
    uitest::Messages messages;
    testutil::TempDir media;
    const std::string file = uitest::CopySample("xvid-mp3.avi", media.File("video.avi"));
    // Empties the file list first, so that item 0 is the record of this analysis and not of an
    // earlier one.
    const auto analyze = [&] {
      app::TheFileList().ClearFileList();
      QCOMPARE(analysis::AnalyzeFile(file, 0, &app::TheFileList()), 0);
      QCOMPARE(app::TheFileList().Count(), 1);
    };
    const auto videoSupported = [] { return int(app::TheFileList().Item(0).record.videoSupported); };
    analyze();
    QCOMPARE(videoSupported(), 1);
    // Taken from the analysis and not written out, so the row looked for below is the code the
    // analysis itself found in the file.
    const QString code = QString::fromUtf8(platform::GetText(app::TheFileList().Item(0).record.videoFourcc).data());

    ShowPage(*form);
    // This pointer is used until the filter list is chosen; the video list must not be rebuilt
    // before then.
    QTreeWidgetItem* row = RowOf(page, code);
    QVERIFY2(row, qPrintable(code));
    // The codes that share the decoder are named, and nothing is disabled
    // unless the answer is Yes.
    messages.answer = platform::IDNO;
    page.LVvc->setCurrentItem(row);
    page.Disable->trigger();
    QCOMPARE(messages.log.size(), std::size_t(1));
    const testutil::Message& question = messages.log.back();
    // The low four bits of the flags hold the button set; icon and other options lie above them
    // and are masked out.
    QCOMPARE(question.flags & 0xF, unsigned(platform::MB_YESNO));
    // rfind with position 0 can match at the start only, so this checks that the question begins
    // with the code.
    QVERIFY2(question.text.rfind(code.toStdString() + " shares its decoder with ", 0) == 0, question.text.c_str());
    for (const char* other : {"DX50", "FMP4"}) QVERIFY2(question.text.find(other) != std::string::npos, other);
    // The codec being disabled must not be listed among the codes that share its decoder; a listed
    // code would be followed by a comma.
    QVERIFY(question.text.find(code.toStdString() + ",") == std::string::npos);
    // After the answer No, neither the chosen row nor one sharing its decoder may change, and the
    // next analysis must still find the stream decodable.
    QCOMPARE(row->text(1), Slot(119));
    QCOMPARE(RowOf(page, "DX50")->text(1), Slot(119));
    analyze();
    QCOMPARE(videoSupported(), 1);
    messages.answer = platform::IDYES;
    page.LVvc->setCurrentItem(row);
    page.Disable->trigger();
    QCOMPARE(row->text(1), Slot(120));
    analyze();
    QCOMPARE(videoSupported(), 0);
    // The codes that share the decoder show that they lost it too; others do not.
    for (const char* other : {"DX50", "FMP4", "MP4V"}) {
      QTreeWidgetItem* shared = RowOf(page, other);
      QVERIFY2(shared, other);
      QCOMPARE(shared->text(1), Slot(120));
      QCOMPARE(TCodecsPage::RowData(*shared), 1);
    }
    // Checked for presence first, because RowOf gives null for a missing row and the next line
    // dereferences it.
    QVERIFY(RowOf(page, "H264"));
    QCOMPARE(RowOf(page, "H264")->text(1), Slot(119));

    page.LVvc->setCurrentItem(row);
    page.Enable->trigger();
    analyze();
    QCOMPARE(videoSupported(), 1);
    // Enabling one code gives the shared decoder back, so the other codes return to enabled with
    // it.
    QCOMPARE(RowOf(page, "DX50")->text(1), Slot(119));

    // The same through the filter list: every decoder filter of the code.
    const auto cat = platform::codecs::Installed();
    QVERIFY(cat);
    QStringList decoders;
    for (const platform::media::CodeDecoders& c : cat->inventory->videoCodes) {
      // The four bytes of the stored code are read as characters in memory order and compared
      // without regard to case, as in RowOf.
      if (QString::fromLatin1(reinterpret_cast<const char*>(&c.code), 4).compare(code, Qt::CaseInsensitive) != 0) continue;
      // A code lists its decoders as indexes into the inventory's elements. The element's name
      // then leads to the filter entry, whose class id is the row's id in the filter list.
      for (uint32_t e : c.elements)
        for (const platform::codecs::ClassEntry& f : cat->filters)
          if (f.element == cat->inventory->elements[e].name) decoders << QString::fromStdString(f.clsidText);
    }
    // Without this check an empty list would turn both mark calls below into loops that do
    // nothing.
    QVERIFY(!decoders.isEmpty());
    page.RBdsf->setChecked(true);
    // Marks the filters one at a time, selecting each row anew. All of them have to be marked,
    // since one decoder left enabled could still decode the stream.
    const auto mark = [&](QAction* action) {
      for (const QString& id : decoders) {
        QVERIFY2(RowOf(page, id), qPrintable(id));
        page.LVvc->setCurrentItem(RowOf(page, id));
        action->trigger();
      }
    };
    mark(page.Disable);
    analyze();
    QCOMPARE(videoSupported(), 0);
    // Puts every mark back, so the last analysis shows that the filter route can be undone just
    // like the video codec route.
    mark(page.Enable);
    analyze();
    QCOMPARE(videoSupported(), 1);
  }
};

QTEST_MAIN(CodecsPageTest)
#include "tst_codecspage.moc"
