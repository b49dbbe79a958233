// The desktop backend's start and end. On a desktop (a display is available and QVL_PLATFORM
// does not say "headless") the program's windows, tray icons, menus and message boxes are
// shown through Qt 6 Widgets; everything else of the desktop is reached through the platform's
// own calls, which the backend serves. docs/platform.md describes what differs from the
// headless screen.
#pragma once

namespace plat {

// Starts the desktop on the calling thread, which then owns the windows and runs the message
// loops that show them. Call it before any other thread of the program starts. False, with the
// reason in the log, leaves the headless screen, and CurrentBackend() then answers headless.
bool StartDesktop();
// Ends the desktop after the last window is gone and the threads that post to it have ended;
// the headless screen serves the platform's calls again.
void StopDesktop();
bool IsDesktopRunning();

}  // namespace plat
