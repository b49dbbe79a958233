// Top-level windows on the message queue's window records: classes, creation and destruction,
// attributes, place and visibility, the z-order, the backing buffer and painting, capture,
// focus and activation. State changes happen under the table's lock; the messages they cause
// are sent afterwards, without it, in the order Windows sends them.
#include "platform/Window.h"

#include "platform/Error.h"
#include "platform/Input.h"
#include "platform/Menu.h"
#include "platform/Process.h"
#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace plat {

namespace detail {

WindowTable& Table()
{
    // A function-local static is initialised once even when threads race to the first call.
    static WindowTable* table = new WindowTable;  // threads may end after static destruction
    return *table;
}

WindowRecord* FindWindow(HWND hwnd)
{
    // Takes no lock itself; the callers here hold Table().lock while they use the returned record.
    auto it = Table().windows.find(hwnd);
    return it == Table().windows.end() ? nullptr : &it->second;
}

// Null both for an unknown handle (EBADF) and for a window of another thread (EACCES), so the
// state-changing calls act only on the caller's own windows.
WindowRecord* FindOwnWindow(HWND hwnd)
{
    WindowRecord* w = FindWindow(hwnd);
    if (!w)
        SetLastError(EBADF);
    else if (w->threadId != GetCurrentThreadId()) {
        SetLastError(EACCES);
        return nullptr;
    }
    return w;
}

HWND AddWindow(WindowRecord&& record)
{
    WindowTable& t = Table();
    // Handles stay below the special values of SetWindowPos.
    while (t.nextHandle == 0 || t.nextHandle >= HWND_NOTOPMOST || t.windows.count(t.nextHandle))
        t.nextHandle = t.nextHandle >= HWND_NOTOPMOST ? 2 : t.nextHandle + 1;
    const HWND hwnd = t.nextHandle++;
    t.windows.emplace(hwnd, std::move(record));
    // A new window starts at the top of the z-order.
    t.zOrder.insert(t.zOrder.begin(), hwnd);
    return hwnd;
}

void EraseWindow(HWND hwnd)
{
    WindowTable& t = Table();
    // Called with the lock held; capture, focus and active are cleared silently, without the
    // messages the public calls send.
    std::erase(t.zOrder, hwnd);
    if (t.capture == hwnd)
        t.capture = 0;
    if (t.focus == hwnd)
        t.focus = 0;
    if (t.active == hwnd)
        t.active = 0;
    std::erase_if(t.trayIcons, [hwnd](const TrayIcon& icon) { return icon.data.hwnd == hwnd; });
    KillWindowTimers(hwnd);
    // The record goes last, after everything that refers to the handle.
    t.windows.erase(hwnd);
}

std::vector<HWND> ZOrderWithBands()
{
    std::vector<HWND> order = Table().zOrder;
    // stable_partition keeps the order within each band: zOrder [A, T, B] with only T topmost
    // reads as [T, A, B].
    std::stable_partition(order.begin(), order.end(), [](HWND hwnd) {
        const WindowRecord* w = FindWindow(hwnd);
        return w && w->Topmost();
    });
    return order;
}

// Runs the window procedure's WM_PAINT directly, without the lock, so the procedure can call
// BeginPaint.
LRESULT SendPaint(HWND hwnd)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindOwnWindow(hwnd);
        if (!w)
            return 0;
        w->beganPaint = false;
        proc = w->proc;
    }
    // A null proc still falls through, and the check below then empties the update rectangle.
    const LRESULT result = proc ? proc(hwnd, WM_PAINT, 0, 0) : 0;
    std::lock_guard<std::mutex> guard(Table().lock);
    // Looked up again because the procedure may have destroyed the window. A procedure that never
    // called BeginPaint has its update rectangle emptied here, so the window is not painted again
    // for the same damage.
    if (WindowRecord* w = FindWindow(hwnd); w && !w->beganPaint)
        w->update = {};
    return result;
}

}  // namespace detail

