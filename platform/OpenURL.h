// Opening a web or mail address with the desktop's own handler (the default browser or mail
// program), never through a shell. The desktop backend opens it (IWindowBackend::OpenURL); on
// the headless screen an address is only logged and remembered, so tests and CI never start a
// program.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Opens the address as it stands (callers decide which addresses may be opened). True when
// the desktop took it; the headless screen logs "open URL: ADDRESS", remembers it and answers
// true.
bool OpenURL(const std::string& url);

// Every address the headless screen was asked to open, in order (tests); cleared by
// ClearOpenedURLs.
std::vector<std::string> GetOpenedURLs();
void ClearOpenedURLs();

}  // namespace plat
