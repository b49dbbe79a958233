// The display side of windows. The window calls (platform/Window.h), the tray and the menus
// decide everything themselves and keep their state in the platform, so both backends behave
// alike; a backend only shows that state and turns the desktop's events into queued messages.
// The headless screen is what runs when no backend is installed: its screen model comes from
// QVL_HEADLESS_SCREEN and QVL_HEADLESS_TASKBAR and its input from the input script. The desktop
// backend installs itself with SetWindowBackend and is told about every change.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Menu.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"

namespace plat {

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;

    // The screen: the monitor, the taskbar (false when there is none) and the side of a tray
    // icon.
    virtual Rect MonitorRect() = 0;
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

    // The work area of the monitor nearest the point, and where a tray icon is on the screen
    // (false when the tray does not tell).
    virtual Rect WorkAreaAt(Point point) = 0;
    virtual bool TrayIconRect(HWND hwnd, uint32_t id, Rect& rect) = 0;

    // ---- The message loops of the display thread (the one that installed the backend) ----
    virtual uint32_t DisplayThreadId() = 0;
    // A retrieval on the display thread first lets the backend handle the desktop's pending
    // events without waiting: it turns them into queued messages. waiting: a retrieval that
    // waits (GetMessage and the nested loops), not a look (PeekMessage).
    virtual void ProcessEvents(bool waiting) = 0;
    // With nothing to retrieve, the display thread waits here instead of in poll(): until the
    // desktop has an event, the queue is woken, fd (-1 for none) is readable or the time
    // (kInfinite: none) has passed, handling the desktop's events meanwhile.
    virtual void WaitForEvents(int fd, uint32_t milliseconds) = 0;
    // The display thread's queue got something (any thread calls this): its loop must look,
    // whichever loop runs, the desktop's own nested ones (a menu's, a dialog's) included.
    virtual void Wake() = 0;

    // ---- Pointer, keys and links ----
    virtual Point CursorPos() = 0;
    virtual void SetCursorPos(Point point) = 0;
    virtual void CursorChanged(uint32_t shape) = 0;
    // Whether the key is held, for the keys the desktop can tell (false: ask the key table).
    virtual bool KeyState(uint32_t vk, bool& down) = 0;
    // The system-wide key with the MOD_* modifiers now reaches this program (PressHotKey);
    // false when another program holds it.
    virtual bool GrabHotKey(uint32_t modifiers, uint32_t key) = 0;
    virtual void UngrabHotKey(uint32_t modifiers, uint32_t key) = 0;
    // Opens a web address with the desktop's browser; false when it could not.
    virtual bool OpenURL(const std::string& url) = 0;
};

// Installs the desktop backend (null goes back to the headless screen). It must outlive its use.
void SetWindowBackend(IWindowBackend* backend);
IWindowBackend* GetWindowBackend();

// Ends the open menu with that command, as a click on its item does; false when no menu is
// open or no enabled item of it has that command.
bool ChooseMenuCommand(uint32_t command);

}  // namespace plat
