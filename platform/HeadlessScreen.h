// The headless screen's interface to the outside: the input script (QVL_HEADLESS_INPUT), whose
// events the message loops deliver one at a time, and the dumps (QVL_HEADLESS_DUMP) of the
// windows, tray icons, open menu and message boxes. docs/platform.md describes both formats.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"

namespace plat {

// Starts the input script from these lines (tests), replacing any other; it runs from the
// next wait of a message loop of the calling thread, which must own the windows.
void StartInputScript(const std::vector<std::string>& lines);
// Whether an input script has events left to deliver (or is waiting in "wait").
bool IsInputScriptRunning();
// Forgets the script, its pending events and its state (tests).
void StopInputScript();

// Where "dump NAME" writes; "" (the default, unless QVL_HEADLESS_DUMP is set) refuses dumps.
void SetDumpFolder(const std::string& folder);
// Writes the dump NAME now, as the event does; false when there is no dump folder, the name
// is not a plain file name, or a file cannot be written.
bool WriteDump(const std::string& name);
// The ui writes window-HANDLE.png and window-HANDLE.sections.txt of each visible window here
// (folder ends in "/"); it runs on the thread that owns the windows.
using WindowDumpHook = std::function<void(HWND hwnd, const std::string& folder)>;
void SetWindowDumpHook(WindowDumpHook hook);
// A text field of a dump line: tab, line break and backslash as "\t", "\n" and "\\".
std::string EscapeDumpField(const std::string& text);

// The options sheet takes the "sheet ..." events (words after "sheet") while it is open, and
// answers false when it has none open; without a handler the event is logged and skipped.
using SheetInputHandler = std::function<bool(const std::vector<std::string>& words)>;
void SetSheetInputHandler(SheetInputHandler handler);

// Lines the headless screen logs (unknown events, events that found nothing to act on); the
// foundation's log installs itself here. They go to standard error as well.
void SetHeadlessLogHook(std::function<void(const std::string& line)> hook);

}  // namespace plat
