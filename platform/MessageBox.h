// Message boxes with the Windows flags and answers. The backend is chosen by QVL_PLATFORM
// ("headless" or "desktop"); without it, desktop when a display is available.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Surface.h"

namespace plat {

enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_APPLMODAL = 0x0,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

enum class Backend { Headless, Desktop };
Backend CurrentBackend();  // from QVL_PLATFORM, else desktop when DISPLAY/WAYLAND_DISPLAY is set
// Fixes the answer of CurrentBackend for the rest of the run: the desktop's start says
// headless when no display opens, so the headless screen's clock, input and dumps apply.
void SetCurrentBackend(Backend backend);

// The answer of the default button for the flags (MB_DEFBUTTONn of the button row).
int DefaultAnswer(uint32_t flags);

// Shows a message box and returns the button pressed. The headless backend writes
// "caption: text" to standard error and to the message-box log hook, then answers from the
// queued answers (tests, or the input script's "answer" given before), else from an "answer"
// the input script delivers while the box waits in its own loop, else with the default button.
int MessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags);

// What a message box may show beyond its text and buttons: a countdown that closes it with its
// default button, a check box under the text, centred text, buttons at the right edge, and a
// place on its owner or at a point of the screen.
struct MessageBoxExtras {
    enum : uint32_t {
        kCentre = 0x01,  // on the owner window, when there is one
        kCountdown = 0x02,  // every "<T>" of the text shows the seconds left
        kCentreText = 0x04,
        kCheckBox = 0x08,  // checkBoxText, its state behind checkValue
        kRightButtons = 0x10,
        kAtPosition = 0x20,  // top-left at (x, y), kept inside the work area
    };
    uint32_t flags = 0;
    uint32_t seconds = 0;
    std::string checkBoxText;
    uint32_t* checkValue = nullptr;  // read for the first state, written 0 or 1 on every change
    int x = 0, y = 0;
};

// The box with the extras. A countdown from n shows n, n-1, ..., 1, a second each, and closes
// the box with its default button a second after it showed 1 (a second after it opened for a
// countdown of 0 or 1). Headless the countdown runs on the queues' clock (virtual with
// QVL_VIRTUAL_TIMERS=1): the box waits for it unless the input script answers first or goes on
// with an event that a box does not let through; the box's record shows the text as it counts.
int MessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags,
               const MessageBoxExtras& extras);

// The text with every "<T>" (in any case) replaced by the number in decimal.
std::string CountdownText(const std::string& text, uint32_t seconds);
// A box of that size with its top-left asked at (x, y), kept inside the work area: first no
// further left or up than the area, then moved left and up by what passes its right and bottom
// edges (so the right and bottom edges win when the box is larger than the area).
Rect KeepInWorkArea(int x, int y, int width, int height, const Rect& workArea);

// The foundation's log installs itself here so headless boxes also reach the log file.
void SetMessageBoxLogHook(std::function<void(const std::string& line)> hook);

// Headless test support: answers to give, in order, and the boxes shown so far.
struct ShownMessageBox {
    std::string text, caption;  // the text as it shows now (a countdown's, as it counts)
    uint32_t flags = 0;
    int answer = 0;
    std::vector<std::string> texts = {};  // every text it showed, in order
};
void QueueMessageBoxAnswer(int answer);
std::vector<ShownMessageBox> TakeShownMessageBoxes();

// The desktop backend registers its implementation here when it is built.
using MessageBoxImpl = int (*)(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags,
                               const MessageBoxExtras& extras);
void SetDesktopMessageBoxImpl(MessageBoxImpl impl);

}  // namespace plat
