// The options dialog on the offscreen platform, with a main window of its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <optional>
#include <string>

#include "texts/texts.h"
#include "app/assoc.h"
#include "app/columns.h"
#include "app/options.h"
#include "app/program.h"
#include "app/ui/dialogs.h"
#include "app/ui/optionsform.h"
#include "platform/store/registry.h"
#include "support/child.h"
#include "support/registry.h"

using testutil::Child;
using namespace texts;
using ui::TOptionsForm;

namespace {

// The main window as the dialogs see it: the headers it would show and how
// often the list was refilled.
class FakeMain : public ui::MainWindowSide {
 public:
  // Builds the headers from app::columnIds as they stand at the moment of the call, so a test sees
  // just what the dialog had stored by then. With id 2 in position 1, headers[1] becomes
  // ColumnDefs[2].caption.
  void RefreshColumnHeaders(bool setWidths) override {
    ++refreshes;
    // Stays true once set, so a later call without widths cannot hide an earlier one with them;
    // init() clears it.
    if (setWidths) widthsSet = true;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      // The position indexes columnIds and the id indexes ColumnDefs. The sign is tested before
      // the cast, since -1 as a size_t would be a huge index.
      const int32_t id = app::columnIds[i];
      headers[i] = id < 0 ? std::string() : app::ColumnDefs[static_cast<std::size_t>(id)].caption;
    }
  }
  void RebuildFileList() override { ++rebuilds; }
  QWidget* Window() override { return &window; }

  // Its position decides where the options dialog is placed, and the last test searches its
  // children for dialogs left behind.
  QWidget window;
  // The counters run on across forms because one FakeMain serves all tests; init() sets them back
  // to zero.
  int refreshes = 0;
  int rebuilds = 0;
  bool widthsSet = false;
  std::array<std::string, app::kListColumns> headers;
};

// An empty result is how the tests see that a verb is not registered.
std::optional<std::string> ClassesValue(const std::string& key) {
  return testutil::GetRegText(platform::HKEY_CLASSES_ROOT, key, nullptr);
}

// A file that cannot be opened reads as empty, so a check with contains() simply fails.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Has to return void, because a failing QVERIFY leaves by a plain return. That return ends this
// helper only; the caller goes on with the failure recorded. The folder must exist already.
void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// The menu text is itself part of the key, so each language has its own key, and a change of
// language means removing one and writing another. The texts must match those of the language
// files copied in initTestCase().
const std::string kFilesVerbEn = "msvideofile\\shell\\Analyze with Kelvidor\\command";
const std::string kFolderVerbEn = "Folder\\shell\\Analyze folder with Kelvidor\\command";
const std::string kFilesVerbDe = "msvideofile\\shell\\Mit Kelvidor analysieren\\command";
const std::string kFolderVerbDe = "Folder\\shell\\Ordner mit Kelvidor analysieren\\command";

}  // namespace

// Qt Test runs the private slots in the order declared, with init() before each test and each data
// row. The folders, the main window and the process-wide settings are shared, so whatever a test
// changes there must be put back by init().
class TestOptionsForm : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void languageList();
  void constructionGivesTextsAndHeaders();
  void columnChoiceItems();
  void columnLabels();
  void okTakesTheColumnChoices();
  void cancelGoesBackToTheStartLanguage();
  void otherClosingActsAsCancel_data();
  void otherClosingActsAsCancel();
  void startWritesTheRegistryKeysOfTheAssociationsThatAreOn();
  void languageChangeMovesTheVerbs();
  void languageChangeWithBoxesClearLeavesTheStoreAlone();
  void showOptionsDialogPlacesAndRefills();

 private:
  // A name not in the list gives index -1, which the comparison of the text catches. The dialog
  // reacts to the change of index at once, without OK.
  void ChooseLanguage(QWidget& form, const char* name) {
    auto* box = Child<QComboBox>(form, "ComboLang");
    box->setCurrentIndex(box->findText(name));
    QCOMPARE(box->currentText(), QString(name));
  }
  // The verb as Dolphin's context-menu entry (the service menu of the same file name).
  QString Entry(const char* name) const { return home_.path() + "/data/kio/servicemenus/" + name; }
  // Used only for whether it exists: after init() has removed it, its absence shows that nothing
  // was written under this root.
  QString Hive() const { return home_.path() + "/winreg/HKEY_CLASSES_ROOT.reg"; }

  QTemporaryDir home_;
  QTemporaryDir program_;
  FakeMain main_;
  // Counted by the hook that initTestCase() installs, so it grows with each application of the
  // main window's texts.
  int textsApplied_ = 0;
};

