// Where the taskbar is on a desktop that does not say: from a monitor, the work area its panels
// leave, and the rectangle of our tray icon when the tray tells it.
#pragma once
#include "platform/Surface.h"

namespace plat::desktop {

struct TaskbarPlace {
    Rect taskbar;  // across the monitor along one edge; empty (zero thickness) when unknown
    Rect workArea;  // the monitor less the taskbar
};

// When panels reserve space (the work area is smaller than the monitor), the taskbar is the
// strip of the monitor outside the work area nearest the tray icon (the thickest strip when
// the icon is unknown). When none does, the icon's own rectangle decides: the taskbar is the
// strip from the icon to the nearest monitor edge, across the monitor, and the work area the
// monitor less it, so that a window placed next to the taskbar stands beside the icon and
// never over it. With neither, the taskbar is a strip of no thickness along the bottom.
TaskbarPlace InferTaskbar(const Rect& monitor, const Rect& workArea, const Rect& trayIcon);

}  // namespace plat::desktop
