// One kelvidor per user: the real program started a second time hands its
// command line to the running instance and ends.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/filelist.h"
#include "app/options.h"
#include "app/ui/mainform.h"
#include "app/ui/singleinstance.h"
#include "uitest.h"

using ui::SingleInstance;

class InstanceTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<uitest::Folders> folders_;
  std::unique_ptr<testutil::TempDir> media_;
  std::string video_;

  // Runs kelvidor with args and returns its exit code (-1 when it did not end).
  static int RunKelvidor(const QStringList& args, const QString& folder = QString()) {
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(QStringLiteral(KV_KELVIDOR_BIN), args);
    if (!process.waitForStarted(10000)) return -1;
    // The running instance is this process: its events go on meanwhile.
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 20000) QTest::qWait(20);
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

 private slots:
  void initTestCase() {
    folders_ = std::make_unique<uitest::Folders>();
    media_ = std::make_unique<testutil::TempDir>();
    video_ = uitest::CopySample("xvid-mp3.avi", media_->File("movie with blanks.avi"));
  }

  void init() {
    folders_->ClearRegistry();
    uitest::ResetListState();
  }

  void secondStartHandsItsFileOver() {
    uitest::Messages messages;
    SingleInstance instance;
    QCOMPARE(instance.Start("unused"), SingleInstance::Role::First);
    ui::TMainForm form({});
    QVERIFY(!form.startupExit);
    form.ChSilent->setChecked(true);
    connect(&instance, &SingleInstance::HandOffReceived, &form, &ui::TMainForm::HandOffReceived);
    QSignalSpy received(&instance, &SingleInstance::HandOffReceived);

    QCOMPARE(RunKelvidor({QString::fromStdString(video_)}), 1);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received[0][0].toByteArray(), QByteArray("Kelvidor: \"") + QByteArray::fromStdString(video_) + "\"");
    QCOMPARE(app::TheFileList().Count(), 1);
    QCOMPARE(app::TheFileList().Item(0).path, video_);
    QCOMPARE(form.SelectedIndex(), 0);

    // Without arguments: the prefix alone; the running window only comes forward.
    QCOMPARE(RunKelvidor({}), 1);
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received[1][0].toByteArray(), QByteArray("Kelvidor: "));
    QCOMPARE(app::TheFileList().Count(), 1);

    // "/e" runs on its own without a window and never hands off.
    testutil::TempDir out;
    QCOMPARE(RunKelvidor({QString::fromStdString(video_), QStringLiteral("/e")}, QString::fromStdString(out.path().string())),
             255);
    QVERIFY(std::filesystem::exists(out.File("filelist.csv")));
    QTest::qWait(200);
    QCOMPARE(received.count(), 2);
  }

  void socketLeftByADeadInstance() {
    // A socket file nobody listens on is taken over.
    const std::string socket = folders_->Run() + "/kelvidor.sock";
    testutil::WriteFile(socket, std::string("stale"));
    SingleInstance instance;
    QCOMPARE(instance.Start("unused"), SingleInstance::Role::First);
    // A second instance in this process reaches the first.
    QSignalSpy received(&instance, &SingleInstance::HandOffReceived);
    {
      SingleInstance later;
      QCOMPARE(later.Start("Kelvidor: \"x\""), SingleInstance::Role::HandedOff);
    }
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received[0][0].toByteArray(), QByteArray("Kelvidor: \"x\""));
  }

  void oversizedHandOffIsRefused() {
    SingleInstance instance;
    QCOMPARE(instance.Start("unused"), SingleInstance::Role::First);
    QSignalSpy received(&instance, &SingleInstance::HandOffReceived);
    {
      SingleInstance later;
      later.Start(QByteArray("Kelvidor: \"") + QByteArray(ui::kMaxHandOff, 'a') + "\"");
    }
    QTest::qWait(300);
    QCOMPARE(received.count(), 0);
  }
};

QTEST_MAIN(InstanceTest)
#include "tst_instance.moc"
