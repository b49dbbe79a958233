// Opening a web or mail address with the desktop's own handler (the default browser or mail
// program). The desktop backend installs the opener; without one, as on the headless screen,
// an address is only logged and remembered, so tests and CI never start a program.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Hands an address to the desktop; false when the desktop refused it.
using URLOpener = std::function<bool(const std::string& url)>;
// Installs the desktop's opener; an empty one goes back to the headless log.
void SetURLOpener(URLOpener opener);

// Opens the address as it stands (callers decide which addresses may be opened). True when
// the desktop took it; on the headless screen the address is logged ("open URL ADDRESS"),
// remembered, and true is answered.
bool OpenURL(const std::string& url);

// Every address the headless screen was asked to open, in order (tests); cleared by
// ClearOpenedURLs.
std::vector<std::string> GetOpenedURLs();
void ClearOpenedURLs();

}  // namespace plat
