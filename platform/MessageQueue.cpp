// Per-thread message queues, the window records, sent messages across threads, paint and timer
// messages, nested loops and the quit signals. One lock guards every queue and the window
// table (platform/WindowRecords.h): messages are few and the lock is never held while a window
// procedure runs. Each queue has an eventfd that wakes its thread; a quit signal writes to a
// separate eventfd, which is safe inside a signal handler.
#include "platform/MessageQueue.h"

#include "platform/Error.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/WindowBackend.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRecords.h"
#include "platform/WorkerBusy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

// Declared ahead so that a SentMessage can hold a reference to the queue of the thread that sent
// it.
struct ThreadQueue;

// A message sent from another thread; it lives on the sender's stack until done.
struct SentMessage {
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    // Complete sets this last, with release order. The sender reads result only after it sees done
    // with acquire, so the result must be stored before done.
    std::atomic<bool> done{false};
    // Lets Complete wake the sender. Complete copies it before setting done, because the sender
    // may destroy this message as soon as done is true.
    std::shared_ptr<ThreadQueue> sender;
};

// One timer in a thread's queue; hwnd 0 marks a thread timer. due is on the QueueTickCount clock
// and is reset to now plus interval when Retrieve removes its WM_TIMER.
struct Timer {
    HWND hwnd = 0;
    uintptr_t id = 0;
    uint32_t interval = 0;
    uint64_t due = 0;
};

// One thread's posted and sent messages, quit flag, timers and paint turn. Other threads change it
// only under the shared lock, when they post or send to it.
struct ThreadQueue {
    explicit ThreadQueue(uint32_t thread) : threadId(thread) {}
    ~ThreadQueue() { close(wakeFd); }

    // Adds to the eventfd counter, which poll reports as readable until the owner Drains it. The
    // write's result is ignored: a waiting reader only needs the count to be non-zero.
    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
        // The display thread may be waiting inside the desktop's loop rather than in poll().
        if (IWindowBackend* display = GetWindowBackend(); display && display->DisplayThreadId() == threadId)
            display->Wake();
    }

    const uint32_t threadId;
    // Non-blocking, so that Drain can read until the read fails instead of blocking on an empty
    // counter.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::deque<MSG> posted;
    // Pointers into the senders' stacks. Each one is popped or swapped out under the lock before
    // it is completed, so AnswerOneSentMessage and EndQueue cannot both complete the same one.
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    // The next candidate id for a new thread timer. SetTimer skips 0 and ids still in use.
    uintptr_t nextThreadTimerId = 1;
    std::set<HWND> paintedThisTurn;  // windows already given a WM_PAINT in this turn
};

// The queues, beside the window table and under its lock.
struct QueueState {
    // Binds to the window table's lock, so that queues and window records change together under
    // one mutex.
    std::mutex& lock = detail::Table().lock;
    std::unordered_map<uint32_t, std::shared_ptr<ThreadQueue>> queues;
};

QueueState& State()
{
    static QueueState* state = new QueueState;  // threads may end after static destruction
    return *state;
}

using detail::FindOwnWindow;
using detail::FindWindow;
using detail::WindowRecord;

// When set, QueueTickCount returns g_virtualNow. That value changes only through
// SetVirtualTimerClock, or forward through AdvanceVirtualClock.
std::atomic<bool> g_virtualClock{false};
std::atomic<uint64_t> g_virtualNow{0};

