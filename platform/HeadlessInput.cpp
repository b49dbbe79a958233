// The headless input script: its lines are read once the thread that owns the windows first
// waits in a message loop, and each event is delivered when that thread's queue has nothing
// else to do, by whichever loop is waiting (the main loop, a menu's, a message box's). An event
// that takes several steps (a click is a press and a release) delivers them one at a time, each
// when the queue is empty again, so the press's handling is over before the release is aimed.
#include "platform/HeadlessScreen.h"

#include "platform/File.h"
#include "platform/Input.h"
#include "platform/Instance.h"
#include "platform/Menu.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/Window.h"
#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sstream>

namespace plat {

namespace {

// One recursive lock guards every field except the log's. It has to be recursive because
// OnQueueIdle holds it while ReadScriptFromEnvironment calls StartInputScript, which takes it
// again.
struct InputState {
    std::recursive_mutex lock;
    bool environmentRead = false;  // QVL_HEADLESS_INPUT looked at
    bool haveScript = false;
    // Set, together with thread, the first time a thread that owns windows goes idle with a script
    // loaded; only that thread delivers afterwards.
    bool started = false;
    uint32_t thread = 0;  // the thread that delivers
    std::deque<std::pair<int, std::string>> lines;  // line number, text
    std::deque<std::function<void()>> steps;  // the rest of the event being delivered
    bool waiting = false;
    // A deadline in QueueTickCount units, checked by OnQueueIdle; a wait never blocks the thread.
    uint64_t waitUntil = 0;
    bool ended = false;
    // A message box waiting for its answer.
    bool boxOpen = false;
    bool boxAnswered = false;
    bool boxCounting = false;  // it closes itself when its countdown ends, script or not
    int boxAnswer = 0;
    uint32_t buttons = 0;  // MK_LBUTTON, MK_RBUTTON held
    SheetInputHandler sheetHandler;
    // The log has a lock of its own, taken last, so that anyone may log under any other lock.
    std::mutex logLock;
    std::function<void(const std::string&)> logHook;
};

InputState& State()
{
    // Never destroyed, so the state outlives the destructors of other statics.
    static InputState* state = new InputState;
    return *state;
}

void Log(const std::string& line)
{
    detail::HeadlessLog(line);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// A decimal or 0x hexadecimal integer of the whole word.
bool ParseInt(const std::string& word, long long& value)
{
    // stoll throws on words that are not numbers and on values out of range; both end up as false.
    // Words over 20 characters are refused before parsing.
    if (word.empty() || word.size() > 20)
        return false;
    try {
        size_t used = 0;
        // stoll in base 16 accepts the "0x" prefix itself. "0x" alone parses only "0", so used is
        // 1 and the word is refused, because the whole word must be used.
        value = std::stoll(word, &used, word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? 16 : 10);
        return used == word.size();
    } catch (...) {
        return false;
    }
}

// Coordinates are limited to the signed 16-bit range.
bool ParseCoordinate(const std::string& word, int& value)
{
    long long v;
    if (!ParseInt(word, v) || v < -32768 || v > 32767)
        return false;
    value = int(v);
    return true;
}

// The windows of the calling thread, oldest first.
std::vector<HWND> ThreadWindows()
{
    std::vector<HWND> windows;
    // Takes the window table's lock, so a caller must not already hold it.
    std::lock_guard<std::mutex> guard(detail::Table().lock);
    for (const auto& [hwnd, w] : detail::Table().windows)
        if (w.threadId == GetCurrentThreadId())
            windows.push_back(hwnd);
    std::sort(windows.begin(), windows.end());
    return windows;
}

// Whether a menu of a window of the calling thread is open.
bool MenuOpenHere()
{
    const HWND owner = detail::GetOpenMenuOwner();
    return owner != 0 && GetWindowThreadId(owner) == GetCurrentThreadId();
}

// ---- Mouse ----------------------------------------------------------------------------------

enum class Button { Left, Right };

bool ParseButton(const std::vector<std::string>& w, size_t at, Button& button)
{
    // A missing button word keeps the caller's default (left). A button word has to be the last
    // word of the line.
    if (w.size() <= at)
        return true;
    if (w[at] == "left" || w[at] == "right") {
        button = w[at] == "left" ? Button::Left : Button::Right;
        return w.size() == at + 1;
    }
    return false;
}

// The window that gets a mouse message at the screen point: the capture window, else the one
// under the point; 0 for none.
HWND MouseTarget(Point p, bool& captured)
{
    const HWND capture = GetCapture();
    captured = capture != 0;
    // While a window has the mouse captured, it gets every mouse message wherever the point is.
    return capture ? capture : WindowFromPoint(p);
}

LPARAM ClientParam(HWND hwnd, Point p)
{
    ScreenToClient(hwnd, p);
    return MakeParam(p.x, p.y);
}

void PostMouse(HWND hwnd, uint32_t message, Point p)
{
    // wParam carries the buttons held at that moment, in MK_ flags.
    PostMessage(hwnd, message, State().buttons, ClientParam(hwnd, p));
}

// A button press at the point: activation as WM_MOUSEACTIVATE answers, the cursor message,
// then the press (or, for a window of a CS_DBLCLKS class, the double click when asked).
void Press(Point p, Button button, bool doubleClick)
{
    SetCursorPos(p.x, p.y);
    bool captured;
    const HWND target = MouseTarget(p, captured);
    if (!target) {
        Log("input: no window at " + std::to_string(p.x) + "," + std::to_string(p.y) + " for the press");
        return;
    }
    const uint32_t down = button == Button::Left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    uint32_t message = down;
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        const detail::WindowRecord* w = detail::FindWindow(target);
        // Only a class with CS_DBLCLKS gets the double-click message; any other gets the second
        // press as a plain press.
        if (doubleClick && w && (w->classStyle & CS_DBLCLKS))
            message = button == Button::Left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
    }
    // A captured window is pressed without asking it about activation.
    if (!captured && !detail::ActivateForPress(target, down))
        return;  // the click only activated (or did nothing)
    // The bit is set before posting, so the press's own wParam already shows its button held.
    State().buttons |= button == Button::Left ? MK_LBUTTON : MK_RBUTTON;
    PostMouse(target, message, p);
}

void Release(Point p, Button button)
{
    SetCursorPos(p.x, p.y);
    // The bit is cleared before posting, so the release's wParam no longer shows its button.
    State().buttons &= ~(button == Button::Left ? MK_LBUTTON : MK_RBUTTON);
    bool captured;
    if (const HWND target = MouseTarget(p, captured))
        PostMouse(target, button == Button::Left ? WM_LBUTTONUP : WM_RBUTTONUP, p);
    else
        Log("input: no window at " + std::to_string(p.x) + "," + std::to_string(p.y) + " for the release");
}

void Move(Point p)
{
    SetCursorPos(p.x, p.y);
    bool captured;
    const HWND target = MouseTarget(p, captured);
    if (!target)
        return;  // the cursor moved over nothing of ours
    // WM_SETCURSOR goes only to a window that is not capturing, with the window itself as the
    // cursor's window and HTCLIENT as the hit-test code.
    if (!captured)
        SendMessage(target, WM_SETCURSOR, target, MakeParam(HTCLIENT, int(WM_MOUSEMOVE)));
    // Handling WM_SETCURSOR may have destroyed the window.
    if (IsWindow(target))
        PostMouse(target, WM_MOUSEMOVE, p);
}

// ---- Keys -----------------------------------------------------------------------------------

struct Key {
    uint32_t vk = 0;
    uint32_t character = 0;  // 0: no WM_CHAR
};

bool ParseKey(const std::string& name, Key& key)
{
    // A single letter or digit: the virtual key is its upper-case ASCII code, and the character
    // keeps the case as written, so "a" gives VK 0x41 and the character 'a'.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        key.vk = AsciiUpper(static_cast<unsigned char>(name[0]));
        key.character = static_cast<unsigned char>(name[0]);
        return true;
    }
    static const struct {
        const char* name;
        uint32_t vk;
        uint32_t character;
    } keys[] = {
        {"Escape", VK_ESCAPE, 0x1B}, {"Return", VK_RETURN, '\r'},  {"Enter", VK_RETURN, '\r'}, {"Tab", VK_TAB, '\t'},
        {"Space", VK_SPACE, ' '},    {"Backspace", VK_BACK, 0x08}, {"Up", VK_UP, 0},           {"Down", VK_DOWN, 0},
        {"Left", VK_LEFT, 0},        {"Right", VK_RIGHT, 0},       {"Home", VK_HOME, 0},       {"End", VK_END, 0},
        {"PageUp", VK_PRIOR, 0},     {"PageDown", VK_NEXT, 0},     {"Delete", VK_DELETE, 0},
    };
    for (const auto& k : keys) {
        if (NamesEqual(name, k.name)) {
            key = {k.vk, k.character};
            return true;
        }
    }
    // "F1" to "F12" map onto VK_F1 onward, so "F5" gives VK_F1 + 4; "F" alone fails, because an
    // empty number does not parse.
    if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
        long long n;
        if (ParseInt(name.substr(1), n) && n >= 1 && n <= 12) {
            key = {uint32_t(VK_F1 + n - 1), 0};
            return true;
        }
    }
    return false;
}

