// "Install missing decoder..." in the file list's popup menu: offered for a
// row whose decoder is missing, the details lines naming it; without an
// installer the user is told where to get the package; with one (a fake,
// through GST_INSTALL_PLUGINS_HELPER) it runs under a busy indicator and the
// row is analysed again.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "analysis/pipeline.h"
#include "app/filelist.h"
#include "app/missingdecoders.h"
#include "app/ui/mainform.h"
#include "platform/media/mediahost.h"
#include "platform/media/missingdecoder.h"
#include "support/decoders.h"
#include "texts/texts.h"
#include "uitest.h"

using ui::TMainForm;

class DecoderInstallTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<uitest::Folders> folders_;
  std::unique_ptr<testutil::TempDir> dir_;
  std::string video_, audio_;

  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
    if (form->startupExit) return nullptr;
    form->show();
    form->ChSilent->setChecked(true);
    form->ChFastScan->setChecked(false);
    return form;
  }
  static int RowOf(const std::string& path) {
    for (int i = 0; i < app::TheFileList().Count(); ++i)
      if (app::TheFileList().Item(i).path == path) return i;
    return -1;
  }
  static bool Offered(TMainForm& form) {
    emit form.PopupMenuFL->aboutToShow();
    return form.InstallMissingDecoder->isEnabled();
  }
  // A fake installer: writes its arguments, one a line, and ends with code.
  std::string FakeInstaller(int code) {
    const std::string script = dir_->File("installer-" + std::to_string(code));
    testutil::WriteFile(script, "#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do echo \"$a\"; done > '" + dir_->File("args") +
                                    "'\nexit " + std::to_string(code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }

 private slots:
  void initTestCase() {
    folders_ = std::make_unique<uitest::Folders>();
    dir_ = std::make_unique<testutil::TempDir>();
    video_ = uitest::CopySample("xvid-mp3.avi", dir_->File("video.avi"));
    audio_ = uitest::CopySample("vorbis.ogg", dir_->File("sound.ogg"));
    std::filesystem::create_directory(dir_->File("lists"));
    testutil::WriteFile(dir_->File("lists/deb_dists_bookworm_main_binary-amd64_Packages"),
                        "Package: gstreamer1.0-fake-video\n"
                        "Gstreamer-Decoders: video/mpeg, mpegversion=(int)4, systemstream=(boolean)false\n");
    qputenv("KELVIDOR_APT_LISTS", QByteArray::fromStdString(dir_->File("lists")));
    platform::media::ForgetMissingDecoders();
    // The video's decoders are missing for the whole test.
    platform::media::SetDisabledElements(testutil::AllVideoDecoders(platform::MakeFourcc('X', 'V', 'I', 'D')));
  }
  void cleanupTestCase() {
    platform::media::SetDisabledElements({});
    qunsetenv("GST_INSTALL_PLUGINS_HELPER");
    uitest::ResetListState();
  }
  void init() {
    folders_->ClearRegistry();
    uitest::ResetListState();
  }

  void offeredWhereADecoderIsMissing() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    for (const std::string& f : {video_, audio_}) QCOMPARE(analysis::AnalyzeFile(f, 0, &app::TheFileList()), 0);
    QCOMPARE(form->InstallMissingDecoder->text(), uitest::Slot(texts::kTextInstallDecoder));
    QVERIFY(form->PopupMenuFL->actions().contains(form->InstallMissingDecoder));

    form->SelectItem(RowOf(audio_));
    QVERIFY(!Offered(*form));
    form->SelectItem(RowOf(video_));
    QVERIFY(Offered(*form));
    const analysis::MediaInfo mi = app::TheFileList().Record(RowOf(video_));
    QCOMPARE(mi.videoSupported, uint16_t(analysis::kNotDecodable));
    const std::vector<app::MissingStream> missing = app::MissingStreams(mi);
    QCOMPARE(missing.size(), std::size_t(1));
    QCOMPARE(missing[0].decoder.package, std::string("gstreamer1.0-fake-video"));
    QVERIFY2(form->VDetails->text().endsWith(" - " + QString::fromStdString(app::MissingNote(missing[0].decoder))),
             qPrintable(form->VDetails->text()));
    QVERIFY(form->VDetails->text().contains("gstreamer1.0-fake-video"));
    QVERIFY(!form->ADetails->itemText(0).contains("gstreamer1.0-fake-video"));

    // Without an installer: where to get the package.
    qputenv("GST_INSTALL_PLUGINS_HELPER", QByteArray::fromStdString(dir_->File("no-such-installer")));
    form->InstallMissingDecoder->trigger();
    QCOMPARE(messages.log.size(), std::size_t(1));
    QVERIFY2(messages.log[0].text.find("sudo apt install gstreamer1.0-fake-video") != std::string::npos,
             messages.log[0].text.c_str());
    QVERIFY(messages.log[0].text.find(missing[0].decoder.description) != std::string::npos);
  }

  void fakeInstallerRunsAndTheRowIsAnalysedAgain() {
    uitest::Messages messages;
    auto form = NewForm();
    QVERIFY(form);
    QCOMPARE(analysis::AnalyzeFile(video_, 0, &app::TheFileList()), 0);
    form->SelectItem(RowOf(video_));
    const std::string detail =
        app::MissingStreams(app::TheFileList().Record(RowOf(video_))).at(0).decoder.installerDetail;
    QVERIFY(!detail.empty());

    // A successful install: the busy indicator while it runs, the
    // installer given the detail, a new helper and the row analysed again.
    qputenv("GST_INSTALL_PLUGINS_HELPER", QByteArray::fromStdString(FakeInstaller(0)));
    const uint64_t requestsBefore = platform::media::FileRequestCount();
    const int helperBefore = platform::media::HelperProcessId();
    bool busyShown = false;
    QTimer::singleShot(150, form.get(), [&] {
      auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("InstallProgress"));
      busyShown = progress && progress->isVisible() && progress->maximum() == 0 &&
                  progress->labelText() == uitest::Slot(texts::kTextInstallingDecoder);
    });
    form->InstallMissingDecoder->trigger();
    QVERIFY(busyShown);
    QVERIFY(messages.log.empty());
    const auto args = testutil::ReadFile(dir_->File("args"));
    QCOMPARE(std::string(args.begin(), args.end()), "--desktop-id=kelvidor\n" + detail + "\n");
    QVERIFY2(detail.rfind("gstreamer|1.0|kelvidor|", 0) == 0, detail.c_str());
    QCOMPARE(app::TheFileList().Count(), 1);
    QVERIFY(platform::media::FileRequestCount() > requestsBefore);  // its playback test again
    QCOMPARE(app::TheFileList().Item(0).path, video_);
    QVERIFY(platform::media::HelperProcessId() != helperBefore);
    QCOMPARE(form->SelectedIndex(), 0);

    // An installer that finds nothing: the failure is said, the row stays.
    std::filesystem::remove(dir_->File("args"));
    qputenv("GST_INSTALL_PLUGINS_HELPER", QByteArray::fromStdString(FakeInstaller(1)));
    const uint64_t requestsKept = platform::media::FileRequestCount();
    form->InstallMissingDecoder->trigger();
    QVERIFY(std::filesystem::exists(dir_->File("args")));
    QCOMPARE(messages.log.size(), std::size_t(1));
    QCOMPARE(messages.log[0].text, texts::LangStrings[texts::kTextInstallFailed]);
    QCOMPARE(platform::media::FileRequestCount(), requestsKept);
    QCOMPARE(app::TheFileList().Count(), 1);
  }
};

QTEST_MAIN(DecoderInstallTest)
#include "tst_decoderinstall.moc"
