// Message boxes: the headless backend, and the choice of backend.
#include "platform/MessageBox.h"

#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

namespace plat {

namespace {

// Shared by the headless boxes and the desktop hook; lock guards every field.
struct HeadlessState {
    std::mutex lock;
    std::function<void(const std::string&)> logHook;
    // Answers from QueueMessageBoxAnswer, taken first in, first out, one per box shown.
    std::deque<int> answers;
    // Finished boxes with their answers, drained by TakeShownMessageBoxes.
    std::vector<ShownMessageBox> shown;
    std::vector<ShownMessageBox> history;  // every box, for dumps; answer 0 while a box is open
    MessageBoxImpl desktop = nullptr;
};

HeadlessState& State()
{
    static HeadlessState* state = new HeadlessState;  // used until the very end of the process
    return *state;
}

}  // namespace

namespace {
std::atomic<int> g_fixedBackend{-1};  // a Backend fixed by SetCurrentBackend, else -1
}  // namespace

Backend CurrentBackend()
{
    if (const int fixed = g_fixedBackend.load(); fixed >= 0)
        return static_cast<Backend>(fixed);
    // Any value other than the two names falls through to detecting a display.
    const std::string chosen = GetEnv("QVL_PLATFORM");
    if (chosen == "headless")
        return Backend::Headless;
    if (chosen == "desktop")
        return Backend::Desktop;
    return HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY") ? Backend::Desktop : Backend::Headless;
}

void SetCurrentBackend(Backend backend)
{
    g_fixedBackend.store(static_cast<int>(backend));
}

int DefaultAnswer(uint32_t flags)
{
    // The row is chosen by the low four bits and the button by bits 8 to 11. For example, flags
    // 0x104 give {IDYES, IDNO} and button 1, which is IDNO. An out-of-range type uses row 0, and
    // an out-of-range button uses the row's first button.
    static const std::vector<int> rows[] = {
        {IDOK},        {IDOK, IDCANCEL},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL},
    };
    const uint32_t type = flags & 0xF;
    const std::vector<int>& row = type < std::size(rows) ? rows[type] : rows[0];
    const size_t button = (flags >> 8) & 0xF;
    return button < row.size() ? row[button] : row[0];
}

int MessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags)
{
    return MessageBox(owner, text, caption, flags, MessageBoxExtras{});
}

int MessageBox(uintptr_t owner, const std::string& text, const std::string& caption, uint32_t flags,
               const MessageBoxExtras& extras)
{
    HeadlessState& s = State();
    MessageBoxImpl desktop;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The pointer is copied under the lock and called without it, so the desktop box can run a
        // loop freely.
        desktop = s.desktop;
    }
    if (desktop && CurrentBackend() == Backend::Desktop)
        return desktop(owner, text, caption, flags, extras);

    const bool counting = (extras.flags & MessageBoxExtras::kCountdown) != 0;
    const std::string shown = counting ? CountdownText(text, extras.seconds) : text;
    const std::string line = caption + ": " + shown;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::function<void(const std::string&)> hook;
    // The default answer is overridden first by a queued answer, else by a scripted one.
    int answer = DefaultAnswer(flags);
    bool queued = false;
    size_t index;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        hook = s.logHook;
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
            queued = true;
        }
        // The history entry is addressed by index, since history only grows while the box is open.
        index = s.history.size();
        s.history.push_back({shown, caption, flags, 0, {shown}});
    }
    if (hook)
        hook(line);
    int scripted = 0;
    if (!queued && counting) {
        // The countdown follows the queues' clock; a thread timer wakes the loop every second.
        uint32_t left = extras.seconds;
        uint64_t ticksSeen = 0;
        bool over = false;
        const uint64_t start = QueueTickCount();
        // A zero timer means it failed; the loop then re-checks the countdown only when other
        // messages arrive.
        const uintptr_t timer = SetTimer(0, 0, 1000);
        const auto expired = [&] {
            // The loop catches up one step per whole second elapsed. With seconds 3: after 1 s the
            // text shows 2, after 2 s it shows 1, and after 3 s the box expires. With 0 or 1, it
            // expires at the first second.
            const uint64_t ticks = (QueueTickCount() - start) / 1000;
            for (; ticksSeen < ticks && !over; ++ticksSeen) {
                if (left < 2) {
                    over = true;
                    break;
                }
                const std::string now = CountdownText(text, --left);
                std::lock_guard<std::mutex> guard(s.lock);
                s.history[index].text = now;
                s.history[index].texts.push_back(now);
            }
            return over;
        };
        // Expiry returns false and keeps the default answer.
        if (detail::AwaitMessageBoxAnswer(caption, scripted, expired))
            answer = scripted;
        if (timer)
            KillTimer(0, timer);
    } else if (!queued && detail::AwaitMessageBoxAnswer(caption, scripted)) {
        // Without a queued answer, the input script may answer while the box is open.
        answer = scripted;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The final answer replaces the 0 the history held while the box was open.
        s.history[index].answer = answer;
        s.shown.push_back(s.history[index]);
    }
    return answer;
}

std::string CountdownText(const std::string& text, uint32_t seconds)
{
    // Replaces each "<T>" or "<t>"; for example, "Closing in <T>s" with 5 becomes "Closing in 5s".
    const std::string number = std::to_string(seconds);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (i + 3 <= text.size() && text[i] == '<' && (text[i + 1] == 'T' || text[i + 1] == 't') &&
            text[i + 2] == '>') {
            out += number;
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

Rect KeepInWorkArea(int x, int y, int width, int height, const Rect& workArea)
{
    // The box is first pushed inside the left and top edges, then shifted to fit the right and
    // bottom edges. So a box wider than the area ends flush right and extends past the left edge.
    // For example, with an area of 0 to 100, x 90 and width 30 give x 70.
    x = std::max(x, workArea.left);
    y = std::max(y, workArea.top);
    if (x + width > workArea.right)
        x -= x + width - workArea.right;
    if (y + height > workArea.bottom)
        y -= y + height - workArea.bottom;
    return Rect{x, y, x + width, y + height};
}

void SetMessageBoxLogHook(std::function<void(const std::string& line)> hook)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().logHook = std::move(hook);
}

void QueueMessageBoxAnswer(int answer)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().answers.push_back(answer);
}

std::vector<ShownMessageBox> TakeShownMessageBoxes()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // Empties the list, so each box is returned by only one call.
    return std::exchange(State().shown, {});
}

namespace detail {
std::vector<ShownMessageBox> GetMessageBoxHistory()
{
    std::lock_guard<std::mutex> guard(State().lock);
    // Copies all entries, including any open box with answer 0.
    return State().history;
}
}  // namespace detail

void SetDesktopMessageBoxImpl(MessageBoxImpl impl)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().desktop = impl;
}

}  // namespace plat