namespace {

using detail::FindOwnWindow;
using detail::FindWindow;
using detail::Table;
using detail::WindowRecord;

// Atomic so that the backend can be set and read from any thread without the table lock.
std::atomic<IWindowBackend*> g_backend{nullptr};

void NotifyChanged(HWND hwnd)
{
    if (IWindowBackend* backend = GetWindowBackend())
        backend->WindowChanged(hwnd);
}

// The smallest rectangle holding both; an empty one adds nothing.
Rect UnionRect(const Rect& a, const Rect& b)
{
    // E.g. {0,0,10,10} with {20,20,30,30} gives {0,0,30,30}; an empty argument returns the other
    // unchanged.
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Screen places stay far inside int, so that a place plus a clamped size cannot overflow.
constexpr int kMaxPosition = 1 << 24;
// E.g. x = 2,000,000,000 becomes 16,777,216 (1 << 24).
int ClampPosition(int v)
{
    return std::clamp(v, -kMaxPosition, kMaxPosition);
}

// Gives the record its size: the rectangle, and a cleared buffer when the size changed.
// With the lock held. Returns whether the size changed.
bool Resize(WindowRecord& w, int x, int y, Size size)
{
    // Compared against the old rectangle before it is overwritten; a pure move keeps the buffer
    // and its contents.
    const bool sized = size.cx != w.rect.Width() || size.cy != w.rect.Height();
    x = ClampPosition(x);
    y = ClampPosition(y);
    w.rect = {x, y, x + size.cx, y + size.cy};
    if (sized) {  // a new buffer, cleared, that wants painting whole
        // Swapping with an empty vector frees the old storage rather than just clearing it. A
        // 100x100 window resized to 200x50 has the same pixel count but still gets a new zeroed
        // buffer and a full update rectangle.
        std::vector<uint32_t>().swap(w.pixels);
        w.update = {};
        // A zero width or height leaves the buffer empty and the update rectangle empty, so such a
        // window never reads as needing paint.
        if (size.cx > 0 && size.cy > 0) {
            w.pixels.assign(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy), 0);
            w.update = {0, 0, size.cx, size.cy};
            // invalidations is a running sequence number; dirtySince records the number at which
            // this window became dirty.
            w.dirtySince = ++Table().invalidations;
        }
    }
    return sized;
}

// Moves the window to the top of the z-order (its band is applied when the order is read).
void Raise(HWND hwnd)
{
    std::vector<HWND>& z = Table().zOrder;
    // Erased first so the handle appears only once in the order.
    std::erase(z, hwnd);
    z.insert(z.begin(), hwnd);
}

// Sends a message to a window of the calling thread if it still exists.
LRESULT SendIfWindow(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Handle 0 and a window destroyed by an earlier message are skipped, returning 0.
    return hwnd != 0 && IsWindow(hwnd) ? SendMessage(hwnd, message, wParam, lParam) : 0;
}

// Moves the focus, with WM_KILLFOCUS and WM_SETFOCUS; returns the previous focus.
HWND MoveFocus(HWND hwnd)
{
    HWND previous;
    {
        // The change is made under the lock, but the messages go out after it is released, because
        // the handlers may call back into these functions.
        std::lock_guard<std::mutex> guard(Table().lock);
        previous = Table().focus;
        // Setting the current focus again sends nothing.
        if (previous == hwnd)
            return previous;
        Table().focus = hwnd;
    }
    SendIfWindow(previous, WM_KILLFOCUS, hwnd, 0);
    // WM_SETFOCUS goes out only if the WM_KILLFOCUS handler did not move the focus elsewhere.
    if (hwnd != 0 && GetFocus() == hwnd)
        SendIfWindow(hwnd, WM_SETFOCUS, previous, 0);
    return previous;
}

// Makes hwnd (0: none) the active window, with WM_ACTIVATE to both windows, then moves the
// focus to it. Returns the previous active window; false in ok when it cannot be activated.
HWND Activate(HWND hwnd, uint32_t how, bool& ok)
{
    // Passing 0 deactivates: the previous window gets WA_INACTIVE and the focus is cleared below.
    ok = false;
    HWND previous;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        previous = Table().active;
        if (hwnd != 0) {
            WindowRecord* w = FindOwnWindow(hwnd);
            // FindOwnWindow has already set the error for an unknown or foreign window; a disabled
            // one gets EACCES here.
            if (!w || !w->Enabled()) {
                if (w)
                    SetLastError(EACCES);
                ok = false;
                return previous;
            }
            // The window is raised even when it is already active.
            Raise(hwnd);
        }
        ok = true;
        if (previous == hwnd)
            return previous;
        Table().active = hwnd;
    }
    SendIfWindow(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(hwnd));
    // The new window hears WM_ACTIVATE only if the previous window's handler did not activate
    // another one.
    if (hwnd != 0 && GetActiveWindow() == hwnd)
        SendIfWindow(hwnd, WM_ACTIVATE, how, static_cast<LPARAM>(previous));
    // With hwnd 0 this clears any remaining focus, since GetFocus() is then not 0.
    if (GetActiveWindow() == hwnd && GetFocus() != hwnd)
        MoveFocus(hwnd);
    return previous;
}

