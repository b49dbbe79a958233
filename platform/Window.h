// Top-level windows of the Windows shape, kept on the message queue's window records: class,
// styles, owner, place on the screen, visibility, caption, layering; a backing pixel buffer
// with invalidation and one coalesced WM_PAINT per dirty window per turn of the queue; mouse
// capture, keyboard focus and activation; the z-order and WindowFromPoint; and the screen the
// windows stand on (one monitor, its work area and the taskbar).
//
// Every call that sends messages runs the window procedures on the calling thread, which must
// own the window. Windows have no frame of their own: the client area is the whole window
// (a desktop's window manager draws any frame outside it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "platform/WindowMessages.h"

namespace plat {

// ---- Classes and creation -------------------------------------------------------------------

// A window class: the procedure and class style (CS_*) its windows share.
struct WNDCLASS {
    std::string className;
    uint32_t style = 0;
    WNDPROC proc = nullptr;
};
// Registers the class for this process; registering a name again replaces its procedure and
// style for windows made afterwards. False (EINVAL) for an empty name or no procedure.
bool RegisterClass(const WNDCLASS& windowClass);
bool IsClassRegistered(const std::string& className);

// Makes a hidden or (with WS_VISIBLE) shown top-level window of a registered class, owned by
// owner (0 for none). The rectangle is x, y, width, height in screen pixels; the size is
// clamped (ClampWindowSize). The procedure gets WM_NCCREATE (lParam createParam; an answer of
// 0 fails the creation), then WM_CREATE (lParam createParam; an answer of -1 fails it), then,
// when shown, WM_SHOWWINDOW. Returns the handle, or 0 with the last error set.
HWND CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& caption, uint32_t style, int x,
                    int y, int width, int height, HWND owner, LPARAM createParam);
// Destroys the window: hides it, gives up its capture, focus and activation, deletes its tray
// icons, sends WM_DESTROY then WM_NCDESTROY, and forgets the record, its timers and buffer.
// Windows it owns are destroyed first. False for no window of the calling thread.
bool DestroyWindow(HWND hwnd);

// What a window procedure does with a message it does not handle: WM_NCCREATE 1, WM_CLOSE
// destroys the window, WM_MOUSEACTIVATE MA_ACTIVATE, WM_PAINT validates the window, WM_ERASEBKGND
// 1, WM_QUERYENDSESSION 1, WM_POWERBROADCAST 1; everything else 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// The size a window gets for a requested one: each side 0 to kMaxWindowSide (negative sizes,
// as from an inverted rectangle, become 0), and the height cut so the area stays within
// kMaxWindowPixels. A window with a side of 0 has no backing buffer.
inline constexpr int kMaxWindowSide = 16384;
inline constexpr int64_t kMaxWindowPixels = 64LL * 1024 * 1024;
Size ClampWindowSize(int width, int height);

// ---- Attributes -----------------------------------------------------------------------------

std::string GetClassName(HWND hwnd);  // "" for no window
uint32_t GetWindowStyle(HWND hwnd);  // WS_*; 0 for no window
uint32_t GetWindowExStyle(HWND hwnd);  // WS_EX_*
// Replace the styles. WS_VISIBLE and WS_DISABLED follow ShowWindow and EnableWindow and are
// ignored here; WS_EX_TOPMOST moves the window between the z-order bands; clearing
// WS_EX_LAYERED forgets the constant alpha.
bool SetWindowStyle(HWND hwnd, uint32_t style);
bool SetWindowExStyle(HWND hwnd, uint32_t exStyle);
HWND GetWindowOwner(HWND hwnd);  // 0 for none
// Every window, in z-order, the top one first.
std::vector<HWND> GetWindowsInZOrder();

bool SetWindowText(HWND hwnd, const std::string& text);
std::string GetWindowText(HWND hwnd);

// The window property (SetProp, any value but 0) of a popup that stands next to the tray, whose
// caption holds its title lines: where a program cannot place its windows (a Wayland session
// without an X server) the desktop shows such a popup as a desktop notification instead.
inline constexpr const char* kTrayPopupProperty = "QVL_TrayPopup";

// What a dump lists as the window's type and name (set by whoever made the window); 0 and "".
bool SetWindowTypeAndName(HWND hwnd, int type, const std::string& name);
int GetWindowType(HWND hwnd);
std::string GetWindowName(HWND hwnd);

// ---- Place and visibility -------------------------------------------------------------------

// Special places for SetWindowPos's insertAfter.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = 0xFFFFFFFF;
inline constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFE;

// Moves, sizes, restacks, shows or hides the window as the SWP_* flags allow (insertAfter:
// HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a window to go just below). The
// size is clamped (for a WS_THICKFRAME window, also to its WM_GETMINMAXINFO track sizes). A
// new size reallocates the backing buffer (cleared to transparent), sends
// WM_SIZE and invalidates the whole window; a new place sends WM_MOVE. Showing without
// SWP_NOACTIVATE activates the window.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, uint32_t flags);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(HWND hwnd, Rect& rect);  // screen pixels
bool GetClientRect(HWND hwnd, Rect& rect);  // left and top 0
bool ClientToScreen(HWND hwnd, Point& point);
bool ScreenToClient(HWND hwnd, Point& point);

// Shows, hides, minimizes, maximizes (to the work area, or as WM_GETMINMAXINFO answers) or
// restores the window; returns
// whether it was visible before. Commands that show it raise it to the top of its band;
// SW_SHOWNORMAL, SW_SHOW, SW_MAXIMIZE, SW_RESTORE and SW_SHOWMINIMIZED also activate it.
// Sends WM_SHOWWINDOW, and WM_SIZE (SIZE_MINIMIZED, SIZE_MAXIMIZED, SIZE_RESTORED) when the
// state changes. A minimized window is not visible on the screen.
bool ShowWindow(HWND hwnd, int command);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
// The rectangle the window has when neither minimized nor maximized.
bool GetNormalRect(HWND hwnd, Rect& rect);

