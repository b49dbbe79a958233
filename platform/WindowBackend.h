// The display side of windows. The window calls (platform/Window.h), the tray and the menus
// decide everything themselves and keep their state in the platform, so both backends behave
// alike; a backend only shows that state and turns the desktop's events into queued messages.
// The headless screen is what runs when no backend is installed: its screen model comes from
// QVL_HEADLESS_SCREEN and QVL_HEADLESS_TASKBAR and its input from the input script. The desktop
// backend installs itself with SetWindowBackend and is told about every change.
#pragma once
#include <cstdint>

#include "platform/Menu.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"

namespace plat {

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;

    // The screen: the monitor, its work area, the taskbar (false when there is none) and the
    // side of a tray icon.
    virtual Rect MonitorRect() = 0;
    virtual Rect WorkArea() = 0;
    virtual bool TaskbarRect(Rect& rect) = 0;
    virtual int TrayIconSize() = 0;

    // A window was made, or its place, size, visibility, styles, alpha or caption changed.
    virtual void WindowChanged(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    // That rectangle (client pixels) of the window's backing buffer was painted.
    virtual void WindowPainted(HWND hwnd, const Rect& rect) = 0;
    // The tray icons changed (platform/Tray.h: GetTrayIcons).
    virtual void TrayIconsChanged() = 0;
    // A popup menu opened at that screen point for the owner; the open menu closed. The
    // backend ends the menu with plat::EndMenu or by answering the chosen command through
    // ChooseMenuCommand; the nested loop is TrackPopupMenu's own.
    virtual void MenuOpened(HMENU menu, Point point, HWND owner) = 0;
    virtual void MenuClosed(HMENU menu) = 0;
};

// Installs the desktop backend (null goes back to the headless screen). It must outlive its use.
void SetWindowBackend(IWindowBackend* backend);
IWindowBackend* GetWindowBackend();

// Ends the open menu with that command, as a click on its item does; false when no menu is
// open or no enabled item of it has that command.
bool ChooseMenuCommand(uint32_t command);

}  // namespace plat
