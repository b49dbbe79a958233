// The crash handler of Quilvo Lite. Installed first thing at start-up; on a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it writes the crash page (crash/CrashPage.h) into
// the page folder, has the desktop open it (only when the desktop backend runs; a headless run
// starts nothing), logs "We Crashed and a crash page was displayed using page '...'" and ends
// the process with the signal's default action, so the exit status tells how it died. Nothing
// is sent anywhere: only the page's button does that, when the user presses it.
#pragma once
#include <string>

inline constexpr char kCrashPageName[] = "QVLite-Crash.html";

// Logs "Installing crash handler" and the system text, reads the kernel and distribution,
// prepares the page folder and installs the handler. False (with the warning "Failed to
// SetCrashHandler with good callback") when the handler could not be installed; the program
// then runs on without crash pages.
bool InstallCrashHandler();

// The texts of the report, copied when they are set so that a crash needs nothing else.
void SetCrashReportEmail(const std::string& email);  // default kCrashReportContact
void SetCrashReportApplicationName(const std::string& name);  // default "No name set"
void SetCrashReportVersion(const std::string& version, const std::string& build);

// The folder the page goes into, ending in "/": "$XDG_RUNTIME_DIR/quilvolite/", else
// "quilvolite/" in the user's cache folder ($XDG_CACHE_HOME or ~/.cache), made private (mode
// 0700). "" before InstallCrashHandler, or when no such folder could be made.
std::string CrashPageFolder();