// Runs once, before any form exists: the environment must point into the temporary folder first,
// so that the tests work on their own registry, desktop entries and MIME data, not the user's.
void TestOptionsForm::initTestCase() {
  QVERIFY(home_.isValid() && program_.isValid());
  const QDir home(home_.path());
  // mkpath makes the parents too. system/mime is needed because WriteAll creates no folders.
  for (const char* sub : {"home", "config", "data", "winreg", "system/mime"}) QVERIFY(home.mkpath(sub));
  qputenv("HOME", (home_.path() + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
  qputenv("WINREG_DIR", (home_.path() + "/winreg").toUtf8());
  qputenv("XDG_DATA_DIRS", (home_.path() + "/system").toUtf8());
  // With XDG_DATA_DIRS set to this folder, these two lines stand in for the system's MIME
  // patterns, each as weight, type and pattern.
  WriteAll(home_.path() + "/system/mime/globs2", "50:video/x-msvideo:*.avi\n50:video/mpeg:*.mpg\n");

  // The lang folder: two languages and what is not one.
  const QDir program(program_.path());
  // A folder in place of a file, which must not turn up as a language.
  QVERIFY(program.mkpath("lang/Folder.dirs"));
  for (const char* file : {"English.txt", "Deutsch.txt"})
    QVERIFY(QFile::copy(QString(KV_DATA_DIR "/lang/") + file, program_.path() + "/lang/" + file));
  // An odd ending, no ending, a hidden file and an overlong name: languageList() expects none of
  // them in the list.
  for (const char* file : {"readme.1", "notes", ".Hidden.txt", "AVeryLongLanguageName.txt"})
    WriteAll(program_.path() + "/lang/" + file, "x\n");
  // The hook captures this test object and stays installed for the whole run.
  app::startupHooks.applyTexts = [this] { ++textsApplied_; };
}

void TestOptionsForm::init() {
  // Replaces all settings, so that boxes ticked by one test do not start the next one ticked.
  app::settings = app::Settings{};
  app::settings.programFolder = program_.path().toStdString();
  app::settings.szLang = "English";
  app::columnIds = app::kDefaultColumnIds;
  // Comes after the program folder and the language name are set, since it takes no arguments and
  // depends on the settings.
  QCOMPARE(app::LoadLanguage(), 0);
  main_.refreshes = main_.rebuilds = 0;
  main_.widthsSet = false;
  textsApplied_ = 0;
  for (const char* entry : {app::kMediaFilesEntry, app::kFoldersEntry}) QFile::remove(Entry(entry));
  QFile::remove(Hive());
}

void TestOptionsForm::languageList() {
  // In alphabetical order, although English.txt was copied first.
  const std::vector<std::string> expected{"Deutsch", "English"};
  QCOMPARE(TOptionsForm::LanguageNames(program_.path().toStdString() + "/lang"), expected);
  TOptionsForm form(&main_);
  auto* box = Child<QComboBox>(form, "ComboLang");
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->itemText(0), QString("Deutsch"));
  QCOMPARE(box->itemText(1), QString("English"));
  QCOMPARE(box->currentText(), QString("English"));
  // A folder that does not exist gives an empty list.
  QVERIFY(TOptionsForm::LanguageNames(program_.path().toStdString() + "/none").empty());
}

void TestOptionsForm::constructionGivesTextsAndHeaders() {
  TOptionsForm form(&main_);
  // The one language change of the construction: the main window's texts,
  // its headers without widths, the dialog's texts.
  QCOMPARE(textsApplied_, 1);
  QCOMPARE(main_.refreshes, 1);
  QVERIFY(!main_.widthsSet);
  QCOMPARE(main_.headers[0], std::string("File name"));
  QCOMPARE(main_.headers[1], app::ColumnDefs[2].caption);
  QCOMPARE(main_.headers[3], std::string());
  QCOMPARE(form.dialogLanguage(), std::string("English"));

  QCOMPARE(form.windowTitle(), QString("Options"));
  QCOMPARE(Child<QLabel>(form, "LabelLang")->text(), QString::fromStdString(LangStrings[132]));
  QCOMPARE(Child<QPushButton>(form, "Cancel")->text(), QString::fromStdString(LangStrings[133]));
  QCOMPARE(Child<QPushButton>(form, "Ok")->text(), QString::fromStdString(LangStrings[134]));
  // Each number is the slot of the box's text, and the slot after it holds the tool tip: 137 and
  // 138 for the first box.
  const std::pair<const char*, int> boxes[] = {
      {"ChDisableDMO", 137}, {"ChAssocFiles", 139}, {"ChAssocDir", 141}, {"ChExpCol", 145}};
  for (const auto& [name, slot] : boxes) {
    auto* box = Child<QCheckBox>(form, name);
    QCOMPARE(box->text(), QString::fromStdString(LangStrings[static_cast<std::size_t>(slot)]));
    QCOMPARE(box->toolTip(), QString::fromStdString(LangStrings[static_cast<std::size_t>(slot + 1)]));
    QVERIFY(!box->isChecked());
  }
  // The column choices show the main window's ids.
  QCOMPARE(Child<QComboBox>(form, "Col2")->currentIndex(), 1);
  // ColN shows columnIds[N - 1], and item i stands for id i + 1, as id 0 has no item. Here id 14
  // is item 13; an empty position, id -1, selects nothing.
  QCOMPARE(Child<QComboBox>(form, "Col3")->currentIndex(), 13);
  for (const char* name : {"Col4", "Col5", "Col6", "Col7", "Col8", "Col9"})
    QCOMPARE(Child<QComboBox>(form, name)->currentIndex(), -1);
  QVERIFY(!form.closedByButton());
}

void TestOptionsForm::columnChoiceItems() {
  TOptionsForm form(&main_);
  auto* col2 = Child<QComboBox>(form, "Col2");
  // One item for each id from 1 to 35.
  QCOMPARE(col2->count(), 35);
  QCOMPARE(col2->itemText(1), QString("Video Codec"));     // id 2 "V. Codec"
  QCOMPARE(col2->itemText(13), QString("Audio 1 Codec"));  // id 14 "A.1 Codec"
  QCOMPARE(col2->itemText(10), QString("Audio Streams"));  // id 11 "A. Streams"
  QCOMPARE(col2->itemText(30), QString("Container"));      // id 31: no "." in second place

  // Captions of any shape; the lists are rebuilt by ApplyOptionsTexts.
  app::ColumnDefs[1].caption = "V";
  // In second place a "." marks a short form: "A." becomes slot 44 and any other letter slot 45,
  // then a space. After "A." a digit stays, so "A.2x" ends in " 2x"; after another letter the
  // third character is dropped whatever it is, so "X.Container" ends in " ontainer". A single "V"
  // has no second character and is kept.
  app::ColumnDefs[13].caption = "A.";
  app::ColumnDefs[20].caption = "A.2x";
  app::ColumnDefs[31].caption = "X.Container";
  app::ColumnDefs[32].caption = "Z. F\xC3\xBCr";
  form.ApplyOptionsTexts();
  const struct {
    int id;
    std::string text;
  } cases[] = {
      {1, "V"},
      {13, LangStrings[44] + " "},
      {20, LangStrings[44] + " 2x"},
      {31, LangStrings[45] + " ontainer"},
      {32, LangStrings[45] + " F\xC3\xBCr"},
  };
  // The first, a middle and the last box stand for all eight, which share the same items.
  for (const char* name : {"Col2", "Col5", "Col9"}) {
    auto* box = Child<QComboBox>(form, name);
    QCOMPARE(box->count(), 35);
    for (const auto& c : cases) QCOMPARE(box->itemText(c.id - 1).toStdString(), c.text);
  }
}

// Label k belongs to the box Col k + 1, so Label1 carries the number 2.
void TestOptionsForm::columnLabels() {
  TOptionsForm form(&main_);
  for (int k = 1; k <= 8; ++k)
    QCOMPARE(Child<QLabel>(form, QString("Label%1").arg(k).toLatin1())->text(), QString("Column &%1").arg(k + 1));
  // The last character, whatever it is, becomes the column number.
  const std::pair<const char*, std::string> texts[] = {{"Spalte X", "Spalte "}, {"Col\xC3\xBC", "Col"}, {"?", ""}};
  // The last character is taken off whole even when it is two bytes in UTF-8: "Col\xC3\xBC" leaves
  // "Col", and Label1 reads "Col2".
  for (const auto& [text, stem] : texts) {
    LangStrings[131] = text;
    form.ApplyOptionsTexts();
    // The highest label is 8 + 1 = 9, so one digit is enough.
    for (int k = 1; k <= 8; ++k)
      QCOMPARE(Child<QLabel>(form, QString("Label%1").arg(k).toLatin1())->text().toStdString(),
               stem + static_cast<char>('0' + k + 1));
  }
  // An empty text has no last character to replace; the label stays empty and gets no number.
  LangStrings[131].clear();
  form.ApplyOptionsTexts();
  QCOMPARE(Child<QLabel>(form, "Label1")->text(), QString());
}

void TestOptionsForm::okTakesTheColumnChoices() {
  // Set before the form is built. Position 4 holds id 19, hence item 18 in Col5 below.
  app::columnIds = {0, 2, 14, 8, 19, -1, -1, -1, -1};
  TOptionsForm form(&main_);
  form.show();
  form.SelectColumnChoices();
  auto* col5 = Child<QComboBox>(form, "Col5");
  QCOMPARE(col5->currentIndex(), 18);
  col5->setCurrentIndex(-1);
  // Item 33 is id 34, stored in position 5.
  Child<QComboBox>(form, "Col6")->setCurrentIndex(33);
  // Delete empties a choice too.
  auto* col4 = Child<QComboBox>(form, "Col4");
  col4->setFocus();
  QTest::keyClick(col4, Qt::Key_Delete);
  QCOMPARE(col4->currentIndex(), -1);
  // Drops the refresh made by the construction, so the count below is that of OK alone.
  main_.refreshes = 0;
  QTest::mouseClick(Child<QPushButton>(form, "Ok"), Qt::LeftButton);

  // Emptied positions stay as gaps: 34 remains in position 5 though 3 and 4 before it are now -1.
  const app::ColumnIds expected{0, 2, 14, -1, -1, 34, -1, -1, -1};
  QCOMPARE(app::columnIds, expected);
  QCOMPARE(main_.refreshes, 1);
  QCOMPARE(main_.headers[4], std::string());
  QCOMPARE(main_.headers[5], app::ColumnDefs[34].caption);
  QVERIFY(form.closedByButton());
  // The form is only hidden, so it can be shown again.
  QVERIFY(!form.isVisible());
  QCOMPARE(form.result(), int(QDialog::Accepted));
}

void TestOptionsForm::cancelGoesBackToTheStartLanguage() {
  TOptionsForm form(&main_);
  form.show();
  ChooseLanguage(form, "Deutsch");
  QCOMPARE(app::settings.szLang, std::string("Deutsch"));
  QCOMPARE(form.windowTitle(), QString("Optionen"));
  QCOMPARE(main_.headers[0], std::string("Dateiname"));
  // OK keeps the language...
  QTest::mouseClick(Child<QPushButton>(form, "Ok"), Qt::LeftButton);
  QCOMPARE(app::settings.szLang, std::string("Deutsch"));

  // ...but Cancel at a later showing goes back to the one of the start.
  form.show();
  // The start language is the one the form was built with, English; the OK above did not move it
  // to Deutsch.
  form.SelectColumnChoices();
  // Would store id 1 in position 2 if it were confirmed.
  Child<QComboBox>(form, "Col3")->setCurrentIndex(0);
  QTest::mouseClick(Child<QPushButton>(form, "Cancel"), Qt::LeftButton);
  QCOMPARE(app::settings.szLang, std::string("English"));
  QCOMPARE(form.windowTitle(), QString("Options"));
  QCOMPARE(main_.headers[0], std::string("File name"));
  QCOMPARE(Child<QComboBox>(form, "ComboLang")->currentText(), QString("English"));
  QCOMPARE(app::columnIds, app::kDefaultColumnIds);  // the choice was not confirmed
  QVERIFY(form.closedByButton());
  QVERIFY(!form.isVisible());
  // The next showing selects the main window's ids again.
  form.SelectColumnChoices();
  // Id 14 again, so the unconfirmed item 0 has not survived in the box.
  QCOMPARE(Child<QComboBox>(form, "Col3")->currentIndex(), 13);
}

void TestOptionsForm::otherClosingActsAsCancel_data() {
  QTest::addColumn<bool>("byFrame");
  QTest::newRow("frame") << true;
  QTest::newRow("escape") << false;
}

// Runs once for each data row, with settings and language reset between them.
void TestOptionsForm::otherClosingActsAsCancel() {
  QFETCH(bool, byFrame);
  TOptionsForm form(&main_);
  form.show();
  form.SelectColumnChoices();
  ChooseLanguage(form, "Deutsch");
  // An unconfirmed choice of id 6, which must not reach columnIds.
  Child<QComboBox>(form, "Col2")->setCurrentIndex(5);
  if (byFrame) {
    QVERIFY(form.close());
  } else {
    QTest::keyClick(&form, Qt::Key_Escape);
  }
  QVERIFY(!form.isVisible());
  // True although no button was pressed: these ways of closing count as Cancel.
  QVERIFY(form.closedByButton());
  QCOMPARE(app::settings.szLang, std::string("English"));
  QCOMPARE(form.windowTitle(), QString("Options"));
  // The language strings themselves are back as well, not just the title made from them.
  QCOMPARE(QString::fromStdString(LangStrings[130]), QString("Options"));
  QCOMPARE(main_.headers[0], std::string("File name"));
  QCOMPARE(app::columnIds, app::kDefaultColumnIds);
}

void TestOptionsForm::startWritesTheRegistryKeysOfTheAssociationsThatAreOn() {
  // Set before the construction, which reads them for the boxes and writes the registry keys
  // without any click.
  app::settings.ChAssocFiles = 1;
  app::settings.ChAssocDir = 1;
  app::settings.ChExpCol = 1;
  TOptionsForm form(&main_);
  QVERIFY(Child<QCheckBox>(form, "ChAssocFiles")->isChecked());
  QVERIFY(Child<QCheckBox>(form, "ChAssocDir")->isChecked());
  QVERIFY(Child<QCheckBox>(form, "ChExpCol")->isChecked());
  QVERIFY(!Child<QCheckBox>(form, "ChDisableDMO")->isChecked());
  QVERIFY(ClassesValue(kFilesVerbEn).has_value());
  QVERIFY(ClassesValue(kFolderVerbEn).has_value());
  // The desktop's files are written when an association is switched on, not
  // at every start.
  QVERIFY(!QFile::exists(Entry(app::kMediaFilesEntry)));
  QVERIFY(!QFile::exists(Entry(app::kFoldersEntry)));

  // The plain options follow their boxes.
  QTest::mouseClick(Child<QCheckBox>(form, "ChExpCol"), Qt::LeftButton);
  // The setting changes with the click itself; OK is not needed.
  QCOMPARE(app::settings.ChExpCol, 0u);
  QTest::mouseClick(Child<QCheckBox>(form, "ChDisableDMO"), Qt::LeftButton);
  QCOMPARE(app::settings.ChDisableDMO, 1u);
}

void TestOptionsForm::languageChangeMovesTheVerbs() {
  TOptionsForm form(&main_);
  form.show();
  // Switching a box on writes the registry key and the desktop entry at once.
  QTest::mouseClick(Child<QCheckBox>(form, "ChAssocFiles"), Qt::LeftButton);
  QTest::mouseClick(Child<QCheckBox>(form, "ChAssocDir"), Qt::LeftButton);
  QCOMPARE(app::settings.ChAssocFiles, 1u);
  QCOMPARE(app::settings.ChAssocDir, 1u);
  QVERIFY(ClassesValue(kFilesVerbEn).has_value());
  QVERIFY(ClassesValue(kFolderVerbEn).has_value());

  ChooseLanguage(form, "Deutsch");
  QVERIFY(!ClassesValue(kFilesVerbEn).has_value());
  QVERIFY(!ClassesValue(kFolderVerbEn).has_value());
  QVERIFY(ClassesValue(kFilesVerbDe).has_value());
  QVERIFY(ClassesValue(kFolderVerbDe).has_value());
  // The line breaks on both sides make this match the whole Name line, not part of another one.
  QVERIFY(ReadAll(Entry(app::kMediaFilesEntry)).contains("\nName=Mit Kelvidor analysieren\n"));
  QVERIFY(ReadAll(Entry(app::kFoldersEntry)).contains("\nName=Ordner mit Kelvidor analysieren\n"));
  QCOMPARE(app::settings.ChAssocFiles, 1u);

  // Cancel moves them back with the language.
  QTest::mouseClick(Child<QPushButton>(form, "Cancel"), Qt::LeftButton);
  QVERIFY(ClassesValue(kFilesVerbEn).has_value());
  QVERIFY(!ClassesValue(kFilesVerbDe).has_value());
  QVERIFY(!ClassesValue(kFolderVerbDe).has_value());
  QVERIFY(ReadAll(Entry(app::kMediaFilesEntry)).contains("\nName=Analyze with Kelvidor\n"));

  // Clearing the boxes takes both away.
  form.show();
  // Cancel took back the language but not the associations, so the boxes are still ticked and a
  // click clears them.
  QTest::mouseClick(Child<QCheckBox>(form, "ChAssocFiles"), Qt::LeftButton);
  QTest::mouseClick(Child<QCheckBox>(form, "ChAssocDir"), Qt::LeftButton);
  QVERIFY(!ClassesValue(kFilesVerbEn).has_value());
  QVERIFY(!ClassesValue(kFolderVerbEn).has_value());
  QVERIFY(!QFile::exists(Entry(app::kMediaFilesEntry)));
  QVERIFY(!QFile::exists(Entry(app::kFoldersEntry)));
  QCOMPARE(app::settings.ChAssocFiles, 0u);
  QCOMPARE(app::settings.ChAssocDir, 0u);
}

void TestOptionsForm::languageChangeWithBoxesClearLeavesTheStoreAlone() {
  TOptionsForm form(&main_);
  form.show();
  // Building the form with both associations off has written nothing yet.
  QVERIFY(!QFile::exists(Hive()));
  ChooseLanguage(form, "Deutsch");
  Child<QComboBox>(form, "ComboLang")->setEditText("Engl");  // typed: English.txt stands in
  // The setting keeps the typed text as it is, even though the texts shown come from English.
  QCOMPARE(app::settings.szLang, std::string("Engl"));
  QCOMPARE(form.windowTitle(), QString("Options"));
  QVERIFY(!QFile::exists(Hive()));
  QVERIFY(!QFile::exists(Entry(app::kMediaFilesEntry)));
  form.close();
}

void TestOptionsForm::showOptionsDialogPlacesAndRefills() {
  main_.window.move(100, 50);
  ui::CreateDialogs(&main_);
  // Creating the dialogs builds the options form, whose first language change refreshes the
  // headers once.
  QCOMPARE(main_.refreshes, 1);
  QPoint placed;
  bool closed = false;
  // ShowOptionsDialog() blocks until the dialog closes, so the click must be queued beforehand;
  // the timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TOptionsForm*>(QApplication::activeModalWidget());
    if (!form) return;
    // Read while the dialog is still open, before OK hides it.
    placed = form->pos();
    QTest::mouseClick(Child<QPushButton>(*form, "Ok"), Qt::LeftButton);
    closed = true;
  });
  ui::ShowOptionsDialog();
  QVERIFY(closed);
  // With the main window at (100, 50), this is 45 to the right and 120 down.
  QCOMPARE(placed, QPoint(145, 170));
  QCOMPARE(main_.rebuilds, 1);
  ui::DestroyDialogs();
  // The window outlives the dialogs, so a form not destroyed would still be found among its
  // children.
  QVERIFY(main_.window.findChildren<TOptionsForm*>().isEmpty());
}

// Supplies main() with the QApplication that widgets need. The generated moc code is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestOptionsForm)
#include "tst_optionsform.moc"
