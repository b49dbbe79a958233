// The desktop backend: the display, the loops and the screen; windows, tray, menus, hot keys
// and system events in their own parts.
#include "platform/desktop/DesktopBackend.h"

#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopHotKeys.h"
#include "platform/desktop/DesktopMenu.h"
#include "platform/desktop/DesktopMessageBox.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/DesktopPropertySheet.h"
#include "platform/desktop/DesktopSystemEvents.h"
#include "platform/desktop/DesktopText.h"
#include "platform/desktop/DesktopTimeService.h"
#include "platform/desktop/DesktopTray.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/desktop/TaskbarGeometry.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <dirent.h>

namespace plat::desktop {

namespace {

// The arguments QApplication keeps for the life of the application.
struct Arguments {
    // Owns the argument strings; pointers aims into their buffers, so texts must not change while
    // the application lives.
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    // QApplication takes this count by reference and may lower it as it consumes options such as
    // -platform, so it must outlive the application.
    int count = 0;

    // Moves the strings in first, then rebuilds the pointers into their new buffers. Five values
    // give count 5 and six pointers, the last one null as argv's convention wants.
    void Set(std::vector<std::string> values)
    {
        texts = std::move(values);
        pointers.clear();
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        count = int(texts.size());
    }
};
// Global so that the count and pointers outlive m_pApplication, which keeps references to both.
Arguments g_arguments;

Rect ToRect(const QRect& r)
{
    // The right and bottom edges are exclusive, so they come from left plus width rather than
    // QRect::right(). QRect(10, 20, 100, 50) gives {10, 20, 110, 70}.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Whether an X server answers at that display name.
bool X11DisplayOpens(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect can hand back a connection in an error state, so the error check is what
    // decides. The connection is only a probe and is closed at once.
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return ok;
}

// Whether Qt has its Wayland platform plugin.
bool HasWaylandPlugin()
{
    // A plugin counts when a file in Qt's platforms folder has a name starting with "libqwayland";
    // rfind at position 0 is a prefix test.
    const std::string folder = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        found = found || std::string(entry->d_name).rfind("libqwayland", 0) == 0;
    closedir(dir);
    return found;
}

Qt::CursorShape QtCursor(uint32_t shape)
{
    // Any shape not listed, the arrow included, maps to Qt's arrow cursor.
    switch (shape) {
    case IDC_IBEAM:
        return Qt::IBeamCursor;
    case IDC_WAIT:
        return Qt::WaitCursor;
    case IDC_CROSS:
        return Qt::CrossCursor;
    case IDC_SIZENWSE:
        return Qt::SizeFDiagCursor;
    case IDC_SIZENESW:
        return Qt::SizeBDiagCursor;
    case IDC_SIZEWE:
        return Qt::SizeHorCursor;
    case IDC_SIZENS:
        return Qt::SizeVerCursor;
    case IDC_SIZEALL:
        return Qt::SizeAllCursor;
    case IDC_NO:
        return Qt::ForbiddenCursor;
    case IDC_HAND:
        return Qt::PointingHandCursor;
    default:
        return Qt::ArrowCursor;
    }
}

int LoopLevel()
{
    // Qt's nesting depth of running event loops on this thread, compared against the depths our
    // own loops recorded.
    return int(QThread::currentThread()->loopLevel());
}

// Qt's warnings go to the program's log (and standard error) like the platform's own lines.
void LogQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only warnings and worse are logged; debug and info messages are dropped.
    if (type != QtDebugMsg && type != QtInfoMsg)
        detail::HeadlessLog("desktop: Qt: " + message.toStdString());
}

}  // namespace

// ---- Start and end --------------------------------------------------------------------------

CDesktopBackend& CDesktopBackend::Instance()
{
    static CDesktopBackend* backend = new CDesktopBackend;  // never destroyed: see the header
    return *backend;
}

bool CDesktopBackend::Start()
{
    // A second Start while running does nothing and reports success.
    if (m_bRunning.load())
        return true;
    // Start never overrides a choice that is already headless.
    if (CurrentBackend() != Backend::Desktop)
        return false;
    // On a Wayland session with an X server beside it (XWayland) windows are placed, blended
    // and keys grabbed on X11, which a Wayland client cannot do.
    const std::string display = GetEnv("DISPLAY"), wayland = GetEnv("WAYLAND_DISPLAY");
    std::string platform;
    // DISPLAY wins over WAYLAND_DISPLAY. A DISPLAY that does not open leads to headless, without
    // falling back to Wayland.
    if (!display.empty()) {
        if (!X11DisplayOpens(display)) {
            Log("desktop: the X display \"" + display + "\" does not open; the headless screen runs");
            SetCurrentBackend(Backend::Headless);
            return false;
        }
        platform = "xcb";
    } else if (!wayland.empty() && HasWaylandPlugin()) {
        platform = "wayland";
    } else {
        Log(wayland.empty()
                ? "desktop: no display; the headless screen runs"
                : "desktop: a Wayland session without an X server needs Qt's Wayland plugin; the headless screen runs");
        SetCurrentBackend(Backend::Headless);
        return false;
    }

    // Our windows are drawn in screen pixels: no scaling by Qt. Qt sets the locale from the
    // environment; the program keeps the "C" one for parsing and formatting.
    SetEnv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Copied into a std::string because setlocale's returned text may be overwritten by the next
    // call. It is restored right after QApplication has set the locale from the environment.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Installed before the application exists, so warnings raised during its construction reach
    // the log too.
    qInstallMessageHandler(LogQtMessage);
    g_arguments.Set({"QuilvoLite", "-platform", platform, "-name", "QuilvoLite"});
    // QApplication may remove the options it recognizes from count and pointers.
    m_pApplication = std::make_unique<QApplication>(g_arguments.count, g_arguments.pointers.data());
    std::setlocale(LC_ALL, locale.c_str());
    QCoreApplication::setApplicationName("QuilvoLite");
    // Without this, hiding or closing the last Qt window would end the application's loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Null on Wayland, which leaves m_pX11 null; HasCompositor, the hot keys and the notifications
    // all branch on that.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        m_pX11 = x11->connection();

    // The thread that built the application becomes the display thread that OnDisplayThread tests
    // against.
    m_uDisplayThread.store(GetCurrentThreadId());
    // No slot is connected. Its firing is only an event that ends the blocking processEvents in
    // WaitForEvents.
    m_pWaitTimer = std::make_unique<QTimer>();
    m_pWaitTimer->setSingleShot(true);
    m_pWaitTimer->setTimerType(Qt::PreciseTimer);
    m_pNestedTimer = std::make_unique<QTimer>();
    m_pNestedTimer->setSingleShot(true);
    m_pNestedTimer->setTimerType(Qt::PreciseTimer);
    // Brings Pump back when our next timer falls due while a loop of Qt's own is running.
    QObject::connect(m_pNestedTimer.get(), &QTimer::timeout, [this] { Pump(); });

    // Made before CurrentScreen below, because the screen is chosen by where a tray icon sits.
    m_pTray = std::make_unique<CDesktopTray>(*this);
    m_pMenu = std::make_unique<CDesktopMenu>();
    m_pHotKeys = std::make_unique<CDesktopHotKeys>(*this, m_pX11);
    qApp->installNativeEventFilter(m_pHotKeys.get());
    m_pSystemEvents = std::make_unique<CDesktopSystemEvents>(*this);
    if (!m_pX11)
        m_pNotifications = std::make_unique<CDesktopNotifications>(*this);  // windows cannot be placed
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        // Set under m_wakeLock, where Wake and OnDisplay test it before posting. A thread
        // therefore never queues a call to an application that Stop is about to destroy.
        m_bRunning.store(true);
    }
    // Fills the cached screen so that other threads' CurrentScreen calls have a value from the
    // start.
    CurrentScreen();
    SetCurrentBackend(Backend::Desktop);
    SetDesktopMessageBoxImpl(ShowDesktopMessageBox);
    SetDesktopPropertySheetFactory(CreateDesktopPropertySheet);
    SetDesktopTimeServiceImpl(&DesktopTimeService());
    SetWindowBackend(this);
    Log("desktop: Qt " + std::string(qVersion()) + " on " + platform +
        (display.empty() ? "" : " (display " + display + ")"));
    return true;
}