// When the window (being hidden, minimized, disabled or destroyed) is the active one, the
// activation goes to its owner when that can take it, else to none.
void ActivateNextAfter(HWND hwnd)
{
    HWND next = 0;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        if (Table().active != hwnd)
            return;
        const WindowRecord* w = FindWindow(hwnd);
        const WindowRecord* owner = w ? FindWindow(w->owner) : nullptr;
        // The owner takes the activation only if it is visible, enabled, not minimized and on the
        // calling thread; otherwise next stays 0 and Activate(0) deactivates and clears the focus.
        if (owner && owner->Visible() && owner->Enabled() && !owner->minimized &&
            owner->threadId == GetCurrentThreadId())
            next = w->owner;
    }
    bool ok;
    Activate(next, WA_ACTIVE, ok);
}

}  // namespace

namespace detail {
// Returns only whether the activation was accepted, not the previous window.
bool ActivateWindow(HWND hwnd, uint32_t how)
{
    bool ok;
    Activate(hwnd, how, ok);
    return ok;
}
}  // namespace detail

void SetWindowBackend(IWindowBackend* backend)
{
    g_backend.store(backend);
}

IWindowBackend* GetWindowBackend()
{
    return g_backend.load();
}

// ---- Classes and creation -------------------------------------------------------------------

bool RegisterClass(const WNDCLASS& windowClass)
{
    // Registering a name again replaces the class; windows already created keep the proc and style
    // they copied.
    if (windowClass.className.empty() || !windowClass.proc) {
        SetLastError(EINVAL);
        return false;
    }
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().classes[windowClass.className] = windowClass;
    return true;
}

bool IsClassRegistered(const std::string& className)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().classes.count(className) != 0;
}

Size ClampWindowSize(int width, int height)
{
    // Each side is clamped to [0, kMaxWindowSide].
    const int cx = std::clamp(width, 0, kMaxWindowSide);
    int cy = std::clamp(height, 0, kMaxWindowSide);
    // A too-large area shrinks the height to kMaxWindowPixels / cx, rounded down, so cx * cy stays
    // within kMaxWindowPixels; a zero width skips the division.
    if (cx > 0 && int64_t(cx) * cy > kMaxWindowPixels)
        cy = static_cast<int>(kMaxWindowPixels / cx);
    return {cx, cy};
}

HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& caption, uint32_t style, int x,
                    int y, int width, int height, HWND owner, LPARAM createParam)
{
    HWND hwnd;
    Size size;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto cls = Table().classes.find(className);
        if (cls == Table().classes.end()) {
            SetLastError(EINVAL);
            return 0;
        }
        // The owner is checked only for existence, so it may belong to another thread.
        if (owner != 0 && !FindWindow(owner)) {
            SetLastError(EBADF);
            return 0;
        }
        WindowRecord w;
        w.threadId = GetCurrentThreadId();
        w.proc = cls->second.proc;
        w.hasClass = true;
        w.className = className;
        w.classStyle = cls->second.style;
        // WS_VISIBLE is held back, so the window is shown by ShowWindow only after its creation
        // messages.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.owner = owner;
        w.caption = caption;
        size = ClampWindowSize(width, height);
        Resize(w, x, y, size);
        w.normalRect = w.rect;
        hwnd = detail::AddWindow(std::move(w));
    }
    // WM_NCCREATE returning 0 or WM_CREATE returning -1 cancels creation; ECANCELED is set after
    // DestroyWindow, so it is the error the caller sees.
    if (SendMessage(hwnd, WM_NCCREATE, 0, createParam) == 0 || SendMessage(hwnd, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ECANCELED);
        return 0;
    }
    Rect rect;
    // A creation handler may have destroyed the window.
    if (!GetWindowRect(hwnd, rect))
        return 0;  // destroyed while being made
    NotifyChanged(hwnd);
    // WM_SIZE goes before WM_MOVE, each with the clamped rectangle.
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MakeParam(rect.Width(), rect.Height()));
    SendMessage(hwnd, WM_MOVE, 0, MakeParam(rect.left, rect.top));
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    // The handlers run by ShowWindow may also destroy the window.
    return IsWindow(hwnd) ? hwnd : 0;
}

