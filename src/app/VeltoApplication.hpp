#pragma once

#include <optional>

namespace velto {

// The tray application as a program: one per user session (a later start shows the running
// one and ends), the main executor on Qt's event loop, the hub and the application model on
// the desktop's services, the tray icon, and an orderly end on SIGTERM, SIGINT, SIGHUP, "Quit" or
// the loss of the display (the store writes still queued are made first).
struct VeltoApplication {
  // Runs the application; returns the exit status.
  static int main(int argc, char** argv);
  // "--help" and "--version": prints the answer and gives the exit status 0; an unknown option
  // or an argument: one line on stderr and status 2; none for a command line that starts the
  // application (Qt's own options included).
  static std::optional<int> answerCommandLine(int argc, char** argv);
};

}  // namespace velto
