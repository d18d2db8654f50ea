#pragma once
// "Install missing decoder...": GStreamer's plugin installer for the decoders
// a row lacks, run by our installer process (platform/media/mediahost.h:
// DecoderInstallerPath) while a busy indicator shows.
#include <string>
#include <vector>

#include "app/missingdecoders.h"

class QWidget;

namespace ui {

// What the installer is given and what a user without one is told.
struct DecoderInstallPlan {
  std::vector<std::string> details;  // the installer detail strings, once each
  std::string noInstallerText;       // where to get the named packages
};
DecoderInstallPlan PlanDecoderInstall(const std::vector<app::MissingStream>& missing);

// Whether the distribution has a plugin installer (our installer process is
// asked; false when it cannot be run).
bool DecoderInstallerSupported();

// What came of an installation.
enum class InstallOutcome { Installed, Cancelled, Failed };

// Runs the installer for the detail strings and waits for it, the window
// kept responsive, with a busy indicator modal to parent
// ("InstallProgress").
InstallOutcome RunDecoderInstaller(QWidget* parent, const std::vector<std::string>& details);

// After an installation: the helper is started afresh (GStreamer reads its
// registry again) and the decoder answers kept so far are forgotten.
void ForgetInstalledState();

}  // namespace ui
