#pragma once
// The windows of kelvidor.
#include <QIcon>

namespace ui {

// The program's icon in the sizes a desktop shows.
QIcon ProgramIcon();

// Runs the windowed program for the arguments after the program name.
int RunWindows(int argc, char** argv);

}  // namespace ui