// The limits a window asks WM_GETMINMAXINFO for (lParam: a MINMAXINFO*, filled with the
// defaults first): the maximized size and place, and the smallest and largest size of a window
// with WS_THICKFRAME, which SetWindowPos and a desktop backend's user sizing keep to.
struct MINMAXINFO {
    Point ptReserved;
    Point ptMaxSize;  // default: the work area's size
    Point ptMaxPosition;  // default: the work area's top-left
    Point ptMinTrackSize;  // default: 1 x 1
    Point ptMaxTrackSize;  // default: kMaxWindowSide x kMaxWindowSide
};
bool GetMinMaxInfo(HWND hwnd, MINMAXINFO& info);

// Enables or disables mouse and keyboard input (WM_ENABLE); a disabled window loses the focus
// and the capture (WM_CANCELMODE first). Returns whether it was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);

// The visible, enabled, not minimized window at that screen point: the topmost band first,
// then the rest, each from the most recently shown or raised. 0 for none.
HWND WindowFromPoint(Point screenPoint);

// ---- Layering -------------------------------------------------------------------------------

// The constant alpha of a window with WS_EX_LAYERED (flags LWA_ALPHA). False (EINVAL) when the
// window is not layered. A layered window shows its buffer's alpha channel too; other windows
// are opaque whatever their buffer's alpha.
bool SetLayeredWindowAttributes(HWND hwnd, uint8_t alpha, uint32_t flags);
// The window's constant alpha: 255 unless it is layered with an alpha set.
uint8_t GetWindowAlpha(HWND hwnd);

// ---- Backing buffer and painting ------------------------------------------------------------

struct PAINTSTRUCT {
    Surface surface;  // the window's backing buffer; not valid for an empty window
    Rect rcPaint;  // what needs painting, in client pixels
    bool fErase = false;
};
// Starts painting: hands out the backing buffer and the update rectangle and validates the
// window. The surface stays valid until the window is resized or destroyed.
bool BeginPaint(HWND hwnd, PAINTSTRUCT& paint);
// Ends painting: what was drawn in rcPaint is now shown.
bool EndPaint(HWND hwnd, const PAINTSTRUCT& paint);
// Adds the rectangle (the whole client area for null) to the update rectangle, a union; the
// queue then makes one WM_PAINT for the window per turn, after the posted messages and before
// the timers. A rectangle outside the client area adds nothing.
bool InvalidateRect(HWND hwnd, const Rect* rect, bool erase);
bool ValidateRect(HWND hwnd, const Rect* rect);  // null: validates everything
// The update rectangle; false when there is nothing to paint.
bool GetUpdateRect(HWND hwnd, Rect& rect);
// Sends WM_PAINT now when the window has something to paint.
bool UpdateWindow(HWND hwnd);
// The backing buffer, for reading (not valid for an empty window).
Surface GetWindowSurface(HWND hwnd);
// What the window shows, as straight (not premultiplied) R, G, B, A bytes row by row: opaque
// for a normal window; the buffer's alpha times the constant alpha for a layered one.
bool GetWindowPixels(HWND hwnd, std::vector<uint8_t>& rgba, Size& size);

// ---- Capture, focus and activation ----------------------------------------------------------

// Mouse messages go to the capture window wherever the mouse is. SetCapture returns the
// previous capture window; the window that loses the capture gets WM_CAPTURECHANGED (lParam:
// the new capture window, 0 on release).
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// Keyboard focus: SetFocus activates the window first when it is not active, then sends
// WM_KILLFOCUS to the window that loses the focus (wParam: the new one) and WM_SETFOCUS to the
// new one (wParam: the old one). SetFocus(0) takes the focus away. Returns the previous
// focus window, or 0 with the last error when the window cannot take it.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Activation: the window that loses it gets WM_ACTIVATE(WA_INACTIVE, lParam: the new one),
// the new one WM_ACTIVATE(WA_ACTIVE, lParam: the old one), then the focus moves to it unless
// it already holds it. Disabled windows are not activated. A click activates the window under
// it as its WM_MOUSEACTIVATE answer says (windows with WS_EX_NOACTIVATE never). Hiding,
// minimizing or destroying the active window activates its owner when that is visible and
// enabled, else none.
HWND SetActiveWindow(HWND hwnd);  // the previous active window
HWND GetActiveWindow();
// Activates the window and raises it to the top of its band.
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// ---- The screen -----------------------------------------------------------------------------

// Where the taskbar sits (headless: QVL_HEADLESS_TASKBAR).
enum class TaskbarEdge { Bottom, Top, Left, Right, None };
inline constexpr int kTaskbarThickness = 40;

// The one monitor's rectangle (headless: QVL_HEADLESS_SCREEN, default 1280x800).
Rect GetMonitorRect();
// The work area of the monitor nearest the point: the monitor less the taskbar.
Rect GetWorkAreaAt(Point screenPoint);
// The taskbar's rectangle, as the shell's app-bar query answers; false when there is none.
bool GetTaskbarRect(Rect& rect);
TaskbarEdge GetTaskbarEdge();

// Headless: sets the screen and taskbar from texts in the forms of QVL_HEADLESS_SCREEN and
// QVL_HEADLESS_TASKBAR ("" keeps the default); false, with nothing changed, for a malformed
// text. The variables are read when the screen is first asked about.
bool ConfigureHeadlessScreen(const std::string& screen, const std::string& taskbar);

}  // namespace plat