// Written by the signal handler: lock-free atomics and a descriptor that is never closed.
std::atomic<int> g_signalFd{-1};
// The one thread whose Retrieve watches g_signalFd and turns a pending signal into WM_QUIT with
// code 0. Each call to InstallQuitSignalHandlers replaces it.
std::atomic<uint32_t> g_signalTarget{0};
// Set to 1 by the handler. Retrieve clears it with exchange, so several signals that arrive before
// one look yield a single quit.
std::atomic<int> g_signalPending{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// Reads the non-blocking eventfd until a read fails, which resets its counter to zero. The next
// poll then waits for a fresh write.
void Drain(int fd)
{
    uint64_t count;
    while (read(fd, &count, sizeof count) > 0) {}
}

// Completes a sent message; the sender may return (and free it) as soon as done is set.
void Complete(SentMessage* sm, LRESULT result)
{
    // Copied first: once done is stored, sm and the sender pointer inside it may already be gone.
    const std::shared_ptr<ThreadQueue> sender = sm->sender;
    sm->result = result;
    sm->done.store(true, std::memory_order_release);
    sender->Wake();
}

// Removes the thread's queue from the map and erases every window the thread owns. It takes the
// messages still waiting to be answered, then completes them with 0 outside the lock, so their
// senders stop waiting.
void EndQueue(const std::shared_ptr<ThreadQueue>& queue)
{
    std::deque<SentMessage*> unanswered;
    {
        QueueState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.queues.erase(queue->threadId);
        // Handles are collected first, because erasing records while the loop walks the window
        // table would break the iteration.
        std::vector<HWND> ended;
        for (const auto& [hwnd, window] : detail::Table().windows)
            if (window.threadId == queue->threadId)
                ended.push_back(hwnd);
        for (HWND hwnd : ended)
            detail::EraseWindow(hwnd);
        unanswered.swap(queue->sent);
    }
    for (SentMessage* sm : unanswered)
        Complete(sm, 0);
}

// Ends the thread's queue with the thread.
struct QueueOwner {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueOwner()
    {
        if (queue)
            EndQueue(queue);
    }
};
// Thread-local, so its destructor ends the queue as the thread exits. Other threads that still
// hold the shared_ptr can post to it or wake it safely until they let go.
thread_local QueueOwner t_owner;
// The time of the last message removed by GetMessage, by PeekMessage with PM_REMOVE, or by
// RunModalLoop; 0 before any.
thread_local uint32_t t_messageTime = 0;

// Creates the calling thread's queue on first use, after applying QVL_VIRTUAL_TIMERS once per
// process. Any call that needs a queue therefore registers the thread for posts and sends.
ThreadQueue& CurrentQueue()
{
    if (!t_owner.queue) {
        detail::ApplyVirtualTimersFromEnvironment();
        auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        QueueState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.queues[queue->threadId] = queue;
        t_owner.queue = std::move(queue);
    }
    return *t_owner.queue;
}

// Handles one message sent to the queue by another thread; false when there was none.
bool AnswerOneSentMessage(ThreadQueue& q)
{
    SentMessage* sm;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (q.sent.empty())
            return false;
        sm = q.sent.front();
        q.sent.pop_front();
        // The procedure runs only while the window exists and still belongs to this thread;
        // otherwise the sender gets 0. It is called after the lock is released, so it may post or
        // send in turn.
        if (const WindowRecord* w = FindWindow(sm->hwnd); w && w->threadId == q.threadId)
            proc = w->proc;
    }
    Complete(sm, proc ? proc(sm->hwnd, sm->message, sm->wParam, sm->lParam) : 0);
    return true;
}

// Waits for the descriptors, at most that long (kInfinite: no limit); false on time-out.
bool PollFor(pollfd* fds, nfds_t count, uint64_t deadline, uint32_t milliseconds)
{
    // Example: a deadline of 1500 with now at 1200 gives a 300 ms timeout. With now at 1600 it
    // gives 0, which makes the poll a plain check.
    int timeout = -1;
    if (milliseconds != kInfinite) {
        const uint64_t now = GetTickCount64();
        timeout = now >= deadline ? 0 : static_cast<int>(deadline - now);
    }
    const int rc = poll(fds, count, timeout);
    // False only when a zero-timeout poll found nothing. A positive timeout that runs out still
    // returns true, and the next call, now at or past the deadline, returns false.
    return rc != 0 || timeout != 0;  // an interruption counts as a wake-up: the caller looks again
}

