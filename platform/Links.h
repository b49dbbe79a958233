// Opening web addresses with the desktop's own browser, never through a shell.
#pragma once
#include <string>

namespace plat {

// Opens the address with the desktop's browser (or mail program for "mailto:"); the headless
// screen only logs "open URL: <address>". False when the desktop could not open it.
bool OpenURL(const std::string& url);

}  // namespace plat
