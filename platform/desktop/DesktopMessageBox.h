// Message boxes on the desktop through QMessageBox: the buttons, icon and default button of the
// MB_* flags, the answer as an ID* value, and the extras (a countdown on a timer, a check box,
// centred text, buttons to the right, a place). The box's own loop keeps dispatching the queue.
#pragma once
#include <cstdint>
#include <string>

#include "platform/MessageBox.h"

namespace plat::desktop {

int ShowDesktopMessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags,
                          const MessageBoxExtras& extras);

}  // namespace plat::desktop
