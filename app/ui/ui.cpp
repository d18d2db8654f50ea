#include "app/ui/ui.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/ui/dialogs.h"
#include "app/ui/mainform.h"
#include "app/ui/messagebox.h"
#include "app/ui/singleinstance.h"
#include "platform/system/msgbox.h"
#include "platform/system/paths.h"

namespace ui {

namespace {

// Without a display Qt cannot open a window (and would abort).
bool HaveDisplay() {
  return !platform::EnvOrEmpty("QT_QPA_PLATFORM").empty() || !platform::EnvOrEmpty("DISPLAY").empty() ||
         !platform::EnvOrEmpty("WAYLAND_DISPLAY").empty();
}

}  // namespace

QIcon ProgramIcon() {
  // The icon theme's (installed with the program), else the data folder's.
  QIcon own;
  const QString folder = QString::fromStdString(platform::ProgramFolder()) + QStringLiteral("/icons/");
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    own.addFile(folder + QStringLiteral("kelvidor-%1.png").arg(size), QSize(size, size));
  return QIcon::fromTheme(QStringLiteral("kelvidor"), own);
}

int RunWindows(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!HaveDisplay()) {
    std::fprintf(stderr, "Kelvidor: no display to open the window on; run \"kelvidor PATH /e\" to export an analysis.\n");
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvidor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvidor"));
  QApplication::setWindowIcon(ProgramIcon());

  // A later start brings the running instance to the front and hands it
  // its command line.
  SingleInstance instance;
  if (instance.Start(QByteArray(kHandOffPrefix) + RawCommandLine(args)) == SingleInstance::Role::HandedOff) return 1;

  InstallMessageBoxHandler();
  try {
    TMainForm form(args);
    if (form.startupExit) return *form.startupExit;
    QObject::connect(&instance, &SingleInstance::HandOffReceived, &form, &TMainForm::HandOffReceived);
    CreateDialogs(&form);
    form.show();
    QTimer::singleShot(0, &form, &TMainForm::RunCommandLine);
    application.exec();
    DestroyDialogs();
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), "Kelvidor", platform::MB_ICONERROR);
  }
  return 0;
}

}  // namespace ui