// hwndFilter 0 matches any window. The range 0..0 matches every message; any other range is
// inclusive, so min 0x100 and max 0x108 accept both ends.
bool Matches(const MSG& m, HWND hwndFilter, uint32_t minFilter, uint32_t maxFilter)
{
    return (hwndFilter == 0 || m.hwnd == hwndFilter) &&
           ((minFilter == 0 && maxFilter == 0) || (m.message >= minFilter && m.message <= maxFilter));
}

// The dirty visible window of the queue's thread to paint next: the one invalidated first among
// those not yet painted in this turn; 0 for none. skipped tells whether a dirty window was left for
// the next turn. With the lock held.
HWND NextWindowToPaint(const ThreadQueue& q, HWND hwndFilter, uint32_t minFilter, uint32_t maxFilter, bool& skipped)
{
    HWND chosen = 0;
    uint64_t oldest = UINT64_MAX;
    for (const auto& [hwnd, w] : detail::Table().windows) {
        if (w.threadId != q.threadId || !w.Dirty() || !w.Visible() || w.minimized ||
            !Matches({hwnd, WM_PAINT}, hwndFilter, minFilter, maxFilter))
            continue;  // hidden windows keep their update rectangle until they are shown
        // Passed over but noted, so that Retrieve starts a new turn for it instead of going to
        // sleep.
        if (q.paintedThisTurn.count(hwnd)) {
            skipped = true;
        } else if (w.dirtySince < oldest) {
            oldest = w.dirtySince;
            chosen = hwnd;
        }
    }
    return chosen;
}

// Posts NIN_BALLOONTIMEOUT for the balloons of the thread's windows that are due, which then
// close; true when it posted any. With the lock held.
bool TimeOutBalloons(ThreadQueue& q, uint64_t now)
{
    bool posted = false;
    for (detail::TrayIcon& icon : detail::Table().trayIcons) {
        const WindowRecord* w = FindWindow(icon.data.hwnd);
        if (!icon.balloonShown || icon.balloonDue > now || !w || w->threadId != q.threadId)
            continue;
        // The balloon closes even without NIF_MESSAGE; only the notification depends on that flag.
        icon.balloonShown = false;
        icon.data.balloonTitle.clear();
        icon.data.balloonText.clear();
        if (icon.data.flags & NIF_MESSAGE) {
            // wParam carries the icon id, and the time is the tick truncated to 32 bits. Retrieve
            // picks the message up on its next pass through the posted list.
            q.posted.push_back({icon.data.hwnd, icon.data.callbackMessage, icon.data.id, LPARAM(NIN_BALLOONTIMEOUT),
                                static_cast<uint32_t>(now)});
            posted = true;
        }
    }
    return posted;
}

// The earliest time-out of a balloon of the thread's windows; false when none shows.
bool NextBalloonDue(const ThreadQueue& q, uint64_t& due)
{
    bool found = false;
    for (const detail::TrayIcon& icon : detail::Table().trayIcons) {
        const WindowRecord* w = FindWindow(icon.data.hwnd);
        // When nothing matches, due is left untouched and false is returned.
        if (icon.balloonShown && w && w->threadId == q.threadId && (!found || icon.balloonDue < due)) {
            due = icon.balloonDue;
            found = true;
        }
    }
    return found;
}

// The desktop backend when the thread is its display thread, else null.
IWindowBackend* DisplayBackendOf(uint32_t threadId)
{
    IWindowBackend* backend = GetWindowBackend();
    return backend && backend->DisplayThreadId() == threadId ? backend : nullptr;
}