bool DestroyWindow(HWND hwnd)
{
    std::vector<HWND> owned;
    bool hasClass;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindOwnWindow(hwnd);
        // The destroying flag makes a second call during destruction fail with EINVAL instead of
        // running the steps twice.
        if (!w || w->destroying) {
            if (w)
                SetLastError(EINVAL);
            return false;
        }
        w->destroying = true;
        // Owned windows are gathered under the lock but destroyed after it is released, in
        // ascending handle order.
        for (const auto& [other, record] : Table().windows)
            if (record.owner == hwnd && !record.destroying)
                owned.push_back(other);
    }
    std::sort(owned.begin(), owned.end());
    for (HWND other : owned)
        DestroyWindow(other);
    detail::EndMenuOwnedBy(hwnd);
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        // The window is hidden silently, without WM_SHOWWINDOW.
        if (WindowRecord* w = FindWindow(hwnd))
            w->style &= ~WS_VISIBLE;
    }
    // Activation, focus and capture are handed off while the record still exists, so their
    // messages still reach live windows.
    ActivateNextAfter(hwnd);
    if (GetFocus() == hwnd)
        MoveFocus(0);
    if (GetCapture() == hwnd)
        ReleaseCapture();
    UnregisterHotKeys(hwnd);
    bool trayChanged;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        const WindowRecord* w = FindWindow(hwnd);
        // A handler run above may already have finished destroying the window.
        if (!w)
            return true;
        hasClass = w->hasClass;
        proc = w->proc;
        // Icons are removed here, so the backend hears of it before WM_DESTROY.
        trayChanged = std::erase_if(Table().trayIcons,
                                    [hwnd](const detail::TrayIcon& icon) { return icon.data.hwnd == hwnd; }) != 0;
    }
    if (IWindowBackend* backend = GetWindowBackend(); backend && trayChanged)
        backend->TrayIconsChanged();
    // WM_DESTROY and WM_NCDESTROY go straight to the procedure, and the record is erased only
    // after both, so the handlers can still query the window.
    if (proc)
        proc(hwnd, WM_DESTROY, 0, 0);
    if (hasClass && proc)
        proc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        detail::EraseWindow(hwnd);
    }
    if (IWindowBackend* backend = GetWindowBackend())
        backend->WindowDestroyed(hwnd);
    return true;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
    case WM_ERASEBKGND:
    case WM_QUERYENDSESSION:
    case WM_POWERBROADCAST:
        // Returning 1 lets creation, erasing, session end and power requests proceed.
        return 1;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint empties the update rectangle, so a window without a paint handler is not
        // asked again.
        if (BeginPaint(hwnd, paint))
            EndPaint(hwnd, paint);
        return 0;
    }
    case WM_SETCURSOR:
        if (GetXParam(lParam) == HTCLIENT)
            SetCursor(IDC_ARROW);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_CANCELMODE:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    default:
        return 0;
    }
}

// ---- Attributes -----------------------------------------------------------------------------

std::string GetClassName(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->className : std::string();
}

uint32_t GetWindowStyle(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->style : 0;
}

uint32_t GetWindowExStyle(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->exStyle : 0;
}

bool SetWindowStyle(HWND hwnd, uint32_t style)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindWindow(hwnd);
        if (!w) {
            SetLastError(EBADF);
            return false;
        }
        // Visibility and the disabled bit keep their stored values. E.g. passing WS_VISIBLE for a
        // hidden window leaves it hidden; those bits change through ShowWindow and EnableWindow.
        const uint32_t kept = WS_VISIBLE | WS_DISABLED;
        w->style = (style & ~kept) | (w->style & kept);
    }
    NotifyChanged(hwnd);
    return true;
}

bool SetWindowExStyle(HWND hwnd, uint32_t exStyle)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindWindow(hwnd);
        if (!w) {
            SetLastError(EBADF);
            return false;
        }
        w->exStyle = exStyle;
        // Dropping WS_EX_LAYERED forgets the alpha, so a window made layered again is opaque until
        // SetLayeredWindowAttributes.
        if (!(exStyle & WS_EX_LAYERED)) {
            w->alpha = 255;
            w->alphaSet = false;
        }
    }
    NotifyChanged(hwnd);
    return true;
}

HWND GetWindowOwner(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->owner : 0;
}

std::vector<HWND> GetWindowsInZOrder()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return detail::ZOrderWithBands();
}

bool SetWindowText(HWND hwnd, const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindWindow(hwnd);
        if (!w) {
            SetLastError(EBADF);
            return false;
        }
        w->caption = text;
    }
    NotifyChanged(hwnd);
    return true;
}

std::string GetWindowText(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->caption : std::string();
}

bool SetWindowTypeAndName(HWND hwnd, int type, const std::string& name)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        SetLastError(EBADF);
        return false;
    }
    // Unlike the other setters, this sends no change notice to the backend.
    w->type = type;
    w->name = name;
    return true;
}

int GetWindowType(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->type : 0;
}

std::string GetWindowName(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w ? w->name : std::string();
}

// ---- Place and visibility -------------------------------------------------------------------