void CDesktopBackend::Stop()
{
    if (!m_bRunning.load())
        return;
    // The platform's hooks are detached first, so no call reaches parts that are torn down below.
    SetWindowBackend(nullptr);
    SetDesktopMessageBoxImpl(nullptr);
    SetDesktopPropertySheetFactory(nullptr);
    SetDesktopTimeServiceImpl(nullptr);
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_bRunning.store(false);
    }
    // Input actions still pending are dropped, not run.
    m_pending.clear();
    m_windows.clear();
    m_pMenu.reset();
    m_pTray.reset();
    m_pSystemEvents.reset();
    m_pNotifications.reset();
    // The filter is removed before the hot-key object it points to is destroyed.
    if (m_pHotKeys)
        qApp->removeNativeEventFilter(m_pHotKeys.get());
    m_pHotKeys.reset();
    m_notifiers.clear();
    m_pWaitTimer.reset();
    m_pNestedTimer.reset();
    // Windows handed to deleteLater by RemoveWindow and WindowChanged are destroyed here, while
    // the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_pApplication.reset();
    qInstallMessageHandler(nullptr);
    m_pX11 = nullptr;
    m_uDisplayThread.store(0);
}

bool CDesktopBackend::OnDisplayThread() const
{
    // False once stopped, so every call then takes its off-thread path, which does nothing after
    // Stop.
    return m_bRunning.load() && GetCurrentThreadId() == m_uDisplayThread.load();
}