// Retrieves the next message for the filters; waits for one when wait is set. A wait ends
// early, returning false, when stop is given and answers true. On the display thread the
// desktop's events are handled first, and waiting happens in the desktop's loop.
bool Retrieve(MSG& msg, HWND hwndFilter, uint32_t minFilter, uint32_t maxFilter, bool remove, bool wait,
              const std::function<bool()>* stop = nullptr)
{
    ThreadQueue& q = CurrentQueue();
    QueueState& s = State();
    for (;;) {
        if (stop && (*stop)()) {
            msg = {};
            return false;
        }
        // On the display thread, the backend's pending events are handled before the queue is
        // examined.
        if (IWindowBackend* display = DisplayBackendOf(q.threadId))
            display->ProcessEvents(wait);
        // Draining before looking means a wake that comes after this point leaves the descriptor
        // readable, so the wait below returns at once rather than missing the wake.
        Drain(q.wakeFd);
        const bool signalTarget = g_signalTarget.load() == q.threadId && g_signalFd.load() >= 0;
        if (signalTarget)
            Drain(g_signalFd.load());
        // Sent messages are answered before anything else and regardless of the filters, since
        // their senders are blocked until they are completed.
        while (AnswerOneSentMessage(q)) {}
        bool haveTimer = false;
        uint64_t nextDue = 0;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // A signal's quit replaces the code of any earlier PostQuitMessage with 0.
            if (signalTarget && g_signalPending.exchange(0)) {
                q.quit = true;
                q.quitCode = 0;
            }
            // The first matching posted message wins. Earlier messages that do not match stay
            // queued in their order.
            for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
                if (Matches(*it, hwndFilter, minFilter, maxFilter)) {
                    msg = *it;
                    if (remove)
                        q.posted.erase(it);
                    return true;
                }
            }
            const uint64_t now = QueueTickCount();
            // WM_QUIT comes only after every matching posted message. A peek that does not remove
            // it leaves the flag set.
            if (q.quit && Matches({0, WM_QUIT}, 0, minFilter, maxFilter)) {
                msg = {0, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<uint32_t>(now)};
                if (remove)
                    q.quit = false;
                return true;
            }
            // Paint after the posted messages and before the timers, once per window per turn.
            bool paintSkipped = false;
            if (const HWND paint = NextWindowToPaint(q, hwndFilter, minFilter, maxFilter, paintSkipped)) {
                msg = {paint, WM_PAINT, 0, 0, static_cast<uint32_t>(now)};
                if (remove)
                    q.paintedThisTurn.insert(paint);
                return true;
            }
            // Reached only when no window is left to paint. Clearing here lets windows skipped in
            // this turn be painted again after the timers have had their chance.
            q.paintedThisTurn.clear();  // the turn ends here
            Timer* next = nullptr;
            // Only the earliest-due matching timer may fire on this pass, even when several are
            // due.
            for (Timer& t : q.timers)
                if (Matches({t.hwnd, WM_TIMER}, hwndFilter, minFilter, maxFilter) && (!next || t.due < next->due))
                    next = &t;
            if (next && next->due <= now) {
                msg = {next->hwnd, WM_TIMER, next->id, 0, static_cast<uint32_t>(now)};
                // Measured from now rather than from the old due time, so a late timer fires once
                // instead of catching up. Example: interval 100, due 1000, now 1350 gives a next
                // due of 1450.
                if (remove)
                    next->due = now + next->interval;
                return true;
            }
            if (paintSkipped)
                continue;  // a window made dirty again while painting: the next turn paints it
            if (TimeOutBalloons(q, now))
                continue;
            // A non-waiting call, such as PeekMessage, ends here with nothing found.
            if (!wait)
                return false;
            haveTimer = next != nullptr;
            nextDue = haveTimer ? next->due : 0;
            // A balloon time-out that comes before the next timer becomes the wake-up target
            // instead.
            if (uint64_t due; NextBalloonDue(q, due) && (!haveTimer || due < nextDue)) {
                haveTimer = true;
                nextDue = due;
            }
        }
        // Nothing to retrieve: the headless input script's turn, then the clock's.
        const detail::IdleAnswer idle = detail::OnQueueIdle();
        // Delivered means the script produced something to retrieve, so the loop looks again
        // without waiting.
        if (idle.kind == detail::IdleAnswer::Delivered)
            continue;
        bool haveTarget = haveTimer;
        uint64_t target = nextDue;
        // The earlier of the timer and the script's time wins. Example: a timer due at 5000 and a
        // script wait until 4200 give a target of 4200.
        if (idle.kind == detail::IdleAnswer::WaitUntil) {
            target = haveTarget ? std::min(target, idle.until) : idle.until;
            haveTarget = true;
        }
        uint32_t waitFor = kInfinite;
        if (haveTarget) {
            // With the virtual clock nothing is slept. If the idle answer allows it and no worker
            // is busy, the clock jumps to the target and the loop looks again. Otherwise waitFor
            // stays infinite until some thread wakes this one.
            if (g_virtualClock.load()) {
                const bool mayAdvance = idle.kind == detail::IdleAnswer::WaitUntil || idle.clockMayAdvance;
                if (mayAdvance && !IsAnyWorkerBusy()) {  // nothing to do but wait: jump there
                    detail::AdvanceVirtualClock(target);
                    continue;
                }
            } else {
                const uint64_t now = QueueTickCount();
                // Clamped below kInfinite so that a far-off target never turns into an unbounded
                // wait. Example: a target of 10000 with now at 9250 waits 750 ms.
                waitFor = static_cast<uint32_t>(std::min<uint64_t>(target > now ? target - now : 0, kInfinite - 1));
            }
        }
        if (IWindowBackend* display = DisplayBackendOf(q.threadId)) {
            // The display thread waits in the backend instead, which is also given the signal
            // descriptor when this thread is the signal target.
            display->WaitForEvents(signalTarget ? g_signalFd.load() : -1, waitFor);
            continue;
        }
        // poll ignores an entry whose descriptor is -1, so a thread that is not the signal target
        // waits on its own wake descriptor alone.
        pollfd fds[2] = {{q.wakeFd, POLLIN, 0}, {signalTarget ? g_signalFd.load() : -1, POLLIN, 0}};
        // The result is ignored: the loop looks at the queue again either way.
        PollFor(fds, 2, GetTickCount64() + waitFor, waitFor);
    }
}

}  // namespace

