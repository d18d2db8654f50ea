#include "app/ui/decoderinstall.h"

#include <QEventLoop>
#include <QProcess>
#include <QProgressDialog>
#include <QStringList>
#include <algorithm>

#include "analysis/format.h"
#include "analysis/report.h"
#include "platform/media/decoders.h"
#include "platform/media/mediahost.h"
#include "platform/media/missingdecoder.h"
#include "texts/texts.h"

namespace ui {

using namespace texts;

namespace {

// GStreamer's GstInstallPluginsReturn values that the installer exits with.
constexpr int kInstallSuccess = 0;
constexpr int kInstallPartialSuccess = 3;
constexpr int kInstallUserAbort = 4;

QString Q(const std::string& s) { return QString::fromStdString(s); }

void AddOnce(std::vector<std::string>& list, const std::string& s) {
  if (!s.empty() && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

std::string Join(const std::vector<std::string>& list, const char* separator) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : separator) + s;
  return out;
}

}  // namespace

DecoderInstallPlan PlanDecoderInstall(const std::vector<app::MissingStream>& missing) {
  DecoderInstallPlan plan;
  std::vector<std::string> descriptions, packages;
  for (const app::MissingStream& m : missing) {
    AddOnce(plan.details, m.decoder.installerDetail);
    AddOnce(descriptions, m.decoder.description);
    AddOnce(packages, m.decoder.package);
  }
  const std::string what = Join(descriptions, ", ");
  plan.noInstallerText =
      packages.empty()
          ? analysis::FormatText(LangStrings[kTextNoInstaller], {what})
          : analysis::FormatText(LangStrings[kTextNoInstallerPackage], {Join(packages, " "), what, Join(packages, " ")});
  return plan;
}

bool DecoderInstallerSupported() {
  return QProcess::execute(Q(platform::media::DecoderInstallerPath()), {QStringLiteral("--supported")}) == 0;
}

InstallOutcome RunDecoderInstaller(QWidget* parent, const std::vector<std::string>& details) {
  QStringList args;
  for (const std::string& d : details) args << Q(d);
  QProgressDialog progress(parent);
  progress.setObjectName(QStringLiteral("InstallProgress"));
  progress.setWindowTitle(QString::fromLatin1(analysis::kProgramName));
  progress.setLabelText(Q(LangStrings[kTextInstallingDecoder]));
  progress.setRange(0, 0);  // no steps known: a busy indicator
  progress.setCancelButton(nullptr);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);

  QProcess process;
  process.setProgram(Q(platform::media::DecoderInstallerPath()));
  process.setArguments(args);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) loop.quit();
  });
  process.start();
  progress.show();
  if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart) loop.exec();
  progress.close();

  if (process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit)
    return InstallOutcome::Failed;
  const int code = process.exitCode();
  if (code == kInstallSuccess || code == kInstallPartialSuccess) return InstallOutcome::Installed;
  return code == kInstallUserAbort ? InstallOutcome::Cancelled : InstallOutcome::Failed;
}

void ForgetInstalledState() {
  platform::media::StopHelper();
  platform::ForgetDecoderAnswers();
  platform::media::ForgetMissingDecoders();
}

}  // namespace ui