void CDesktopBackend::Log(const std::string& line) const
{
    detail::HeadlessLog(line);
}

void CDesktopBackend::OnDisplay(std::function<void()> call)
{
    if (OnDisplayThread()) {
        call();
        return;
    }
    // The lock is held across the post, so Stop cannot destroy the application between the running
    // check and invokeMethod. After Stop the call is dropped silently.
    std::lock_guard<std::mutex> guard(m_wakeLock);
    if (m_bRunning.load())
        QMetaObject::invokeMethod(m_pApplication.get(), std::move(call), Qt::QueuedConnection);
}

// ---- The loops ------------------------------------------------------------------------------

CDesktopBackend::COwnLoop::COwnLoop(CDesktopBackend& backend) : m_backend(backend)
{
    // Pushes the Qt loop level at which our own event processing runs. It is a stack because
    // dispatching can start our loops again inside one another.
    m_backend.m_ownLoopLevels.push_back(LoopLevel());
}

CDesktopBackend::COwnLoop::~COwnLoop()
{
    // Pops the entry when the scope ends, so each push is paired with one pop.
    m_backend.m_ownLoopLevels.pop_back();
}

bool CDesktopBackend::InForeignLoop() const
{
    const int level = LoopLevel();
    // True when Qt runs a loop deeper than our innermost own processing. For example, our loop
    // records level 0 and a message box's exec raises the level to 1; since 0 < 1, the box's loop
    // is foreign. At level 0 no loop is ever foreign.
    return level > 0 && (m_ownLoopLevels.empty() || m_ownLoopLevels.back() < level);
}

void CDesktopBackend::ProcessEvents(bool waiting)
{
    {
        COwnLoop own(*this);
        // Objects Qt was asked to delete later go here: no QApplication::exec() runs to do it.
        if (waiting)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Runs outside the COwnLoop scope, so actions that start a dialog count that dialog's loop as
    // foreign.
    DeliverInput();
}

void CDesktopBackend::WaitForEvents(int fd, uint32_t milliseconds)
{
    if (fd >= 0) {
        // One notifier per descriptor, kept across waits. It is disabled when it fires and enabled
        // again on each wait.
        std::unique_ptr<QSocketNotifier>& notifier = m_notifiers[fd];
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            // The retrieval reads the descriptor; until then it would wake every loop again.
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, n = notifier.get()] {
                n->setEnabled(false);
                Wake();
            });
        }
        notifier->setEnabled(true);
    }
    // QTimer takes an int, so the wait is clamped: 3000000000 ms becomes INT_MAX. kInfinite starts
    // no timer.
    if (milliseconds != kInfinite)
        m_pWaitTimer->start(int(std::min<uint32_t>(milliseconds, INT_MAX)));
    {
        COwnLoop own(*this);
        // Blocks until any event arrives: the notifier, the wait timer, or a call queued by Wake
        // or OnDisplay.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // Stopped so that a leftover timeout cannot end a later wait early.
    m_pWaitTimer->stop();
    DeliverInput();
}