HWND KeyTarget()
{
    const HWND focus = GetFocus();
    // With no focused window, the active window gets the keys.
    return focus ? focus : GetActiveWindow();
}

// ---- The events -----------------------------------------------------------------------------

void Then(std::function<void()> step)
{
    // Steps run one per idle turn of the delivering thread, in the order they were added.
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    State().steps.push_back(std::move(step));
}

// A press while a menu is open dismisses it, as a click outside does, and goes no further.
bool DismissedMenu(const std::string& what)
{
    if (!MenuOpenHere())
        return false;
    EndMenu();
    Log("input: " + what + " dismissed the open menu");
    return true;
}

bool DeliverMouse(const std::string& event, const std::vector<std::string>& w)
{
    Point p;
    if (w.size() < 3 || !ParseCoordinate(w[1], p.x) || !ParseCoordinate(w[2], p.y))
        return false;
    if (event == "wheel") {
        long long delta;
        if (w.size() != 4 || !ParseInt(w[3], delta) || delta < -32768 || delta > 32767)
            return false;
        SetCursorPos(p.x, p.y);
        if (DismissedMenu(event))
            return true;
        bool captured;
        // The delta goes in the high word of wParam (-120 becomes 0xFF88) and the held buttons in
        // the low word; unlike the other mouse messages, lParam keeps screen coordinates.
        if (const HWND target = MouseTarget(p, captured))
            PostMessage(target, WM_MOUSEWHEEL, (WPARAM(uint16_t(int16_t(delta))) << 16) | State().buttons,
                        MakeParam(p.x, p.y));
        else
            Log("input: no window at " + std::to_string(p.x) + "," + std::to_string(p.y) + " for the wheel");
        return true;
    }
    Button button = Button::Left;
    if (event == "mouse-move") {
        if (w.size() != 3)
            return false;
        Move(p);
        return true;
    }
    if (!ParseButton(w, 3, button))
        return false;
    // A release never dismisses a menu, so the release that ends a press still reaches its window.
    if (event != "mouse-up" && DismissedMenu(event))
        return true;
    if (event == "mouse-down") {
        Press(p, button, false);
    } else if (event == "mouse-up") {
        Release(p, button);
    } else if (event == "click") {
        Press(p, button, false);
        // The release waits for the queue to empty again, so the press has been handled before the
        // release is aimed.
        Then([p, button] { Release(p, button); });
    } else if (event == "double-click") {
        // Four separate steps: press, release, the press that may become a double click, release.
        Press(p, button, false);
        Then([p, button] { Release(p, button); });
        Then([p, button] { Press(p, button, true); });
        Then([p, button] { Release(p, button); });
    } else {
        return false;
    }
    return true;
}