HWND CreateWindowRecord(WNDPROC proc)
{
    WindowRecord record;
    // The record belongs to the calling thread, whose queue is created here if it has none yet.
    record.threadId = CurrentQueue().threadId;
    record.proc = proc;
    std::lock_guard<std::mutex> guard(State().lock);
    return detail::AddWindow(std::move(record));
}

bool DestroyWindowRecord(HWND hwnd)
{
    return DestroyWindow(hwnd);
}

bool IsWindow(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(State().lock);
    return FindWindow(hwnd) != nullptr;
}

uint32_t GetWindowThreadId(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const WindowRecord* w = FindWindow(hwnd);
    // 0 for an unknown window.
    return w ? w->threadId : 0;
}

bool SetWindowProc(HWND hwnd, WNDPROC proc)
{
    std::lock_guard<std::mutex> guard(State().lock);
    WindowRecord* w = FindOwnWindow(hwnd);
    if (w)
        w->proc = proc;
    return w != nullptr;
}

bool SetProp(HWND hwnd, const std::string& name, uintptr_t value)
{
    std::lock_guard<std::mutex> guard(State().lock);
    WindowRecord* w = FindWindow(hwnd);
    if (!w) {
        // Any thread may set a property; a new value under an existing name replaces the old one.
        SetLastError(EBADF);
        return false;
    }
    w->props[name] = value;
    return true;
}

uintptr_t GetProp(HWND hwnd, const std::string& name)
{
    std::lock_guard<std::mutex> guard(State().lock);
    const WindowRecord* w = FindWindow(hwnd);
    // Returns 0 both for a missing window and for a missing name, so a stored 0 cannot be told
    // apart from either.
    if (!w)
        return 0;
    auto it = w->props.find(name);
    return it == w->props.end() ? 0 : it->second;
}