void CDesktopBackend::Wake()
{
    // On the display thread our own loops look at the queue anyway; only a loop of Qt's own
    // needs the call.
    if (GetCurrentThreadId() == m_uDisplayThread.load() && LoopLevel() == 0)
        return;
    std::lock_guard<std::mutex> guard(m_wakeLock);
    // The exchange keeps at most one queued Pump at a time; Pump clears the flag when it runs.
    if (!m_bRunning.load() || m_bWakePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        m_pApplication.get(), [this] { Pump(); }, Qt::QueuedConnection);
}

// Inside a loop of Qt's own (a message box, a dialog): the queue is dispatched here, as the
// system's modal loops do, and a timer brings us back when our next timer is due.
void CDesktopBackend::Pump()
{
    // Cleared first, so that a Wake arriving during this Pump queues another one.
    m_bWakePending.store(false);
    // Outside a foreign loop, our own loop does the dispatching itself.
    if (!m_bRunning.load() || !InForeignLoop())
        return;
    DeliverInput();
    MSG msg;
    // Tested on each round, because a dispatched message may end the dialog whose loop this is.
    while (InForeignLoop() && PeekMessage(msg, 0, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));  // for the loop outside, once this one has ended
            // Closing the modal windows lets the foreign loop return, so the reposted WM_QUIT
            // reaches the outer loop.
            CloseModalWindows();
            break;
        }
        DispatchMessage(msg);
    }
    // A dispatched message may have stopped the desktop, and the timer no longer exists then.
    if (!m_bRunning.load())
        return;
    // A due time of 0 fires the timer at once; Pump runs again then and rearms it for the next
    // timer.
    const uint32_t next = detail::MillisecondsToNextTimer();
    if (next != kInfinite && InForeignLoop())
        m_pNestedTimer->start(int(std::min<uint32_t>(next, INT_MAX)));
}

void CDesktopBackend::CloseModalWindows()
{
    // Closes only the active popup and the active modal dialog, one level of each per call.
    // done(0) makes that dialog's exec return 0.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->done(0);
}

void CDesktopBackend::Post(std::function<void()> action)
{
    // Actions run in order from DeliverInput. Inside a foreign loop no ProcessEvents call runs, so
    // Wake queues a Pump, which delivers them.
    m_pending.push_back(std::move(action));
    if (InForeignLoop())
        Wake();
}

void CDesktopBackend::DeliverInput()
{
    while (!m_pending.empty()) {
        // Each action is popped before it is called, so an action that posts more or re-enters
        // DeliverInput leaves the deque consistent. Actions added meanwhile run in the same pass.
        std::function<void()> action = std::move(m_pending.front());
        m_pending.pop_front();
        action();
    }
}

int CDesktopBackend::RunModal(const std::function<int()>& exec)
{
    {
        // The loop starts with a look at our queue, which then keeps its timers going.
        std::lock_guard<std::mutex> guard(m_wakeLock);
        // The flag is set by hand, so a Wake before exec starts does not queue a second Pump. The
        // queued Pump runs once exec's loop is up and therefore sees it as foreign.
        m_bWakePending.store(true);
        QMetaObject::invokeMethod(
            m_pApplication.get(), [this] { Pump(); }, Qt::QueuedConnection);
    }
    return exec();
}

// ---- Windows --------------------------------------------------------------------------------

QWidget* CDesktopBackend::WidgetOf(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    // Null for an unknown handle, 0 included.
    return it == m_windows.end() ? nullptr : it->second.get();
}

bool CDesktopBackend::IsOurWindowActive() const
{
    // Qt's own dialogs and menus count as not ours.
    return dynamic_cast<CDesktopWindow*>(QApplication::activeWindow()) != nullptr;
}