bool DeliverKey(const std::vector<std::string>& w)
{
    Key key;
    if (w.size() != 2 || !ParseKey(w[1], key))
        return false;
    // While a menu of this thread is open, only Escape acts, and it closes the menu; any other key
    // is logged and dropped.
    if (MenuOpenHere()) {
        if (key.vk == VK_ESCAPE) {
            EndMenu();
        } else {
            Log("input: key " + w[1] + " ignored while a menu is open");
        }
        return true;
    }
    const HWND target = KeyTarget();
    if (!target) {
        Log("input: key " + w[1] + ": no window has the focus");
        return true;
    }
    // The key is marked down before the messages are posted, so their handlers see it as held.
    SetKeyDown(key.vk, true);
    PostMessage(target, WM_KEYDOWN, key.vk, 1);
    if (key.character)
        PostMessage(target, WM_CHAR, key.character, 1);
    // The target is looked up again when the step runs, because handling the key-down may have
    // moved the focus.
    Then([key] {
        SetKeyDown(key.vk, false);
        if (const HWND up = KeyTarget())
            PostMessage(up, WM_KEYUP, key.vk, LPARAM(0xC0000001u));
    });
    return true;
}

// A number from 0 to 15 is taken as the raw modifier mask. Otherwise the word is names joined by
// "+", so "ctrl+shift" gives MOD_CONTROL | MOD_SHIFT, and "none" adds nothing.
bool ParseModifiers(const std::string& word, uint32_t& modifiers)
{
    long long n;
    if (ParseInt(word, n)) {
        if (n < 0 || n > 0xF)
            return false;
        modifiers = uint32_t(n);
        return true;
    }
    modifiers = 0;
    size_t start = 0;
    for (;;) {
        const size_t plus = word.find('+', start);
        const std::string part = word.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (NamesEqual(part, "alt"))
            modifiers |= MOD_ALT;
        else if (NamesEqual(part, "ctrl") || NamesEqual(part, "control"))
            modifiers |= MOD_CONTROL;
        else if (NamesEqual(part, "shift"))
            modifiers |= MOD_SHIFT;
        else if (!NamesEqual(part, "none"))
            return false;
        if (plus == std::string::npos)
            return true;
        start = plus + 1;
    }
}