bool GetMinMaxInfo(HWND hwnd, MINMAXINFO& info)
{
    Rect rect;
    if (!GetWindowRect(hwnd, rect))
        return false;
    // The defaults come from the work area at the window's top-left corner; the WM_GETMINMAXINFO
    // handler may then adjust them through the pointer while the local is still alive.
    const Rect work = GetWorkAreaAt({rect.left, rect.top});
    info = {};
    info.ptMaxSize = {work.Width(), work.Height()};
    info.ptMaxPosition = {work.left, work.top};
    info.ptMinTrackSize = {1, 1};
    info.ptMaxTrackSize = {kMaxWindowSide, kMaxWindowSide};
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return true;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, uint32_t flags)
{
    bool moved = false, sized = false, shown = false, hidden = false;
    Rect rect;
    uint32_t sizeKind = SIZE_RESTORED;
    // Track limits apply only to resizable windows and only when the size is given; the limits are
    // fetched before the lock is taken, because fetching them sends a message.
    if (!(flags & SWP_NOSIZE) && (GetWindowStyle(hwnd) & WS_THICKFRAME)) {
        MINMAXINFO limits;
        if (GetMinMaxInfo(hwnd, limits)) {
            width =
                std::clamp(width, limits.ptMinTrackSize.x, std::max(limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x));
            height =
                std::clamp(height, limits.ptMinTrackSize.y, std::max(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y));
        }
    }
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindOwnWindow(hwnd);
        if (!w)
            return false;
        const Rect old = w->rect;
        const int newX = (flags & SWP_NOMOVE) ? old.left : x;
        const int newY = (flags & SWP_NOMOVE) ? old.top : y;
        const Size size = (flags & SWP_NOSIZE) ? Size{old.Width(), old.Height()} : ClampWindowSize(width, height);
        sized = Resize(*w, newX, newY, size);
        moved = w->rect.left != old.left || w->rect.top != old.top;
        // The normal rectangle follows only while the window is in its normal state.
        if (!w->minimized && !w->maximized)
            w->normalRect = w->rect;
        sizeKind = w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        rect = w->rect;
        if (!(flags & SWP_NOZORDER)) {
            std::vector<HWND>& z = Table().zOrder;
            if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                // TOPMOST and NOTOPMOST change the band, then raise the window within the raw
                // order.
                w->exStyle = insertAfter == HWND_TOPMOST ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
                Raise(hwnd);
            } else if (insertAfter == HWND_TOP) {
                Raise(hwnd);
            } else if (insertAfter == HWND_BOTTOM) {
                std::erase(z, hwnd);
                z.push_back(hwnd);
            } else if (insertAfter != hwnd && FindWindow(insertAfter)) {
                std::erase(z, hwnd);
                z.insert(std::find(z.begin(), z.end(), insertAfter) + 1, hwnd);
            }
        }
        if ((flags & SWP_SHOWWINDOW) && !w->Visible()) {
            w->style |= WS_VISIBLE;
            shown = true;
        } else if ((flags & SWP_HIDEWINDOW) && w->Visible()) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
    }
    // The messages follow in order: WM_SHOWWINDOW, WM_MOVE, WM_SIZE, then the activation and
    // finally the backend notice.
    if (shown || hidden)
        SendIfWindow(hwnd, WM_SHOWWINDOW, shown ? 1 : 0, 0);
    if (moved)
        SendIfWindow(hwnd, WM_MOVE, 0, MakeParam(rect.left, rect.top));
    if (sized)
        SendIfWindow(hwnd, WM_SIZE, sizeKind, MakeParam(rect.Width(), rect.Height()));
    if (hidden)
        ActivateNextAfter(hwnd);
    else if (!(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd)) {
        bool ok;
        Activate(hwnd, WA_ACTIVE, ok);
    }
    NotifyChanged(hwnd);
    // The handlers may have destroyed the window, so success is whether it still exists.
    return IsWindow(hwnd);
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint)
{
    // Never changes the z-order or the activation; repaint invalidates the whole client area with
    // erase.
    if (!SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return false;
    return !repaint || InvalidateRect(hwnd, nullptr, true);
}

bool GetWindowRect(HWND hwnd, Rect& rect)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        SetLastError(EBADF);
        return false;
    }
    rect = w->rect;
    return true;
}

bool GetClientRect(HWND hwnd, Rect& rect)
{
    Rect window;
    if (!GetWindowRect(hwnd, window))
        return false;
    // The client area is the whole window rectangle, with no frame taken off.
    rect = {0, 0, window.Width(), window.Height()};
    return true;
}

bool ClientToScreen(HWND hwnd, Point& point)
{
    Rect window;
    if (!GetWindowRect(hwnd, window))
        return false;
    point = {point.x + window.left, point.y + window.top};
    return true;
}

bool ScreenToClient(HWND hwnd, Point& point)
{
    Rect window;
    if (!GetWindowRect(hwnd, window))
        return false;
    point = {point.x - window.left, point.y - window.top};
    return true;
}