bool CDesktopBackend::HasCompositor()
{
    // Without an X11 connection the display is a Wayland one.
    if (!m_pX11)
        return true;  // Wayland composes every window
    // A compositing manager owns the selection _NET_WM_CM_S<screen> (the display's screen 0).
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(m_pX11, xcb_intern_atom(m_pX11, 0, uint16_t(sizeof name - 1), name), nullptr);
    bool owned = false;
    if (atom) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(m_pX11, xcb_get_selection_owner(m_pX11, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
    }
    return owned;
}

void CDesktopBackend::WindowChanged(HWND hwnd)
{
    if (!OnDisplayThread()) {
        OnDisplay([this, hwnd] { WindowChanged(hwnd); });
        return;
    }
    CWindowState state;
    // Snapshot of the record: windows of other threads, and records without a class, get no
    // widget.
    if (!ReadWindowState(hwnd, state) || !state.hasClass || state.threadId != m_uDisplayThread.load())
        return;  // windows of other threads, and bare records, have nothing to show
    // With notifications in use, a tray popup is shown by them instead of by a window of its own.
    if (m_pNotifications && state.trayPopup) {
        RemoveWindow(hwnd);  // one made before the window was marked
        m_pNotifications->PopupChanged(hwnd, state.visible && !state.minimized, state.caption);
        return;
    }
    const bool compositor = HasCompositor();
    const bool translucent = state.Layered() && compositor;
    // operator[] makes an empty slot for a new handle, which is filled below.
    std::unique_ptr<CDesktopWindow>& window = m_windows[hwnd];
    if (window && window->IsTranslucent() != translucent) {
        // A native window keeps the visual it was made with: make another.
        window->hide();
        // release hands the object to Qt, which deletes it after the events it still holds; the
        // slot is then empty and gets a new window.
        window.release()->deleteLater();
    }
    if (!window)
        window = std::make_unique<CDesktopWindow>(*this, hwnd, translucent);
    window->Apply(state, compositor);
}

void CDesktopBackend::WindowDestroyed(HWND hwnd)
{
    // Always deferred or run on the display thread. It clears the mouse window so CursorChanged no
    // longer targets a widget that is gone.
    OnDisplay([this, hwnd] {
        if (m_hwndMouse == hwnd)
            m_hwndMouse = 0;
        if (m_pNotifications)
            m_pNotifications->PopupGone(hwnd);
        RemoveWindow(hwnd);
    });
}

void CDesktopBackend::RemoveWindow(HWND hwnd)
{
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return;
    // Gone from the screen now; the object once Qt has delivered what it still holds for it.
    it->second->hide();
    // release comes before erase, so the map's unique_ptr does not delete what deleteLater will
    // delete.
    it->second.release()->deleteLater();
    m_windows.erase(it);
}

void CDesktopBackend::WindowPainted(HWND hwnd, const Rect& rect)
{
    OnDisplay([this, hwnd, rect] {
        // The rectangle is copied into the call; a window removed meanwhile is skipped.
        if (auto it = m_windows.find(hwnd); it != m_windows.end())
            it->second->Painted(rect);
    });
}

// ---- Tray and menus -------------------------------------------------------------------------

void CDesktopBackend::TrayIconsChanged()
{
    OnDisplay([this] {
        if (m_pTray)
            m_pTray->Sync();
    });
}

bool CDesktopBackend::TrayIconRect(HWND hwnd, uint32_t id, Rect& rect)
{
    // Answered only on the display thread; anywhere else it is false.
    return OnDisplayThread() && m_pTray && m_pTray->IconRect(hwnd, id, rect);
}

int CDesktopBackend::TrayIconSize()
{
    // Off the display thread, or with no tray, a fixed side of 22 is returned.
    return OnDisplayThread() && m_pTray ? m_pTray->IconSide() : 22;
}

void CDesktopBackend::MenuOpened(HMENU menu, Point point, HWND owner)
{
    // A menu must open synchronously on the display thread; from any other thread it is ended at
    // once.
    if (OnDisplayThread() && m_pMenu)
        m_pMenu->Open(menu, point, owner);
    else
        EndMenu();  // menus are shown on the display thread only
}

void CDesktopBackend::MenuClosed(HMENU menu)
{
    OnDisplay([this, menu] {
        if (m_pMenu)
            m_pMenu->Close(menu);
    });
}

// ---- The screen -----------------------------------------------------------------------------

CDesktopBackend::ScreenState CDesktopBackend::CurrentScreen()
{
    // Other threads read the copy that the display thread wrote last.
    if (!OnDisplayThread()) {
        std::lock_guard<std::mutex> guard(m_screenLock);
        return m_screen;
    }
    Rect icon;
    const bool iconKnown = m_pTray && m_pTray->AnyIconRect(icon);
    QScreen* screen =
        iconKnown ? QGuiApplication::screenAt(QPoint((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2))
                  : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, every rectangle stays empty.
    ScreenState state;
    if (screen) {
        state.monitor = ToRect(screen->geometry());
        const TaskbarPlace place =
            InferTaskbar(state.monitor, ToRect(screen->availableGeometry()), iconKnown ? icon : Rect{});
        state.taskbar = place.taskbar;
        state.workArea = place.workArea;
    }
    std::lock_guard<std::mutex> guard(m_screenLock);
    m_screen = state;
    return state;
}

Rect CDesktopBackend::MonitorRect()
{
    return CurrentScreen().monitor;
}

bool CDesktopBackend::TaskbarRect(Rect& rect)
{
    const ScreenState state = CurrentScreen();
    rect = state.taskbar;
    // True whenever the monitor is known, even when the inferred taskbar is empty.
    return !(state.monitor == Rect{});
}

Rect CDesktopBackend::WorkAreaAt(Point point)
{
    const ScreenState state = CurrentScreen();
    // Only the display thread asks Qt; other threads always get the cached work area of the
    // taskbar's monitor.
    if (OnDisplayThread()) {
        // Another monitor than the taskbar's has its own work area.
        const QPoint at(point.x, point.y);
        QScreen* screen = QGuiApplication::screenAt(at);
        if (screen && !(ToRect(screen->geometry()) == state.monitor))
            return ToRect(screen->availableGeometry());
    }
    return state.workArea;
}

// ---- Pointer, keys and links ----------------------------------------------------------------

Point CDesktopBackend::CursorPos()
{
    std::lock_guard<std::mutex> guard(m_screenLock);
    // Other threads get the position the display thread read last, under the same lock.
    if (OnDisplayThread()) {
        const QPoint p = QCursor::pos();
        m_lastCursor = {p.x(), p.y()};
    }
    return m_lastCursor;
}

void CDesktopBackend::SetCursorPos(Point point)
{
    OnDisplay([point] { QCursor::setPos(point.x, point.y); });
}

void CDesktopBackend::CursorChanged(uint32_t shape)
{
    OnDisplay([this, shape] {
        // The cursor goes to the widget under the mouse; with no such widget nothing changes.
        if (QWidget* widget = WidgetOf(m_hwndMouse))
            widget->setCursor(QtCursor(shape));
    });
}

bool CDesktopBackend::KeyState(uint32_t vk, bool& down)
{
    // Only Ctrl, Shift and Alt can be answered, and only on the display thread; false means the
    // question went unanswered.
    if (!OnDisplayThread() || (vk != VK_CONTROL && vk != VK_SHIFT && vk != VK_MENU))
        return false;
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    down = (vk == VK_CONTROL && (held & Qt::ControlModifier)) || (vk == VK_SHIFT && (held & Qt::ShiftModifier)) ||
           (vk == VK_MENU && (held & Qt::AltModifier));
    return true;
}

bool CDesktopBackend::GrabHotKey(uint32_t modifiers, uint32_t key)
{
    // Without a hot-key object, the grab reports success.
    return !m_pHotKeys || m_pHotKeys->Grab(modifiers, key);
}

void CDesktopBackend::UngrabHotKey(uint32_t modifiers, uint32_t key)
{
    if (m_pHotKeys)
        m_pHotKeys->Ungrab(modifiers, key);
}

bool CDesktopBackend::OpenURL(const std::string& url)
{
    const QUrl address(ToQString(url), QUrl::TolerantMode);
    // Text without a scheme, such as "example.org", parses as a bare path with an empty scheme and
    // is rejected.
    if (!address.isValid() || address.scheme().isEmpty()) {
        Log("desktop: not a web address to open: " + url);
        return false;
    }
    if (!OnDisplayThread()) {
        // Off the display thread the answer is true before the open is even tried.
        OnDisplay([address] { QDesktopServices::openUrl(address); });
        return true;
    }
    return QDesktopServices::openUrl(address);
}

}  // namespace plat::desktop

// ---- The platform's entry -------------------------------------------------------------------

namespace plat {

bool StartDesktop()
{
    // The entries all delegate to the one backend instance, which is never destroyed.
    return desktop::CDesktopBackend::Instance().Start();
}

void StopDesktop()
{
    desktop::CDesktopBackend::Instance().Stop();
}

bool IsDesktopRunning()
{
    return desktop::CDesktopBackend::Instance().IsRunning();
}

}  // namespace plat