bool DeliverHotKey(const std::vector<std::string>& w)
{
    uint32_t modifiers;
    long long vk;
    Key key;
    if (w.size() != 3 || !ParseModifiers(w[1], modifiers))
        return false;
    // Key names are tried first, but a word starting with a digit is read as a number, so "1"
    // means VK 1, not the key '1', and "0x70" means 0x70.
    if (ParseKey(w[2], key) && !std::isdigit(static_cast<unsigned char>(w[2][0])))
        vk = key.vk;
    else if (!ParseInt(w[2], vk) || vk < 0 || vk > 0xFFFF)
        return false;
    // A hotkey that no window registered is only logged; the line still counts as an event.
    if (!PressHotKey(modifiers, uint32_t(vk)))
        Log("input: hotkey " + w[1] + " " + w[2] + ": no window registered it");
    return true;
}

bool DeliverTray(const std::vector<std::string>& w)
{
    long long index = 0;
    // Words: the action, then an optional icon index that defaults to 0.
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && (!ParseInt(w[2], index) || index < 0)))
        return false;
    const std::string& action = w[1];
    std::vector<uint32_t> messages;
    // Each action is the series of mouse messages the icon's callback receives, each one passed in
    // lParam.
    if (action == "left-click")
        messages = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    else if (action == "right-click")
        messages = {WM_RBUTTONDOWN, WM_RBUTTONUP};
    else if (action == "double-click")
        messages = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    else if (action == "mouse-move")
        messages = {WM_MOUSEMOVE};
    else if (action == "balloon-click")
        messages = {NIN_BALLOONUSERCLICK};
    else
        return false;
    NOTIFYICONDATA icon;
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        auto& icons = detail::Table().trayIcons;
        if (size_t(index) >= icons.size()) {
            Log("input: tray " + action + ": there is no tray icon " + std::to_string(index));
            return true;
        }
        detail::TrayIcon& found = icons[size_t(index)];
        // A balloon click needs a balloon on show, and closes it in the table itself, under the
        // table's lock.
        if (action == "balloon-click") {
            if (!found.balloonShown) {
                Log("input: tray balloon-click: tray icon " + std::to_string(index) + " shows no balloon");
                return true;
            }
            found.balloonShown = false;  // a click closes the balloon
            found.data.balloonTitle.clear();
            found.data.balloonText.clear();
        }
        // Copied so that the table's lock is released before any message is posted.
        icon = found.data;
    }
    if (!(icon.flags & NIF_MESSAGE)) {
        Log("input: tray " + action + ": tray icon " + std::to_string(index) + " has no callback message");
        return true;
    }
    // Only the press-like actions dismiss an open menu.
    if (action != "mouse-move" && action != "balloon-click" && DismissedMenu("tray " + action))
        return true;
    Rect rect;
    if (GetTrayIconRect(icon.hwnd, icon.id, rect))
        SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    const HWND hwnd = icon.hwnd;
    const uint32_t callback = icon.callbackMessage, id = icon.id;
    // The first message goes out now; each later one waits for its own idle turn.
    PostMessage(hwnd, callback, id, LPARAM(messages[0]));
    for (size_t i = 1; i < messages.size(); ++i)
        Then([hwnd, callback, id, m = messages[i]] { PostMessage(hwnd, callback, id, LPARAM(m)); });
    return true;
}

