// Starting Quilvo Lite when the user logs in: the desktop's autostart entry
// ("$XDG_CONFIG_HOME/autostart/quilvolite.desktop", by default under ~/.config), which every
// desktop that follows the XDG autostart rules runs at log-in.
#pragma once
#include <string>

namespace plat {

// The autostart entry's path; empty when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string AutostartEntryPath();

// True when the entry exists and is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false, as desktops write when the user turns it off in their own
// settings).
bool StartsAtLogin();

// Writes the entry, which starts the launcher beside this program (or `command` when given),
// or removes it. The entry is replaced in one rename. False, with the reason, when the folder
// or file could not be written or removed.
bool SetStartAtLogin(bool start, std::string& failure, const std::string& command = {});

}  // namespace plat
