// Message boxes on the desktop through QMessageBox: the buttons, icon and default button of the
// MB_* flags, the answer as an ID* value. The box's own loop keeps dispatching the queue.
#pragma once
#include <cstdint>
#include <string>

namespace plat::desktop {

int ShowDesktopMessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags);

}  // namespace plat::desktop