uintptr_t RemoveProp(HWND hwnd, const std::string& name)
{
    std::lock_guard<std::mutex> guard(State().lock);
    WindowRecord* w = FindWindow(hwnd);
    if (!w)
        return 0;
    auto it = w->props.find(name);
    if (it == w->props.end())
        return 0;
    // Returns the removed value, or 0 when the window or the name is missing.
    const uintptr_t value = it->second;
    w->props.erase(it);
    return value;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> q;
    {
        QueueState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.queues.find(threadId);
        if (it == s.queues.end()) {
            // Fails for a thread that never created a queue or whose queue has ended.
            SetLastError(ESRCH);
            return false;
        }
        q = it->second;
        q->posted.push_back({0, message, wParam, lParam, static_cast<uint32_t>(QueueTickCount())});
    }
    // Woken outside the lock; the shared_ptr keeps the queue alive even if its thread ends
    // meanwhile.
    q->Wake();
    return true;
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // hwnd 0 posts to the calling thread's own queue.
    if (hwnd == 0)
        return PostThreadMessage(CurrentQueue().threadId, message, wParam, lParam);
    std::shared_ptr<ThreadQueue> q;
    {
        QueueState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        const WindowRecord* w = FindWindow(hwnd);
        auto it = w ? s.queues.find(w->threadId) : s.queues.end();
        if (it == s.queues.end()) {
            // A window whose thread no longer has a queue fails in the same way as an unknown
            // window.
            SetLastError(EBADF);
            return false;
        }
        q = it->second;
        q->posted.push_back({hwnd, message, wParam, lParam, static_cast<uint32_t>(QueueTickCount())});
    }
    q->Wake();
    return true;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> guard(State().lock);
    // A flag rather than a queued message, so a second call only replaces the code. No wake is
    // sent, so it takes effect when this thread next retrieves a message.
    q.quit = true;
    q.quitCode = exitCode;
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Also ensures t_owner.queue is set, which the cross-thread path stores as the sender.
    ThreadQueue& self = CurrentQueue();
    std::shared_ptr<ThreadQueue> target;
    WNDPROC proc = nullptr;
    SentMessage sm;
    {
        QueueState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        const WindowRecord* w = FindWindow(hwnd);
        if (!w) {
            SetLastError(EBADF);
            return 0;
        }
        // On the owning thread the procedure is called directly, after the lock is released.
        if (w->threadId == self.threadId) {
            proc = w->proc;
        } else {
            auto it = s.queues.find(w->threadId);
            // A window whose thread has no queue gives 0 without setting an error.
            if (it == s.queues.end())
                return 0;
            target = it->second;
            sm.hwnd = hwnd;
            sm.message = message;
            sm.wParam = wParam;
            sm.lParam = lParam;
            sm.sender = t_owner.queue;
            // Queued by pointer: sm lives on this stack until done, and EndQueue completes it with
            // 0 if the target thread ends first.
            target->sent.push_back(&sm);
        }
    }
    if (!target)
        return proc ? proc(hwnd, message, wParam, lParam) : 0;
    target->Wake();
    for (;;) {
        // While it waits, the caller answers messages sent to its own thread, so two threads
        // sending to each other do not block each other forever.
        Drain(self.wakeFd);
        if (AnswerOneSentMessage(self))
            continue;
        if (sm.done.load(std::memory_order_acquire))
            return sm.result;
        pollfd fd{self.wakeFd, POLLIN, 0};
        // A deadline of 0 with kInfinite means no time-out; each wake leads to another check of
        // done.
        PollFor(&fd, 1, 0, kInfinite);
    }
}

bool GetMessage(MSG& msg, HWND hwndFilter, uint32_t minFilter, uint32_t maxFilter)
{
    // Without a stop callback a waiting Retrieve returns only with a message, so GetMessage
    // returns false only for WM_QUIT.
    Retrieve(msg, hwndFilter, minFilter, maxFilter, true, true);
    t_messageTime = msg.time;
    return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg, HWND hwndFilter, uint32_t minFilter, uint32_t maxFilter, uint32_t removeFlags)
{
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    const bool found = Retrieve(msg, hwndFilter, minFilter, maxFilter, remove, false);
    // A peek that does not remove the message leaves GetMessageTime unchanged.
    if (found && remove)
        t_messageTime = msg.time;
    return found;
}

uint32_t GetMessageTime()
{
    return t_messageTime;
}