bool ParseAnswer(const std::string& word, int& answer)
{
    static const std::pair<const char*, int> names[] = {
        {"IDOK", IDOK},         {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
        {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},       {"IDNO", IDNO},
    };
    for (const auto& [name, value] : names) {
        if (NamesEqual(word, name)) {
            answer = value;
            return true;
        }
    }
    long long n;
    if (!ParseInt(word, n) || n < 1 || n > 0xFFFF)
        return false;
    answer = int(n);
    return true;
}

// Sends the message to every window of the thread; true when none answered 0.
bool SendToWindows(uint32_t message, WPARAM wParam, LPARAM lParam, bool stopAtRefusal)
{
    bool agreed = true;
    for (HWND hwnd : ThreadWindows()) {
        if (IsWindow(hwnd) && SendMessage(hwnd, message, wParam, lParam) == 0) {
            agreed = false;
            if (stopAtRefusal)
                break;
        }
    }
    return agreed;
}

void DeliverSessionEnd()
{
    const bool agreed = detail::EndSession();
    if (agreed) {
        Log("input: session-end: every window let the session end; the program quits");
        PostQuitMessage(0);
    } else {
        Log("input: session-end: a window refused; the session goes on");
    }
}

// Delivers one line of the script. Returns false for a line it does not understand.
bool Deliver(const std::string& line)
{
    const std::vector<std::string> w = Words(line);
    // w[0] exists because OnQueueIdle skips blank lines. Since the line arrives trimmed, find
    // locates the event word at the start, and rest is all that follows: "menu-choose File > Open"
    // gives "File > Open".
    const std::string& event = w[0];
    // The text after the event word, for events that take text with spaces.
    const size_t after = line.find(event) + event.size();
    const std::string rest = Trim(line.substr(after));
    if (event == "wait") {
        long long ms;
        // A wait is refused outside 0 to 366 days.
        if (w.size() != 2 || !ParseInt(w[1], ms) || ms < 0 || ms > 1000LL * 60 * 60 * 24 * 366)
            return false;
        std::lock_guard<std::recursive_mutex> guard(State().lock);
        State().waiting = true;
        State().waitUntil = QueueTickCount() + uint64_t(ms);
        return true;
    }
    if (event == "tray")
        return DeliverTray(w);
    if (event == "mouse-move" || event == "mouse-down" || event == "mouse-up" || event == "click" ||
        event == "double-click" || event == "wheel")
        return DeliverMouse(event, w);
    if (event == "key")
        return DeliverKey(w);
    if (event == "hotkey")
        return DeliverHotKey(w);
    if (event == "menu-choose") {
        if (rest.empty())
            return false;
        std::string problem;
        if (!detail::ChooseMenuPath(rest, problem))
            Log("input: menu-choose " + rest + ": " + problem);
        return true;
    }
    if (event == "menu-dismiss") {
        if (w.size() != 1)
            return false;
        if (!EndMenu())
            Log("input: menu-dismiss: no menu is open");
        return true;
    }
    if (event == "answer") {
        int answer;
        if (w.size() != 2 || !ParseAnswer(w[1], answer))
            return false;
        std::lock_guard<std::recursive_mutex> guard(State().lock);
        // With no box open, the answer is kept for the next box that asks.
        if (State().boxOpen) {
            State().boxAnswered = true;
            State().boxAnswer = answer;
        } else {
            QueueMessageBoxAnswer(answer);  // for the next box
        }
        return true;
    }
    if (event == "sheet") {
        if (w.size() < 2)
            return false;
        SheetInputHandler handler;
        {
            std::lock_guard<std::recursive_mutex> guard(State().lock);
            // The handler is copied under the lock and called without it.
            handler = State().sheetHandler;
        }
        const std::vector<std::string> words(w.begin() + 1, w.end());
        if (!handler || !handler(words))
            Log("input: " + line + ": no options sheet is open; skipped");
        return true;
    }
    // The dump's own failures are logged by WriteDump; the line still counts as an event.
    if (w.size() == 2 && event == "dump") {
        WriteDump(w[1]);
        return true;
    }
    // Every remaining event is a single word.
    if (w.size() != 1)
        return false;
    if (event == "session-end") {
        DeliverSessionEnd();
    } else if (event == "suspend" || event == "resume") {
        detail::BroadcastPower(event == "suspend" ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND);
    } else if (event == "tray-restart") {
        detail::AnnounceTaskbarCreated();
    } else if (event == "quit") {
        PostQuitMessage(0);
    } else {
        return false;
    }
    return true;
}

// The events a message box lets through while it waits for its answer; any other closes it
// with its default and stays for the loop after it.
bool PassesOpenBox(const std::string& line)
{
    const std::vector<std::string> w = Words(line);
    // A word is never empty, so w[0][0] exists; blank lines and "#" comments pass as well.
    return w.empty() || w[0][0] == '#' || w[0] == "wait" || w[0] == "dump" || w[0] == "answer";
}

void ReadScriptFromEnvironment()
{
    InputState& s = State();
    // Only the first call reads the variable; a script given earlier to StartInputScript has
    // already marked it as read.
    if (s.environmentRead)
        return;
    s.environmentRead = true;
    const std::string path = GetEnv("QVL_HEADLESS_INPUT");
    if (path.empty() || s.haveScript || CurrentBackend() != Backend::Headless)
        return;
    FILE* f = OpenFile(path, "rb");
    if (!f) {
        Log("QVL_HEADLESS_INPUT: cannot read " + path);
        return;
    }
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    CloseFile(f);
    // The BOM is removed before the lines are split, so the first line starts with its event word.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);  // a UTF-8 byte-order mark
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A "\r" left by CRLF line ends stays on the line, where Words treats it as white space.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Takes the input lock again while OnQueueIdle already holds it.
    StartInputScript(lines);
    Log("input: " + std::to_string(lines.size()) + " lines from " + path);
}

// The caller must hold the input lock.
bool ScriptActive()  // with the lock held
{
    const InputState& s = State();
    return s.haveScript && !s.ended;
}

}  // namespace

