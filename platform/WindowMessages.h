// Window message numbers, their codes and flags, virtual-key codes and window styles, all of
// the Windows shape, that window procedures and the window calls of platform/Window.h use.
#pragma once
#include <cstdint>

namespace plat {

// Window messages (WM_NULL, WM_DESTROY, WM_CLOSE, WM_QUIT, WM_TIMER, WM_USER and WM_APP are in
// platform/MessageQueue.h).
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_MOVE = 0x0003,  // lParam: the client area's new top-left, signed 16-bit x and y
    WM_SIZE = 0x0005,  // wParam: SIZE_*; lParam: client width and height, 16 bits each
    WM_ACTIVATE = 0x0006,  // wParam: WA_*; lParam: the window losing or gaining activation
    WM_SETFOCUS = 0x0007,  // wParam: the window that lost the focus (0 for none)
    WM_KILLFOCUS = 0x0008,  // wParam: the window that gets the focus (0 for none)
    WM_ENABLE = 0x000A,  // wParam: 1 enabled, 0 disabled
    WM_PAINT = 0x000F,
    WM_QUERYENDSESSION = 0x0011,  // answer 1 to let the logon end, 0 to refuse
    WM_ERASEBKGND = 0x0014,
    WM_ENDSESSION = 0x0016,  // wParam: 1 when the session really ends
    WM_SHOWWINDOW = 0x0018,  // wParam: 1 shown, 0 hidden
    WM_TIMECHANGE = 0x001E,  // the system clock or time zone changed; posted to every window
    WM_CANCELMODE = 0x001F,  // give up capture and any press in progress
    WM_SETCURSOR = 0x0020,  // wParam: the window under the cursor; lParam: hit code, mouse message
    WM_MOUSEACTIVATE = 0x0021,  // wParam: the top-level window; lParam: hit code, mouse message; answer MA_*
    WM_GETMINMAXINFO = 0x0024,
    WM_NCCREATE = 0x0081,  // lParam: the creation parameter; 0 fails the creation
    WM_NCDESTROY = 0x0082,  // the last message a window receives
    WM_NCHITTEST = 0x0084,
    WM_KEYDOWN = 0x0100,  // wParam: VK_*; lParam: repeat count, scan code and state bits
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,  // wParam: the character's code point
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111,  // wParam: command id in the low word, notification in the high
    WM_SYSCOMMAND = 0x0112,
    WM_INITMENUPOPUP = 0x0117,  // wParam: the menu about to open; lParam: its position in its parent
    WM_MENUCHAR = 0x0120,
    WM_MOUSEMOVE = 0x0200,  // wParam: MK_* buttons and keys; lParam: client x and y, signed 16-bit
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,  // only for windows of a class with CS_DBLCLKS
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,  // wParam: signed delta in the high word, MK_* low; lParam: SCREEN x and y
    WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212,
    WM_CAPTURECHANGED = 0x0215,  // lParam: the window that now has the capture (0 for none)
    WM_POWERBROADCAST = 0x0218,  // wParam: PBT_*
    WM_HOTKEY = 0x0312,
    WM_PRINTCLIENT = 0x0318,
    WM_TRAYCALLBACK = 0x8001,  // the callback message of the window's notification-area icon
};

// Power broadcast events (wParam of WM_POWERBROADCAST).
enum : uint32_t { PBT_APMSUSPEND = 4, PBT_APMRESUMESUSPEND = 7, PBT_APMBATTERYLOW = 9 };

// What happened to the notification-area icon (lParam of the tray callback): the mouse
// messages above, and the balloon's end.
enum : uint32_t {
    NIN_BALLOONSHOW = 0x0402,
    NIN_BALLOONHIDE = 0x0403,
    NIN_BALLOONTIMEOUT = 0x0404,
    NIN_BALLOONUSERCLICK = 0x0405
};

// Show commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// WM_SIZE kinds, WM_ACTIVATE states, WM_MOUSEACTIVATE answers, hit-test codes.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : uint32_t { MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4 };
enum : int { HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2 };

// Buttons and keys held during a mouse message (wParam).
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };
inline constexpr int WHEEL_DELTA = 120;  // one notch of the wheel

// Virtual-key codes; letters and digits are their upper-case ASCII codes ('A', '0').
enum : uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
};

// Window styles, and the extended styles the window types use.
enum : uint32_t {
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_DISABLED = 0x08000000,
    WS_VISIBLE = 0x10000000,
    WS_POPUP = 0x80000000,
};
enum : uint32_t {
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_APPWINDOW = 0x00040000,
    WS_EX_LAYERED = 0x00080000,
    WS_EX_NOACTIVATE = 0x08000000,
};
// Class styles: redraw on a size change, and double clicks (without CS_DBLCLKS a second click
// arrives as another button-down).
enum : uint32_t { CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_DROPSHADOW = 0x00020000 };

// SetWindowPos flags.
enum : uint32_t {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOREDRAW = 0x0008,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOOWNERZORDER = 0x0200,
};

// Layered-window attribute flag: the constant alpha is given.
enum : uint32_t { LWA_ALPHA = 0x2 };

// Cursor shapes (SetCursor).
enum : uint32_t {
    IDC_ARROW = 32512,
    IDC_IBEAM = 32513,
    IDC_WAIT = 32514,
    IDC_CROSS = 32515,
    IDC_SIZENWSE = 32642,
    IDC_SIZENESW = 32643,
    IDC_SIZEWE = 32644,
    IDC_SIZENS = 32645,
    IDC_SIZEALL = 32646,
    IDC_NO = 32648,
    IDC_HAND = 32649,
};

// The registered message with which the shell announces a new taskbar.
inline constexpr const char* kTaskbarCreatedName = "TaskbarCreated";

// The 16-bit halves of a message parameter, and a parameter made of two (x low, y high).
inline int GetXParam(intptr_t lParam)
{
    return static_cast<int16_t>(lParam & 0xFFFF);
}
inline int GetYParam(intptr_t lParam)
{
    return static_cast<int16_t>((lParam >> 16) & 0xFFFF);
}
inline intptr_t MakeParam(int low, int high)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                 ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

}  // namespace plat
