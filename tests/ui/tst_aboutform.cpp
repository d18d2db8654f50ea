// The about dialog on the offscreen platform.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <string>
#include <vector>

#include "texts/texts.h"
#include "app/options.h"
#include "app/settings.h"
#include "app/ui/aboutform.h"
#include "app/ui/dialogs.h"
#include "platform/system/msgbox.h"
#include "platform/store/registry.h"
#include "support/child.h"
#include "support/registry.h"

using testutil::Child;
using namespace texts;
using ui::TAboutForm;

namespace {

// Exercises TAboutForm by building real forms and reading their child labels back by object name.
// init clears the recorded messages, removes the stored settings and refills the language slots
// before every test, so a test writes its own settings first and builds the form afterwards.
// Clicks on addresses are observed from two sides: Opener collects the URLs handed to the desktop,
// and the handler installed in initTestCase collects the message box texts. The last test goes
// through ShowAboutDialog, where a timer has to close the modal form from inside.
class FakeMain : public ui::MainWindowSide {
 public:
  void RefreshColumnHeaders(bool) override {}
  void RebuildFileList() override {}
  QWidget* Window() override { return &window; }
  QWidget window;
};

// QVERIFY returns from this helper only: a failed write marks the test as failed, but the calling
// test still runs on.
void SetSetting(const char* name, const std::string& text) {
  QVERIFY(testutil::PutRegText(platform::HKEY_LOCAL_MACHINE, app::kSettingsKey, name, text));
}

}  // namespace

// Receives what the desktop would have been asked to open.
class Opener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // Has to stay a slot with this name, because setUrlHandler is given "open" as text and calls it
  // through the meta-object.
  void open(const QUrl& url) { urls << url; }
};

class TestAboutForm : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void versionAndDefaultAddresses();
  void addressesFromTheSettings();
  void textsFromTheLanguage();
  void hotLabels();
  void clicksOpenTheAddresses();
  void failedOpenShowsTheMessage();
  void showAboutDialog();

 private:
  // The event is sent straight to the widget, so the hover code runs without moving a real
  // pointer.
  static void Enter(QWidget* w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &event);
  }
  static void Leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
  }

  // Holds the home folder and the registry of the whole run; the environment variables point into
  // it until the test object is destroyed.
  QTemporaryDir home_;
  std::vector<std::string> messages_;
};

void TestAboutForm::initTestCase() {
  QVERIFY(home_.isValid());
  QVERIFY(QDir(home_.path()).mkpath("winreg"));
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
  qputenv("XDG_DATA_HOME", home_.path().toUtf8());
  qputenv("WINREG_DIR", (home_.path() + "/winreg").toUtf8());
  // Returning IDOK at once keeps a message box from waiting for a user. The handler captures this,
  // so the test object must outlive every message.
  platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
    messages_.push_back(text);
    return int(platform::IDOK);
  });
}

void TestAboutForm::init() {
  messages_.clear();
  // Settings written by an earlier test would otherwise replace the default addresses. A missing
  // file only makes remove return false, which is ignored here.
  QFile::remove(home_.path() + "/winreg/HKEY_LOCAL_MACHINE.reg");
  LangStrings[3] = "The web page could not be opened.";
  LangStrings[4] = "The e-mail program could not be started.";
  LangStrings[68] = "&About";
  LangStrings[108] = "Version";
  LangStrings[109] = "E-mail";
  LangStrings[110] = "Web";
  LangStrings[126] = "Identifies the containers and codecs of video and audio files";
  LangStrings[127] = "Licence";
  LangStrings[128] = "User guide";
}