bool ShowWindow(HWND hwnd, int command)
{
    bool wasVisible, activate = false, notActivate = false, stateChanged = false, shown = false;
    Rect rect;
    uint32_t sizeKind = SIZE_RESTORED;
    MINMAXINFO limits;
    // The maximize limits are fetched before the lock, since GetMinMaxInfo sends a message; work
    // is the rectangle built from ptMaxPosition and ptMaxSize.
    const bool maximizing = command == SW_MAXIMIZE && GetMinMaxInfo(hwnd, limits);
    const Rect work =
        maximizing ? Rect{limits.ptMaxPosition.x, limits.ptMaxPosition.y, limits.ptMaxPosition.x + limits.ptMaxSize.x,
                          limits.ptMaxPosition.y + limits.ptMaxSize.y}
                   : Rect{};
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindOwnWindow(hwnd);
        if (!w)
            return false;
        wasVisible = w->Visible();
        switch (command) {
        case SW_HIDE:
            w->style &= ~WS_VISIBLE;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            // Minimizing keeps the rectangle; WM_SIZE then carries SIZE_MINIMIZED with lParam 0.
            stateChanged = !w->minimized;
            w->minimized = true;
            sizeKind = SIZE_MINIMIZED;
            w->style |= WS_VISIBLE;
            // Only SW_SHOWMINIMIZED activates; the other minimize commands hand the activation on
            // below.
            activate = command == SW_SHOWMINIMIZED;
            notActivate = !activate;
            break;
        case SW_MAXIMIZE: {
            stateChanged = !w->maximized || w->minimized;
            // The normal rectangle is saved only from the normal state, so maximizing a minimized
            // window keeps the one saved before.
            if (!w->maximized && !w->minimized)
                w->normalRect = w->rect;
            w->minimized = false;
            w->maximized = true;
            const Size size = ClampWindowSize(work.Width(), work.Height());
            stateChanged |= Resize(*w, work.left, work.top, size);
            sizeKind = SIZE_MAXIMIZED;
            w->style |= WS_VISIBLE;
            activate = true;
            break;
        }
        default: {  // the show commands: restored from minimized or maximized where they restore
            // Only these three restore from minimized or maximized; the other show commands just
            // make the window visible.
            const bool restores = command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWNOACTIVATE;
            if (restores && (w->minimized || w->maximized)) {
                stateChanged = true;
                w->minimized = false;
                w->maximized = false;
                Resize(*w, w->normalRect.left, w->normalRect.top, {w->normalRect.Width(), w->normalRect.Height()});
            }
            w->style |= WS_VISIBLE;
            activate = command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE;
            break;
        }
        }
        shown = !wasVisible && w->Visible();
        // Any visible result except SW_HIDE raises the window, whether or not it is activated.
        if (w->Visible() && command != SW_HIDE)
            Raise(hwnd);
        rect = w->rect;
        // The full repaint is queued only when the window is not already dirty, so an earlier
        // update rectangle and dirtySince are kept.
        if (stateChanged && w->Visible() && !w->minimized && !w->Dirty()) {
            w->update = {0, 0, rect.Width(), rect.Height()};
            w->dirtySince = ++Table().invalidations;
        }
    }
    if (shown || (wasVisible && command == SW_HIDE))
        SendIfWindow(hwnd, WM_SHOWWINDOW, shown ? 1 : 0, 0);
    if (stateChanged)
        SendIfWindow(hwnd, WM_SIZE, sizeKind, sizeKind == SIZE_MINIMIZED ? 0 : MakeParam(rect.Width(), rect.Height()));
    if (command == SW_HIDE || notActivate) {
        // Hiding, or minimizing without activation, hands the activation to the owner or to none.
        if (command == SW_HIDE || sizeKind == SIZE_MINIMIZED)
            ActivateNextAfter(hwnd);
    } else if (activate) {
        bool ok;
        Activate(hwnd, WA_ACTIVE, ok);
    }
    NotifyChanged(hwnd);
    // Returns whether the window was visible before, not whether the command succeeded.
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w && w->Visible();
}

bool IsIconic(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w && w->minimized;
}

bool IsZoomed(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w && w->maximized;
}

bool GetNormalRect(HWND hwnd, Rect& rect)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        SetLastError(EBADF);
        return false;
    }
    rect = w->normalRect;
    return true;
}

