// The desktop backend: Qt 6 Widgets showing the platform's windows, tray icons and menus, and
// turning the desktop's input and system events into queued messages. It never calls a window
// procedure from inside a Qt handler: what the desktop reports becomes an input action that
// the message loop delivers (DeliverInput), as the headless screen's input script is.
//
// The loops. Our retrievals on the display thread process Qt's events and wait in Qt's
// dispatcher (ProcessEvents, WaitForEvents); Qt's own nested loops (a message box, a dialog)
// keep dispatching our queue through Pump, which a queued call wakes whenever the queue gets
// something and a timer wakes when our next timer is due.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTimer>

#include "platform/WindowBackend.h"

class QApplication;
class QSocketNotifier;
class QWidget;
struct xcb_connection_t;

namespace plat::desktop {

class CDesktopWindow;
class CDesktopTray;
class CDesktopMenu;
class CDesktopHotKeys;
class CDesktopSystemEvents;
class CDesktopNotifications;

class CDesktopBackend final : public IWindowBackend {
public:
    // The one backend of the process, made on first use; it is never destroyed, so that a
    // thread that still holds it after Stop finds a backend that no longer runs.
    static CDesktopBackend& Instance();

    // Opens the display and installs the backend; false (logged) when no display opens.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_bRunning.load(); }
    bool OnDisplayThread() const;

    // ---- For the parts of the backend ----
    // Queues what the desktop reported, for the message loop to deliver.
    void Post(std::function<void()> action);
    // Runs a Qt modal loop (a message box's exec), which keeps dispatching our queue.
    int RunModal(const std::function<int()>& exec);
    // Whether a compositing manager runs, so that translucent windows blend.
    bool HasCompositor();
    xcb_connection_t* X11Connection() const { return m_pX11; }
    QWidget* WidgetOf(HWND hwnd) const;
    void Log(const std::string& line) const;
    // The window a mouse event of the desktop last came to.
    void SetMouseWindow(HWND hwnd) { m_hwndMouse = hwnd; }
    // Whether the desktop's active window is one of the program's windows.
    bool IsOurWindowActive() const;

    // ---- IWindowBackend ----
    Rect MonitorRect() override;
    bool TaskbarRect(Rect& rect) override;
    int TrayIconSize() override;
    void WindowChanged(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowPainted(HWND hwnd, const Rect& rect) override;
    void TrayIconsChanged() override;
    void MenuOpened(HMENU menu, Point point, HWND owner) override;
    void MenuClosed(HMENU menu) override;
    Rect WorkAreaAt(Point point) override;
    bool TrayIconRect(HWND hwnd, uint32_t id, Rect& rect) override;
    uint32_t DisplayThreadId() override { return m_uDisplayThread.load(); }
    void ProcessEvents(bool waiting) override;
    void WaitForEvents(int fd, uint32_t milliseconds) override;
    void Wake() override;
    Point CursorPos() override;
    void SetCursorPos(Point point) override;
    void CursorChanged(uint32_t shape) override;
    bool KeyState(uint32_t vk, bool& down) override;
    bool GrabHotKey(uint32_t modifiers, uint32_t key) override;
    void UngrabHotKey(uint32_t modifiers, uint32_t key) override;
    bool OpenURL(const std::string& url) override;

private:
    CDesktopBackend() = default;

    // Marks one of our own retrievals as the innermost loop while it processes Qt's events.
    class COwnLoop {
    public:
        explicit COwnLoop(CDesktopBackend& backend);
        ~COwnLoop();

    private:
        CDesktopBackend& m_backend;
    };

    // Whether a Qt loop of its own (QDialog::exec and the like) is the innermost loop now.
    bool InForeignLoop() const;
    void Pump();
    void DeliverInput();
    void CloseModalWindows();
    // The native window of the record leaves the screen (the record may stay).
    void RemoveWindow(HWND hwnd);
    // Runs the call on the display thread: now when this is it, else queued to it.
    void OnDisplay(std::function<void()> call);

    // The screen the taskbar and the tray are on, its rectangle and work area, and the
    // taskbar inferred from them; recomputed on the display thread, kept for other threads.
    struct ScreenState {
        Rect monitor, workArea, taskbar;
    };
    ScreenState CurrentScreen();

    std::atomic<bool> m_bRunning{false};
    std::atomic<uint32_t> m_uDisplayThread{0};
    std::unique_ptr<QApplication> m_pApplication;
    xcb_connection_t* m_pX11 = nullptr;  // Qt's connection on X11, null elsewhere

    std::mutex m_wakeLock;  // Wake against Stop
    std::atomic<bool> m_bWakePending{false};
    std::vector<int> m_ownLoopLevels;  // Qt loop levels of our retrievals in progress
    std::deque<std::function<void()>> m_pending;
    std::unique_ptr<QTimer> m_pWaitTimer;  // ends a wait at our next timer
    std::unique_ptr<QTimer> m_pNestedTimer;  // pumps a foreign loop at our next timer
    std::map<int, std::unique_ptr<QSocketNotifier>> m_notifiers;

    std::map<HWND, std::unique_ptr<CDesktopWindow>> m_windows;
    std::unique_ptr<CDesktopTray> m_pTray;
    std::unique_ptr<CDesktopMenu> m_pMenu;
    std::unique_ptr<CDesktopHotKeys> m_pHotKeys;
    std::unique_ptr<CDesktopSystemEvents> m_pSystemEvents;
    std::unique_ptr<CDesktopNotifications> m_pNotifications;  // on Wayland without X only

    HWND m_hwndMouse = 0;
    std::mutex m_screenLock;
    ScreenState m_screen;  // the last one computed
    Point m_lastCursor;
};

}  // namespace plat::desktop
