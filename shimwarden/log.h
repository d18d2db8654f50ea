#pragma once
// The run's log: "pvplugin.log" in the system directory, opened for
// appending, one message per line.

namespace shimwarden {

// Opens the log; without a system directory, or when the file cannot be
// opened, there is no log and messages are dropped.
void OpenLog();
void CloseLog();

// Writes the message (%s a text, %ld a number) and a line feed, then flushes
// every open stream.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace shimwarden