bool EnableWindow(HWND hwnd, bool enable)
{
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindOwnWindow(hwnd);
        if (!w)
            return false;
        wasDisabled = !w->Enabled();
        // An unchanged state returns early, sending no messages.
        if (wasDisabled == !enable)
            return wasDisabled;
        w->style = enable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
    }
    if (!enable) {
        // The capture holder first hears WM_CANCELMODE; the capture is released only if the
        // handler kept it.
        if (GetCapture() == hwnd) {
            SendIfWindow(hwnd, WM_CANCELMODE, 0, 0);
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        if (GetFocus() == hwnd)
            MoveFocus(0);
    }
    SendIfWindow(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    NotifyChanged(hwnd);
    // Returns the disabled state from before the call.
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    return w && w->Enabled();
}

HWND WindowFromPoint(Point p)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    // The topmost band is searched first; right and bottom edges are exclusive. Disabled, hidden
    // and minimized windows are passed over, so a point over one finds the window beneath.
    for (HWND hwnd : detail::ZOrderWithBands()) {
        const WindowRecord* w = FindWindow(hwnd);
        if (w && w->Visible() && w->Enabled() && !w->minimized && p.x >= w->rect.left && p.x < w->rect.right &&
            p.y >= w->rect.top && p.y < w->rect.bottom)
            return hwnd;
    }
    return 0;
}

// ---- Layering -------------------------------------------------------------------------------

bool SetLayeredWindowAttributes(HWND hwnd, uint8_t alpha, uint32_t flags)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindWindow(hwnd);
        if (!w || !(w->exStyle & WS_EX_LAYERED)) {
            // EBADF for an unknown handle, EINVAL for a window that is not layered.
            SetLastError(w ? EINVAL : EBADF);
            return false;
        }
        // Flags without LWA_ALPHA change nothing but still notify the backend.
        if (flags & LWA_ALPHA) {
            w->alpha = alpha;
            w->alphaSet = true;
        }
    }
    NotifyChanged(hwnd);
    return true;
}

uint8_t GetWindowAlpha(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    // 255 unless the window is layered and an alpha has been set.
    return w && (w->exStyle & WS_EX_LAYERED) && w->alphaSet ? w->alpha : 255;
}

// ---- Backing buffer and painting ------------------------------------------------------------

bool BeginPaint(HWND hwnd, PAINTSTRUCT& paint)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    WindowRecord* w = FindOwnWindow(hwnd);
    if (!w)
        return false;
    paint = {};
    // The surface points into the window's buffer; a resize swaps in a new buffer, and a window
    // with an empty buffer gets an empty surface.
    if (!w->pixels.empty())
        paint.surface = {reinterpret_cast<uint8_t*>(w->pixels.data()), w->rect.Width(), w->rect.Height(),
                         w->rect.Width() * 4};
    paint.rcPaint = w->update;
    paint.fErase = w->erase;
    // Taking the update rectangle and the erase flag clears them; beganPaint tells SendPaint that
    // painting happened.
    w->update = {};
    w->erase = false;
    w->beganPaint = true;
    return true;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT& paint)
{
    if (!IsWindow(hwnd)) {
        SetLastError(EBADF);
        return false;
    }
    // An empty paint rectangle is not reported to the backend.
    if (IWindowBackend* backend = GetWindowBackend(); backend && !paint.rcPaint.IsEmpty())
        backend->WindowPainted(hwnd, paint.rcPaint);
    return true;
}

bool InvalidateRect(HWND hwnd, const Rect* rect, bool erase)
{
    uint32_t thread;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        WindowRecord* w = FindWindow(hwnd);
        if (!w) {
            SetLastError(EBADF);
            return false;
        }
        const Rect client{0, 0, w->rect.Width(), w->rect.Height()};
        // A null rect means the whole client area; a given one is clipped to it, and an empty
        // result adds nothing and succeeds.
        const Rect add = rect ? IntersectRect(*rect, client) : (client.IsEmpty() ? Rect{} : client);
        if (add.IsEmpty())
            return true;
        // dirtySince is set only on the first invalidation after a clean state.
        if (!w->Dirty())
            w->dirtySince = ++Table().invalidations;
        w->update = UnionRect(w->update, add);
        w->erase = w->erase || erase;
        thread = w->threadId;
    }
    // The owning thread is woken only when another thread did the invalidating.
    if (thread != GetCurrentThreadId())
        detail::WakeThread(thread);
    return true;
}

bool ValidateRect(HWND hwnd, const Rect* rect)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        SetLastError(EBADF);
        return false;
    }
    // The update rectangle is one rectangle: a part is validated only when it covers it.
    if (!rect || IntersectRect(*rect, w->update) == w->update)
        w->update = {};
    return true;
}

bool GetUpdateRect(HWND hwnd, Rect& rect)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    // An unknown window yields an empty rectangle and false, with no last error set.
    rect = w ? w->update : Rect{};
    return !rect.IsEmpty();
}