void TestAboutForm::versionAndDefaultAddresses() {
  TAboutForm form;
  const QString version = Child<QLabel>(form, "Version")->text();
  QVERIFY2(QRegularExpression("^[0-9]+(\\.[0-9]+)*$").match(version).hasMatch(), qPrintable(version));
  QVERIFY(version.size() <= 19);
  // The build's addresses: the project's web address and no e-mail address
  // unless the build names them; a row without an address is not shown.
  // Never the developers' README.
  QCOMPARE(form.mailAddress(), ui::DefaultMailAddress());
  QCOMPARE(form.webAddress(), ui::DefaultWebAddress());
  QVERIFY(ui::DefaultWebAddress().find("README") == std::string::npos);
  QCOMPARE(Child<QLabel>(form, "Web")->text(), QString::fromStdString(ui::DefaultWebAddress()));
  // The form is never shown in this test, so isVisible would be false for every label; isVisibleTo
  // tells whether the row would appear along with the form.
  QCOMPARE(Child<QLabel>(form, "Mail")->isVisibleTo(&form), !ui::DefaultMailAddress().empty());
  QCOMPARE(Child<QLabel>(form, "Web")->isVisibleTo(&form), !ui::DefaultWebAddress().empty());
  // Name, what it does, licence and the user documentation (by default the manual page).
  form.ApplyAboutTexts();
  QCOMPARE(Child<QLabel>(form, "ProgramName")->text(), QString("Kelvidor"));
  QCOMPARE(Child<QLabel>(form, "Description")->text(), QString::fromStdString(LangStrings[126]));
  QCOMPARE(Child<QLabel>(form, "LbLicence")->text(), QString("Licence :"));
  QCOMPARE(Child<QLabel>(form, "Licence")->text(), QString::fromStdString(ui::LicenceName()));
  QVERIFY(!ui::LicenceName().empty());
  // The label is rich text, so the address is expected in escaped form: an "&" in it has to read
  // "&amp;" inside the href.
  QCOMPARE(Child<QLabel>(form, "UserGuide")->text(),
           QString("<a href=\"%1\">User guide</a>").arg(QString::fromStdString(ui::UserGuideAddress()).toHtmlEscaped()));
  QVERIFY(!ui::UserGuideAddress().empty());
  QVERIFY(ui::UserGuideAddress().find("README") == std::string::npos);
}

void TestAboutForm::addressesFromTheSettings() {
  SetSetting(ui::kMailValue, "someone@example.net");
  // The address contains markup on purpose: as plain text the label shows "<b>" literally instead
  // of turning "kv" bold.
  SetSetting(ui::kWebValue, "https://example.net/<b>kv</b>");
  TAboutForm form;
  QCOMPARE(form.mailAddress(), std::string("someone@example.net"));
  QCOMPARE(Child<QLabel>(form, "Mail")->text(), QString("someone@example.net"));
  QCOMPARE(Child<QLabel>(form, "Web")->text(), QString("https://example.net/<b>kv</b>"));
  QCOMPARE(Child<QLabel>(form, "Web")->textFormat(), Qt::PlainText);
  // An empty value falls back to the built-in address.
  SetSetting(ui::kMailValue, "");
  // A second form is needed because the first was built while the setting still held an address.
  TAboutForm again;
  QCOMPARE(again.mailAddress(), ui::DefaultMailAddress());
}

void TestAboutForm::textsFromTheLanguage() {
  TAboutForm form;
  form.ApplyAboutTexts();
  QCOMPARE(form.windowTitle(), QString("About"));
  QCOMPARE(Child<QLabel>(form, "LbVersion")->text(), QString("Version :"));
  QCOMPARE(Child<QLabel>(form, "LbEmail")->text(), QString("E-mail :"));
  QCOMPARE(Child<QLabel>(form, "LbWeb")->text(), QString("Web :"));

  // Titles and labels are cut to their buffers, at a character boundary.
  LangStrings[68] = "&&" + std::string(98, 'a') + "\xC3\xA4" + "&b";
  // Here the two-byte character takes bytes 97 and 98. It is dropped whole, and " :" follows the
  // 96 letters.
  LangStrings[108] = std::string(96, 'v') + "\xC3\xB6" + "w";
  form.ApplyAboutTexts();
  QCOMPARE(form.windowTitle().toStdString(), std::string(98, 'a'));
  QCOMPARE(Child<QLabel>(form, "LbVersion")->text().toStdString(), std::string(96, 'v') + " :");
  // Each showing takes the current language's texts.
  LangStrings[68] = "&Info";
  form.ApplyAboutTexts();
  QCOMPARE(form.windowTitle(), QString("Info"));
}