void StartInputScript(const std::vector<std::string>& lines)
{
    InputState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.lines.clear();
    s.steps.clear();
    // Numbers count every line from 1, blank and comment lines included, so a logged line number
    // matches the script file.
    int number = 0;
    for (const std::string& line : lines)
        s.lines.emplace_back(++number, line);
    s.haveScript = true;
    // The delivering thread is chosen again at the next idle turn of a thread that owns windows.
    // Open-box state and held buttons are kept, unlike in StopInputScript.
    s.started = false;
    s.thread = 0;
    s.waiting = false;
    s.ended = false;
    s.environmentRead = true;  // these lines replace the variable's
}

bool IsInputScriptRunning()
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    return ScriptActive();
}

void StopInputScript()
{
    InputState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.lines.clear();
    s.steps.clear();
    // environmentRead stays set, so the variable is not read again after a stop.
    s.haveScript = false;
    s.started = false;
    s.thread = 0;
    s.waiting = false;
    s.ended = false;
    s.boxOpen = false;
    s.boxCounting = false;
    s.buttons = 0;
}

void SetSheetInputHandler(SheetInputHandler handler)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    State().sheetHandler = std::move(handler);
}

void SetHeadlessLogHook(std::function<void(const std::string& line)> hook)
{
    std::lock_guard<std::mutex> guard(State().logLock);
    State().logHook = std::move(hook);
}

