// Inside the platform only: the window table that the message queue, the window calls, the
// tray and the headless screen share, under the one lock that also guards the message queues,
// and the hooks between the queue's retrieval loop and the headless input script.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/Surface.h"
#include "platform/Tray.h"
#include "platform/Window.h"

namespace plat::detail {

struct WindowRecord {
    uint32_t threadId = 0;
    WNDPROC proc = nullptr;
    std::map<std::string, uintptr_t> props;

    // Made by CreateWindowEx (a class, WM_NCCREATE and WM_NCDESTROY) or a bare record.
    bool hasClass = false;
    std::string className;
    uint32_t classStyle = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    HWND owner = 0;
    Rect rect;  // screen pixels, size clamped
    Rect normalRect;  // the rectangle when neither minimized nor maximized
    bool minimized = false;
    bool maximized = false;
    std::string caption;
    int type = 0;
    std::string name;
    uint8_t alpha = 255;  // constant alpha of a layered window
    bool alphaSet = false;

    std::vector<uint32_t> pixels;  // the backing buffer, rect's size; empty for an empty window
    Rect update;  // the update rectangle, client pixels
    bool erase = false;
    bool beganPaint = false;  // BeginPaint ran since the last WM_PAINT was dispatched
    bool destroying = false;  // DestroyWindow is sending its last messages
    uint64_t dirtySince = 0;  // order of invalidation, for painting the oldest first

    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    bool Enabled() const { return (style & WS_DISABLED) == 0; }
    bool Topmost() const { return (exStyle & WS_EX_TOPMOST) != 0; }
    bool Dirty() const { return !update.IsEmpty(); }
};

struct TrayIcon {
    NOTIFYICONDATA data;  // flags: which fields were ever given
    bool balloonShown = false;
    uint64_t balloonDue = 0;  // the queue tick at which the shown balloon times out
};

// A balloon shows for its timeout held between these, as the shell does.
inline constexpr uint32_t kBalloonMinTimeout = 10000, kBalloonMaxTimeout = 30000;

struct WindowTable {
    std::mutex lock;  // guards this table and every message queue
    std::unordered_map<HWND, WindowRecord> windows;
    HWND nextHandle = 1;
    std::vector<HWND> zOrder;  // every window, the top one first (bands applied when read)
    HWND capture = 0, focus = 0, active = 0;
    std::map<std::string, WNDCLASS> classes;
    std::vector<TrayIcon> trayIcons;  // in order of addition
    uint64_t invalidations = 0;
};

WindowTable& Table();
WindowRecord* FindWindow(HWND hwnd);  // with the lock held
WindowRecord* FindOwnWindow(HWND hwnd);  // with the lock held; of the calling thread, else the last error

// With the lock held: gives the record a new handle and puts it on top of the z-order.
HWND AddWindow(WindowRecord&& record);
// With the lock held: forgets the window everywhere in the table (z-order, capture, focus,
// activation, tray icons, timers) and erases its record.
void EraseWindow(HWND hwnd);
// With the lock held: removes the window's timers from every queue.
void KillWindowTimers(HWND hwnd);
// Wakes the thread's message loop (without the lock).
void WakeThread(uint32_t threadId);
// Activates the window as SetActiveWindow does, with that WA_* state (a click: WA_CLICKACTIVE).
bool ActivateWindow(HWND hwnd, uint32_t how);
// Dismisses the open menu when the window owns it (the window is being destroyed).
void EndMenuOwnedBy(HWND hwnd);
// Chooses the open menu's item whose shown text (without "&") is path ("a|b" through a
// submenu, which gets WM_INITMENUPOPUP as it opens); false with the problem when it cannot.
bool ChooseMenuPath(const std::string& path, std::string& problem);
// The open menu's owner window, 0 when no menu is open.
HWND GetOpenMenuOwner();
// The open menu's items for a dump: id, shown text (submenu items as "a|b"), flag words.
std::vector<std::string> DescribeOpenMenu();
// Sends WM_PAINT to a window of the calling thread; a procedure that did not call BeginPaint
// leaves the window validated, so an unanswered WM_PAINT does not come back for ever.
LRESULT SendPaint(HWND hwnd);

// The windows in z-order with the topmost band first; with the lock held.
std::vector<HWND> ZOrderWithBands();

// ---- Between the retrieval loop and the headless input script -------------------------------

// What a message loop that has nothing to retrieve should do next.
struct IdleAnswer {
    enum Kind {
        Nothing,  // no input to deliver: wait for messages or timers as usual
        Delivered,  // an event was delivered: look at the queue again
        WaitUntil,  // the script waits until the queue tick "until", dispatching meanwhile
    } kind = Nothing;
    uint64_t until = 0;
    bool clockMayAdvance = true;  // whether the virtual clock may jump to the next timer
};
// Called by a waiting retrieval of the calling thread, without the lock.
IdleAnswer OnQueueIdle();

// Runs a nested message loop on the calling thread until finished() is true; false when it
// met WM_QUIT (which it posts again for the outer loop).
bool RunModalLoop(const std::function<bool()>& finished);

// QVL_VIRTUAL_TIMERS=1 on the headless screen: the queues run on the virtual clock from now on,
// starting at the tick count of this moment. Only the first call counts.
void ApplyVirtualTimersFromEnvironment();
// Wakes every thread's message loop (the virtual clock moved, a worker finished).
void WakeAllQueues();
// How long until the calling thread's next timer or balloon time-out is due: 0 when one is
// due now, kInfinite when there is none. The desktop's own nested loops wake for it.
uint32_t MillisecondsToNextTimer();
// Moves the virtual clock forward to that tick (never back) and wakes the loops.
void AdvanceVirtualClock(uint64_t tick);

// The headless box's answer: asks the input script, running a nested loop for it; returns
// false when no script on this thread can answer, so the box takes its default. A box with a
// countdown gives expired, which the loop asks after each message: the box then stays open
// until it answers true (or the script answers or closes the box), script or not.
bool AwaitMessageBoxAnswer(const std::string& caption, int& answer, const std::function<bool()>& expired = {});
// Every message box shown so far, in order; those still open have answer 0.
std::vector<ShownMessageBox> GetMessageBoxHistory();

// The headless screen's log: standard error and the log hook; callable under any lock.
void HeadlessLog(const std::string& line);

// ---- What both backends deliver, on the thread that owns the windows ------------------------

// A press on a window: when it is not the active one, WM_MOUSEACTIVATE decides whether the
// press activates it (WA_CLICKACTIVE; never for WS_EX_NOACTIVATE) and whether the press goes
// on; then WM_SETCURSOR. False when the press is eaten or the window is gone.
bool ActivateForPress(HWND target, uint32_t downMessage);
// The end of the user's session: WM_QUERYENDSESSION to each window of the calling thread until
// one refuses, then WM_ENDSESSION (1 when all agreed) to each. True when all agreed.
bool EndSession();
// WM_POWERBROADCAST with the event (PBT_*) to each window of the calling thread.
void BroadcastPower(uint32_t event);
// The shell's taskbar was made again: every tray icon is forgotten and "TaskbarCreated" is
// posted to each window of the calling thread.
void AnnounceTaskbarCreated();

}  // namespace plat::detail