bool UpdateWindow(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        const WindowRecord* w = FindOwnWindow(hwnd);
        if (!w)
            return false;
        // Painting happens synchronously only when it is needed: the window must be dirty, visible
        // and not minimized.
        if (!w->Dirty() || !w->Visible() || w->minimized)
            return true;
    }
    detail::SendPaint(hwnd);
    return true;
}

Surface GetWindowSurface(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    WindowRecord* w = FindWindow(hwnd);
    // The surface shares the buffer, which a later resize replaces.
    if (!w || w->pixels.empty())
        return {};
    return {reinterpret_cast<uint8_t*>(w->pixels.data()), w->rect.Width(), w->rect.Height(), w->rect.Width() * 4};
}

bool GetWindowPixels(HWND hwnd, std::vector<uint8_t>& rgba, Size& size)
{
    std::lock_guard<std::mutex> guard(Table().lock);
    const WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        SetLastError(EBADF);
        return false;
    }
    size = {w->rect.Width(), w->rect.Height()};
    // Zero-filled first, so a layered pixel with alpha 0 stays 0,0,0,0.
    rgba.assign(w->pixels.size() * 4, 0);
    const bool layered = (w->exStyle & WS_EX_LAYERED) != 0;
    const uint32_t constant = layered && w->alphaSet ? w->alpha : 255;
    for (size_t i = 0; i < w->pixels.size(); ++i) {
        const uint32_t px = w->pixels[i];
        // Each pixel holds B in the low byte, then G, R and A.
        const uint32_t b = px & 0xFF, g = (px >> 8) & 0xFF, r = (px >> 16) & 0xFF, a = px >> 24;
        uint8_t* out = &rgba[i * 4];
        if (!layered) {  // a normal window ignores the buffer's alpha
            out[0] = uint8_t(r);
            out[1] = uint8_t(g);
            out[2] = uint8_t(b);
            out[3] = 255;
        } else if (a != 0) {
            // Undoes premultiplication with rounding, capped at 255: a = 128, r = 64 gives (16320
            // + 64) / 128 = 128.
            auto unpremultiply = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
            out[0] = unpremultiply(r);
            out[1] = unpremultiply(g);
            out[2] = unpremultiply(b);
            // The constant alpha scales the pixel's alpha with rounding: a = 128 with constant 128
            // gives (16384 + 127) / 255 = 64.
            out[3] = uint8_t((a * constant + 127) / 255);
        }
    }
    return true;
}

// ---- Capture, focus and activation ----------------------------------------------------------

HWND SetCapture(HWND hwnd)
{
    HWND previous;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        // Passing 0 clears the capture; a window not on the calling thread leaves the capture
        // unchanged and returns 0.
        if (hwnd != 0 && !FindOwnWindow(hwnd))
            return 0;
        previous = Table().capture;
        Table().capture = hwnd;
    }
    // The previous holder hears WM_CAPTURECHANGED with the new holder in lParam; setting the same
    // window again sends nothing.
    if (previous != 0 && previous != hwnd)
        SendIfWindow(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
    return previous;
}

bool ReleaseCapture()
{
    HWND previous;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        // Read and cleared in one step under the lock; succeeds even when nothing held the
        // capture.
        previous = std::exchange(Table().capture, 0);
    }
    if (previous != 0)
        SendIfWindow(previous, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().capture;
}

HWND SetFocus(HWND hwnd)
{
    const HWND previous = GetFocus();
    // Passing 0 clears the focus without touching the activation.
    if (hwnd == 0) {
        MoveFocus(0);
        return previous;
    }
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        if (!FindOwnWindow(hwnd))
            return 0;
    }
    // The window itself is activated before it takes the focus; a refused activation returns 0 and
    // leaves the focus unchanged.
    if (GetActiveWindow() != hwnd) {
        bool ok;
        Activate(hwnd, WA_ACTIVE, ok);
        if (!ok)
            return 0;
    }
    MoveFocus(hwnd);
    return previous;
}

HWND GetFocus()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    bool ok;
    const HWND previous = Activate(hwnd, WA_ACTIVE, ok);
    return ok ? previous : 0;
}

HWND GetActiveWindow()
{
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().active;
}

bool SetForegroundWindow(HWND hwnd)
{
    // Unlike SetActiveWindow(0), which deactivates, 0 here is refused with EBADF.
    if (hwnd == 0) {
        SetLastError(EBADF);
        return false;
    }
    bool ok;
    Activate(hwnd, WA_ACTIVE, ok);
    return ok;
}

HWND GetForegroundWindow()
{
    // The foreground window is the same as the active window.
    return GetActiveWindow();
}

}  // namespace plat