void TestAboutForm::hotLabels() {
  // A dark theme: the colours come from its palette.
  QPalette dark;
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::Link, QColor(120, 170, 255));
  TAboutForm form;
  // The palette is set on the form only; the labels get it by inheritance, and their hover colours
  // must follow it.
  form.setPalette(dark);
  for (const char* name : {"Mail", "Web"}) {
    auto* label = Child<QLabel>(form, name);
    // Starts from the normal state, so that the colours after Enter and after the second Leave are
    // compared with a known one.
    Leave(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(230, 230, 230));
    Enter(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(120, 170, 255));
    QVERIFY(label->font().bold());
    QVERIFY(label->font().underline());
    Leave(label);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(230, 230, 230));
    QVERIFY(!label->font().bold());
    QVERIFY(!label->font().underline());
  }
}

void TestAboutForm::clicksOpenTheAddresses() {
  Opener opener;
  // URL handlers apply to the whole process. They are removed at the end because
  // failedOpenShowsTheMessage, which runs next, depends on nothing accepting these schemes.
  QDesktopServices::setUrlHandler("mailto", &opener, "open");
  QDesktopServices::setUrlHandler("https", &opener, "open");
  SetSetting(ui::kMailValue, "someone@example.net");
  SetSetting(ui::kWebValue, "https://example.net/kv");
  TAboutForm form;
  form.show();
  QTest::mouseClick(Child<QLabel>(form, "Mail"), Qt::LeftButton);
  QTest::mouseClick(Child<QLabel>(form, "Web"), Qt::LeftButton);
  QTest::mouseClick(Child<QLabel>(form, "Web"), Qt::RightButton);  // not a click on the address
  QCOMPARE(opener.urls.size(), 2);
  QCOMPARE(opener.urls[0], QUrl(QString("mailto:someone@example.net")));
  QCOMPARE(opener.urls[1], QUrl("https://example.net/kv"));
  QVERIFY(messages_.empty());
  QVERIFY(form.isVisible());
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("https");
}

void TestAboutForm::failedOpenShowsTheMessage() {
  // The offscreen platform opens nothing.
  SetSetting(ui::kMailValue, "someone@example.net");
  SetSetting(ui::kWebValue, "https://example.net/kv");
  TAboutForm form;
  form.show();
  QTest::mouseClick(Child<QLabel>(form, "Mail"), Qt::LeftButton);
  QTest::mouseClick(Child<QLabel>(form, "Web"), Qt::LeftButton);
  // The order follows the clicks: slot 4 belongs to the mail address and slot 3 to the web
  // address.
  const std::vector<std::string> expected{LangStrings[4], LangStrings[3]};
  QCOMPARE(messages_, expected);
  QVERIFY(form.isVisible());
}

void TestAboutForm::showAboutDialog() {
  FakeMain main;
  app::settings.programFolder = KV_DATA_DIR;
  app::settings.szLang = "English";
  ui::CreateDialogs(&main);
  // Assigned again after CreateDialogs, so the title expected below does not depend on what that
  // call leaves in the slot.
  LangStrings[68] = "&About";
  QString title;
  // ShowAboutDialog blocks until the form closes, so the timer is queued before it and fires
  // inside its event loop. Clicking Ok ends that loop, and the locals captured by reference are
  // still alive because this function is waiting.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
    if (!form) return;
    title = form->windowTitle();
    QTest::mouseClick(Child<QPushButton>(*form, "Ok"), Qt::LeftButton);
  });
  ui::ShowAboutDialog();
  QCOMPARE(title, QString("About"));
  ui::DestroyDialogs();
}

QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