LRESULT DispatchMessage(const MSG& msg)
{
    // WM_PAINT for a window goes through detail::SendPaint. Any other message calls the procedure
    // found under the lock, after releasing it, and gives 0 when there is none.
    if (msg.message == WM_PAINT && msg.hwnd != 0)
        return detail::SendPaint(msg.hwnd);
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (const WindowRecord* w = FindOwnWindow(msg.hwnd))
            proc = w->proc;
    }
    return proc ? proc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t milliseconds)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> guard(State().lock);
    if (hwnd != 0 && !FindOwnWindow(hwnd))
        return 0;
    // Intervals below kMinimumTimerInterval are raised to it, and the first firing is one interval
    // from now.
    const uint32_t interval = std::max(milliseconds, kMinimumTimerInterval);
    const uint64_t due = QueueTickCount() + interval;
    auto it =
        std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // An existing pair of window and id is restarted with the new interval rather than added a
    // second time.
    if (it != q.timers.end()) {
        it->interval = interval;
        it->due = due;
        return id == 0 ? 1 : id;
    }
    if (hwnd == 0) {  // a new thread timer gets an id of its own
        auto used = [&](uintptr_t candidate) {
            return std::any_of(q.timers.begin(), q.timers.end(),
                               [&](const Timer& t) { return t.hwnd == 0 && t.id == candidate; });
        };
        // Example: with nextThreadTimerId at 3 and thread timer 3 in use, the new id is 4 and the
        // counter moves to 5.
        do
            id = q.nextThreadTimerId++;
        while (id == 0 || used(id));
    }
    q.timers.push_back({hwnd, id, interval, due});
    // Id 0 is reported as 1, and 0 is returned only when the window is rejected above.
    return id == 0 ? 1 : id;
}

bool KillTimer(HWND hwnd, uintptr_t id)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> guard(State().lock);
    // Only the calling thread's timers are searched. EINVAL is set when none matched.
    const size_t removed = std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (removed == 0)
        SetLastError(EINVAL);
    return removed != 0;
}

void SetVirtualTimerClock(bool enabled, uint64_t startMilliseconds)
{
    // The start is stored before the flag, so a reader that sees the clock enabled also sees its
    // start.
    g_virtualNow.store(startMilliseconds);
    g_virtualClock.store(enabled);
}

uint64_t QueueTickCount()
{
    return g_virtualClock.load() ? g_virtualNow.load() : GetTickCount64();
}

namespace {
// Uses only steps allowed in a signal handler: atomic stores and a write to an eventfd. errno is
// restored so that the interrupted code does not see it change.
void OnQuitSignal(int)
{
    const int savedErrno = errno;
    g_signalPending.store(1);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(g_signalFd.load(), &one, sizeof one);
    errno = savedErrno;
}
}  // namespace

bool InstallQuitSignalHandlers(uint32_t threadId)
{
    // The descriptor is created once for the process and never closed. When two threads race here,
    // the one that loses closes its own descriptor.
    if (g_signalFd.load() < 0) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int expected = -1;
        if (fd < 0) {
            SetLastErrorFromErrno();
            return false;
        }
        if (!g_signalFd.compare_exchange_strong(expected, fd))
            close(fd);
    }
    g_signalTarget.store(threadId);
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // Wake the thread so that it starts watching for the signals now.
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        auto it = State().queues.find(threadId);
        if (it != State().queues.end())
            q = it->second;
    }
    if (q)
        q->Wake();
    return true;
}

bool PostToThreadWindows(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        for (const auto& [hwnd, window] : detail::Table().windows)
            if (window.threadId == threadId)
                windows.push_back(hwnd);
    }
    // A thread with no windows gets the message on its own queue instead.
    if (windows.empty())
        return PostThreadMessage(threadId, message, wParam, lParam);
    std::sort(windows.begin(), windows.end());  // oldest first
    for (HWND hwnd : windows)
        PostMessage(hwnd, message, wParam, lParam);  // one destroyed meanwhile is skipped
    // Returns true even when some of the window posts failed.
    return true;
}