namespace detail {

bool ActivateForPress(HWND target, uint32_t downMessage)
{
    // Only a window that is not already active is asked. An answer of 0 is taken as MA_ACTIVATE,
    // and WS_EX_NOACTIVATE turns every answer into its no-activate form; an "eat" answer ends the
    // press before any button message.
    if (GetActiveWindow() != target) {
        LRESULT answer = SendMessage(target, WM_MOUSEACTIVATE, target, MakeParam(HTCLIENT, int(downMessage)));
        if (answer == 0)
            answer = MA_ACTIVATE;
        if (GetWindowExStyle(target) & WS_EX_NOACTIVATE)
            answer = answer == MA_ACTIVATEANDEAT ? MA_NOACTIVATEANDEAT : MA_NOACTIVATE;
        if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
            ActivateWindow(target, WA_CLICKACTIVE);
        if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT)
            return false;
    }
    // Activation handlers may have destroyed the target.
    if (!IsWindow(target))
        return false;
    SendMessage(target, WM_SETCURSOR, target, MakeParam(HTCLIENT, int(downMessage)));
    return true;
}

bool EndSession()
{
    constexpr LPARAM kLogoff = LPARAM(0x80000000u);
    // The query stops at the first window that refuses. Every window then gets WM_ENDSESSION, with
    // wParam 1 only when all agreed.
    const bool agreed = SendToWindows(WM_QUERYENDSESSION, 0, kLogoff, true);
    for (HWND hwnd : ThreadWindows())
        if (IsWindow(hwnd))
            SendMessage(hwnd, WM_ENDSESSION, agreed ? 1 : 0, kLogoff);
    return agreed;
}

void BroadcastPower(uint32_t event)
{
    SendToWindows(WM_POWERBROADCAST, event, 0, false);
}

void AnnounceTaskbarCreated()
{
    // Icons are removed before the message goes out, so each window that handles it starts from an
    // empty tray.
    RemoveAllTrayIcons();
    const uint32_t message = RegisterWindowMessage(kTaskbarCreatedName);
    for (HWND hwnd : ThreadWindows())
        PostMessage(hwnd, message, 0, 0);
}

void HeadlessLog(const std::string& line)
{
    // One lock covers both stderr and the hook, so lines from different threads neither interleave
    // nor reach the hook at the same time.
    std::lock_guard<std::mutex> guard(State().logLock);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (State().logHook)
        State().logHook(line);
}

