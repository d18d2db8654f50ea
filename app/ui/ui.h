#pragma once
// The windows of kelvidor.
namespace ui {

// Runs the windowed program for the arguments after the program name.
int RunWindows(int argc, char** argv);

}  // namespace ui