bool PostBroadcastsToThreadWindows(BroadcastListener& listener, uint32_t threadId)
{
    // Each broadcast is passed on with wParam and lParam of 0.
    return listener.Start([threadId](uint32_t message) { PostToThreadWindows(threadId, message, 0, 0); });
}

namespace detail {

void ApplyVirtualTimersFromEnvironment()
{
    static std::once_flag once;
    // Runs once per process. It applies only to the headless backend, leaves a virtual clock that
    // is already enabled alone, and otherwise starts the virtual clock at the real tick count.
    std::call_once(once, [] {
        if (GetEnv("QVL_VIRTUAL_TIMERS") == "1" && CurrentBackend() == Backend::Headless && !g_virtualClock.load())
            SetVirtualTimerClock(true, GetTickCount64());
    });
}

// Counts every timer and balloon of the calling thread, ignoring filters. Returns 0 when one is
// overdue and kInfinite when there are none.
uint32_t MillisecondsToNextTimer()
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> guard(State().lock);
    uint64_t due = 0;
    bool found = NextBalloonDue(q, due);
    for (const Timer& t : q.timers) {
        if (!found || t.due < due)
            due = t.due;
        found = true;
    }
    if (!found)
        return kInfinite;
    const uint64_t now = QueueTickCount();
    return static_cast<uint32_t>(std::min<uint64_t>(due > now ? due - now : 0, kInfinite - 1));
}

void KillWindowTimers(HWND hwnd)
{
    // Searches every thread's queue and takes no lock of its own. It also drops the window from
    // each thread's painted set.
    for (auto& [thread, queue] : State().queues) {
        std::erase_if(queue->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
        queue->paintedThisTurn.erase(hwnd);
    }
}

void WakeThread(uint32_t threadId)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        auto it = State().queues.find(threadId);
        if (it != State().queues.end())
            queue = it->second;
    }
    // Does nothing for a thread that has no queue.
    if (queue)
        queue->Wake();
}

void WakeAllQueues()
{
    std::vector<std::shared_ptr<ThreadQueue>> queues;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        for (const auto& [thread, queue] : State().queues)
            queues.push_back(queue);
    }
    for (const auto& queue : queues)
        queue->Wake();
}

void AdvanceVirtualClock(uint64_t tick)
{
    uint64_t current = g_virtualNow.load();
    // The compare-exchange loop only moves the clock forward: with the clock at 2000, a tick of
    // 1500 leaves it there. All queues are woken either way.
    while (current < tick && !g_virtualNow.compare_exchange_weak(current, tick)) {}
    WakeAllQueues();  // other threads' timers may be due now
}

bool RunModalLoop(const std::function<bool()>& finished)
{
    MSG msg;
    while (!finished()) {
        // finished also serves as the stop callback, so a wait ends as soon as it answers true.
        // Retrieve checks it on each of its passes.
        if (!Retrieve(msg, 0, 0, 0, true, true, &finished))
            return true;
        t_messageTime = msg.time;
        if (msg.message == WM_QUIT) {
            // Posted again so that the enclosing message loop also sees the quit with the same
            // code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        DispatchMessage(msg);
    }
    return true;
}

bool WaitReadableAnsweringSentMessages(int fd, uint32_t milliseconds)
{
    ThreadQueue* q = t_owner.queue.get();  // a thread without a queue has nothing to answer
    // The deadline is unused when the wait is infinite.
    const uint64_t deadline = milliseconds == kInfinite ? 0 : GetTickCount64() + milliseconds;
    for (;;) {
        if (q) {
            Drain(q->wakeFd);
            while (AnswerOneSentMessage(*q)) {}
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {q ? q->wakeFd : -1, POLLIN, 0}};
        const bool woken = PollFor(fds, 2, deadline, milliseconds);
        // Errors and a hang-up count as ready, so the caller finds out through its own read
        // instead of this loop spinning on the descriptor.
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            return true;
        if (!woken)
            return false;
    }
}

}  // namespace detail

}  // namespace plat