IdleAnswer OnQueueIdle()
{
    InputState& s = State();
    const bool ownsWindows = !ThreadWindows().empty();  // before the input lock: the table's comes after it
    std::unique_lock<std::recursive_mutex> guard(s.lock);
    ReadScriptFromEnvironment();
    // The first thread that goes idle with windows of its own and a loaded script becomes the
    // delivering thread.
    if (s.haveScript && !s.started && !s.ended && ownsWindows) {
        s.started = true;
        s.thread = GetCurrentThreadId();
    }
    const bool here = s.started && s.thread == GetCurrentThreadId();
    if (!here || !ScriptActive()) {
        // Nobody here will answer a menu or a box: a menu is dismissed, a box takes its default.
        const bool mine = !ScriptActive() || here;
        guard.unlock();
        // A menu is dismissed only when no window backend is set. The input lock is released
        // first, because EndMenu runs the menu's handling.
        if (mine && !GetWindowBackend() && MenuOpenHere() && EndMenu()) {
            Log("input: the open menu was dismissed: no input is left");
            return {IdleAnswer::Delivered};
        }
        guard.lock();
        // A sheet is cancelled only while no box is open, and the handler is called without the
        // lock; when it refuses "cancel", the box check follows.
        if (SheetInputHandler sheet = s.sheetHandler; mine && !s.boxOpen && sheet) {
            guard.unlock();
            if (sheet({"cancel"})) {
                Log("input: the options sheet was cancelled: no input is left");
                return {IdleAnswer::Delivered};
            }
            guard.lock();
        }
        // A box with a countdown is left to close itself when the countdown ends.
        if (mine && s.boxOpen && !s.boxAnswered && !s.boxCounting) {
            s.boxOpen = false;
            return {IdleAnswer::Delivered};
        }
        return {IdleAnswer::Nothing, 0, !ScriptActive()};
    }
    // While the deadline lies ahead, steps and lines stay queued and the loop is told when to look
    // again.
    if (s.waiting) {
        if (QueueTickCount() < s.waitUntil)
            return {IdleAnswer::WaitUntil, s.waitUntil, true};
        s.waiting = false;
    }
    // An unanswered box takes its default when the next line is not one that PassesOpenBox lets
    // through, or when no lines remain and the box has no countdown. The line stays queued for the
    // loop that runs after the box.
    if (s.boxOpen && !s.boxAnswered && (s.lines.empty() ? !s.boxCounting : !PassesOpenBox(s.lines.front().second))) {
        s.boxOpen = false;  // the box takes its default; the event waits for the next loop
        return {IdleAnswer::Delivered};
    }
    // Pending steps of an event go before new lines, but are held back while a box is open.
    if (!s.steps.empty() && !s.boxOpen) {
        std::function<void()> step = std::move(s.steps.front());
        s.steps.pop_front();
        // Released because steps post and send messages and take the window table's lock.
        guard.unlock();
        step();
        return {IdleAnswer::Delivered};
    }
    while (!s.lines.empty()) {
        auto [number, line] = std::move(s.lines.front());
        s.lines.pop_front();
        const std::vector<std::string> words = Words(line);
        // Blank and "#" lines are skipped within the same turn, without using an idle turn.
        if (words.empty() || words[0][0] == '#')
            continue;
        guard.unlock();
        // Exactly one line is delivered per idle turn. A line that does not parse is logged with
        // its number in the file.
        if (!Deliver(Trim(line)))
            Log("input: line " + std::to_string(number) + ": \"" + line + "\" is not an event; skipped");
        return {IdleAnswer::Delivered};
    }
    // All lines are used up, but steps are waiting for the box to close, so the script has not
    // ended.
    if (!s.steps.empty())
        return {IdleAnswer::Nothing, 0, false};  // steps held back while a box is open
    // Once ended, ScriptActive is false, so later idle turns take the clean-up branch above.
    s.ended = true;
    Log("input: the input script has ended");
    return {IdleAnswer::Delivered};
}

bool AwaitMessageBoxAnswer(const std::string& caption, int& answer, const std::function<bool()>& expired)
{
    InputState& s = State();
    bool scripted;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // Only the delivering thread, with a script running and no box already open, scripts a
        // box; a second box inside the first is left to its countdown or its default.
        scripted = s.started && s.thread == GetCurrentThreadId() && ScriptActive() && !s.boxOpen;
        if (scripted) {
            s.boxOpen = true;
            s.boxAnswered = false;
            s.boxCounting = bool(expired);
        }
    }
    if (!scripted) {
        // With no countdown and no script, the box gets no answer here at all.
        if (!expired)
            return false;
        RunModalLoop(expired);  // nobody answers: the countdown closes the box
        Log("input: the box \"" + caption + "\" took its default answer when its countdown ended");
        return false;
    }
    bool ended = false;
    // The modal loop ends when OnQueueIdle closes the box with its default, an "answer" line
    // arrives, or the countdown expires.
    RunModalLoop([&s, &expired, &ended] {
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            if (!s.boxOpen || s.boxAnswered)
                return true;
        }
        // Asked without the input lock: it records the box's text under the boxes' lock.
        ended = expired && expired();
        return ended;
    });
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The answer counts only when the box was still open; the state is cleared in every case, so
    // the next box starts fresh.
    const bool answered = s.boxOpen && s.boxAnswered;
    s.boxOpen = false;
    s.boxAnswered = false;
    s.boxCounting = false;
    if (answered)
        answer = s.boxAnswer;
    else
        Log("input: the box \"" + caption + "\" took its default answer" + (ended ? " when its countdown ended" : ""));
    return answered;
}

}  // namespace detail

}  // namespace plat
