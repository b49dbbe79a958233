// The headless input script: what each line delivers, when the virtual clock may move, the
// nested loops of menus and message boxes that deliver it too, and the worker-busy hold.
#include "WindowTestSupport.h"

#include "platform/Clock.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "platform/WorkerBusy.h"
#include "tests/support/ChildProcess.h"

using namespace plat;

namespace {

// Adds two windows, one whose class takes double clicks and a plain one, and puts the first in the
// foreground. Headless log lines are collected for Logged.
class HeadlessInputTest : public HeadlessWindowTest {
protected:
    void SetUp() override
    {
        HeadlessWindowTest::SetUp();
        // The hook keeps every log line, so a test can check the script's complaints after its
        // run.
        SetHeadlessLogHook([this](const std::string& line) { m_logged.push_back(line); });
        m_window = Make({100, 100, 300, 200});  // double clicks
        m_plain = Make({400, 100, 500, 200}, 0, "PlainWindow");  // none
        SetForegroundWindow(m_window);
        // Setup messages are drained and thrown away, so each test records only what its script
        // delivers.
        Drain();
        WindowRecorder::Take();
    }
    void TearDown() override
    {
        SetHeadlessLogHook(nullptr);
        // Removes the hotkey EachLineDeliversItsMessages registers, before the base TearDown runs.
        UnregisterHotKeys(m_window);
        HeadlessWindowTest::TearDown();
    }

    // Runs the lines, then a quit, in the message loop.
    void Run(std::vector<std::string> lines)
    {
        // The appended "quit" makes RunLoop return once the given lines have run.
        lines.push_back("quit");
        StartInputScript(lines);
        RunLoop();
    }

    bool Logged(const std::string& part) const
    {
        // Matches a part anywhere in any line logged so far in this test.
        return std::any_of(m_logged.begin(), m_logged.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    HWND m_window = 0, m_plain = 0;
    std::vector<std::string> m_logged;
};

// The messages a Take keeps when comparing what a script line delivered.
const std::initializer_list<uint32_t> kInput = {
    WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,    WM_RBUTTONUP, WM_MOUSEWHEEL,
    WM_KEYDOWN,   WM_CHAR,        WM_KEYUP,     WM_TRAYCALLBACK,  WM_POWERBROADCAST, WM_HOTKEY,    WM_COMMAND,
};

}  // namespace

TEST_F(HeadlessInputTest, EachLineDeliversItsMessages)
{
    NOTIFYICONDATA icon;
    icon.hwnd = m_window;
    icon.id = 1;
    icon.flags = NIF_MESSAGE;
    icon.callbackMessage = WM_TRAYCALLBACK;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    // Registered as id 7 with ctrl+alt M; the hotkey case below expects matches only on this
    // combination.
    ASSERT_TRUE(RegisterHotKey(m_window, 7, MOD_CONTROL | MOD_ALT, 'M'));
    const HWND w = m_window, p = m_plain;
    // Script positions are screen coordinates. The window's client starts at 100,100, so 150,150
    // arrives as 50,50.
    const LPARAM at50 = MakeParam(50, 50);
    // The wheel keeps screen coordinates (150,160) and puts the delta -120 in the high word as its
    // 16-bit form 0xFF88. A key with a character sends WM_CHAR between down and up; Down has none.
    // Tray lines send the callback with id 1 and the mouse message. "hotkey 3 77" gives ctrl+alt M
    // as numbers; "shift M" matches nothing.
    struct Case {
        std::vector<std::string> lines;
        std::vector<SeenMessage> expected;
    } cases[] = {
        {{"mouse-move 110 120"}, {{w, WM_MOUSEMOVE, 0, MakeParam(10, 20)}}},
        {{"click 150 150"}, {{w, WM_LBUTTONDOWN, MK_LBUTTON, at50}, {w, WM_LBUTTONUP, 0, at50}}},
        {{"  click   150 150  left "}, {{w, WM_LBUTTONDOWN, MK_LBUTTON, at50}, {w, WM_LBUTTONUP, 0, at50}}},
        {{"mouse-down 150 150 right", "mouse-up 160 150 right"},
         {{w, WM_RBUTTONDOWN, MK_RBUTTON, at50}, {w, WM_RBUTTONUP, 0, MakeParam(60, 50)}}},
        {{"double-click 150 150"},
         {{w, WM_LBUTTONDOWN, MK_LBUTTON, at50},
          {w, WM_LBUTTONUP, 0, at50},
          {w, WM_LBUTTONDBLCLK, MK_LBUTTON, at50},
          {w, WM_LBUTTONUP, 0, at50}}},
        {{"double-click 450 150"},  // a class without double clicks: two presses
         {{p, WM_LBUTTONDOWN, MK_LBUTTON, at50},
          {p, WM_LBUTTONUP, 0, at50},
          {p, WM_LBUTTONDOWN, MK_LBUTTON, at50},
          {p, WM_LBUTTONUP, 0, at50}}},
        {{"wheel 150 160 -120"}, {{w, WM_MOUSEWHEEL, WPARAM(0xFF88) << 16, MakeParam(150, 160)}}},
        {{"click 700 700", "mouse-move 900 10"}, {}},  // nothing of ours there
        {{"key Escape"},
         {{w, WM_KEYDOWN, VK_ESCAPE, 1}, {w, WM_CHAR, 0x1B, 1}, {w, WM_KEYUP, VK_ESCAPE, LPARAM(0xC0000001u)}}},
        {{"key a", "key Down"},
         {{w, WM_KEYDOWN, 'A', 1},
          {w, WM_CHAR, 'a', 1},
          {w, WM_KEYUP, 'A', LPARAM(0xC0000001u)},
          {w, WM_KEYDOWN, VK_DOWN, 1},
          {w, WM_KEYUP, VK_DOWN, LPARAM(0xC0000001u)}}},
        {{"tray left-click"}, {{w, WM_TRAYCALLBACK, 1, WM_LBUTTONDOWN}, {w, WM_TRAYCALLBACK, 1, WM_LBUTTONUP}}},
        {{"tray right-click 0"}, {{w, WM_TRAYCALLBACK, 1, WM_RBUTTONDOWN}, {w, WM_TRAYCALLBACK, 1, WM_RBUTTONUP}}},
        {{"tray double-click"},
         {{w, WM_TRAYCALLBACK, 1, WM_LBUTTONDOWN},
          {w, WM_TRAYCALLBACK, 1, WM_LBUTTONUP},
          {w, WM_TRAYCALLBACK, 1, WM_LBUTTONDBLCLK},
          {w, WM_TRAYCALLBACK, 1, WM_LBUTTONUP}}},
        {{"tray mouse-move", "tray left-click 1"}, {{w, WM_TRAYCALLBACK, 1, WM_MOUSEMOVE}}},  // no icon 1
        {{"tray balloon-click"}, {}},  // no balloon shown
        {{"suspend", "resume"},
         {{w, WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
          {p, WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
          {w, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0},
          {p, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0}}},
        {{"hotkey ctrl+alt M", "hotkey 3 77", "hotkey shift M"},
         {{w, WM_HOTKEY, 7, MakeParam(3, 'M')}, {w, WM_HOTKEY, 7, MakeParam(3, 'M')}}},
        {{"# a comment", "", "bogus 1 2", "click 150", "key Nowhere", "wait -5", "menu-choose Open", "sheet ok"}, {}},
    };
    // Each case runs as a whole script ending in quit, with the focus reset first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        SetForegroundWindow(w);  // keys go to the focus, which a click moves
        WindowRecorder::Take();
        Run(c.lines);
        EXPECT_EQ(WindowRecorder::Take(kInput), c.expected);
    }
    // Bad lines are logged and skipped while the rest of the script goes on, so the last case
    // delivers nothing.
    EXPECT_TRUE(Logged("\"bogus 1 2\" is not an event"));
    EXPECT_TRUE(Logged("\"click 150\" is not an event"));
    EXPECT_TRUE(Logged("\"key Nowhere\" is not an event"));
    EXPECT_TRUE(Logged("menu-choose Open: no menu is open"));
    EXPECT_TRUE(Logged("no options sheet is open"));
    EXPECT_TRUE(Logged("there is no tray icon 1"));
    EXPECT_EQ(GetCursorPos(), (Point{1260, 780}));  // the last tray event put the cursor on the icon
}

TEST_F(HeadlessInputTest, AClickActivatesAsTheWindowAnswersAndAPressFollowsTheCapture)
{
    // With no active window, each click has to activate its window.
    SetActiveWindow(0);
    WindowRecorder::Take();
    // The plain window eats its activation click. Each press takes capture and each release lets
    // it go.
    WindowRecorder::OnMessage() = [this](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_MOUSEACTIVATE && hwnd == m_plain)
            return MA_NOACTIVATEANDEAT;
        if (message == WM_LBUTTONDOWN)
            SetCapture(hwnd);
        if (message == WM_LBUTTONUP)
            ReleaseCapture();
        return kDefault;
    };
    Run({"click 450 150", "mouse-down 150 150", "mouse-move 1000 700", "mouse-up 5 5"});
    const HWND w = m_window, p = m_plain;
    using Seen = std::vector<SeenMessage>;
    // Eating drops the press and its cursor message but not the release. With capture, the move
    // and release reach w at client coordinates even outside it: 1000-100=900 and 5-100=-95.
    EXPECT_EQ(WindowRecorder::Take({WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                    WM_MOUSEMOVE, WM_CAPTURECHANGED}),
              (Seen{{p, WM_MOUSEACTIVATE, p, MakeParam(HTCLIENT, WM_LBUTTONDOWN)},  // eaten: nothing more
                    {p, WM_LBUTTONUP, 0, MakeParam(50, 50)},  // the release is not
                    {w, WM_MOUSEACTIVATE, w, MakeParam(HTCLIENT, WM_LBUTTONDOWN)},
                    {w, WM_ACTIVATE, WA_CLICKACTIVE, 0},
                    {w, WM_SETCURSOR, w, MakeParam(HTCLIENT, WM_LBUTTONDOWN)},
                    {w, WM_LBUTTONDOWN, MK_LBUTTON, MakeParam(50, 50)},
                    {w, WM_MOUSEMOVE, MK_LBUTTON, MakeParam(900, 600)},  // captured: no cursor message
                    {w, WM_LBUTTONUP, 0, MakeParam(-95, -95)},
                    {w, WM_CAPTURECHANGED, 0, 0}}));
    // The eaten click left nothing active; the click on w made it active.
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetCursorPos(), (Point{5, 5}));
}

TEST_F(HeadlessInputTest, SessionEndAsksEveryWindowAndQuitsOnlyWhenAllAgree)
{
    const HWND w = m_window, p = m_plain;
    constexpr LPARAM kLogoff = LPARAM(0x80000000u);
    const std::initializer_list<uint32_t> session = {WM_QUERYENDSESSION, WM_ENDSESSION, WM_KEYDOWN};
    using Seen = std::vector<SeenMessage>;

    // Only p refuses the session end; w keeps its default answer.
    WindowRecorder::OnMessage() = [p](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_QUERYENDSESSION && hwnd == p ? 0 : kDefault;
    };
    Run({"session-end", "key a"});  // refused: the session and the script go on
    // Every window is asked even after one refuses. WM_ENDSESSION then goes to all with wParam 0,
    // and the key still follows.
    EXPECT_EQ(WindowRecorder::Take(session), (Seen{{w, WM_QUERYENDSESSION, 0, kLogoff},
                                                   {p, WM_QUERYENDSESSION, 0, kLogoff},
                                                   {w, WM_ENDSESSION, 0, kLogoff},
                                                   {p, WM_ENDSESSION, 0, kLogoff},
                                                   {w, WM_KEYDOWN, 'A', 1}}));

    WindowRecorder::OnMessage() = nullptr;
    StartInputScript({"session-end", "key a"});
    // With all agreeing, WM_ENDSESSION carries 1, and RunLoop returns 0 before "key a".
    EXPECT_EQ(RunLoop(), 0);  // everyone agreed: the program quits before the key
    EXPECT_EQ(WindowRecorder::Take(session), (Seen{{w, WM_QUERYENDSESSION, 0, kLogoff},
                                                   {p, WM_QUERYENDSESSION, 0, kLogoff},
                                                   {w, WM_ENDSESSION, 1, kLogoff},
                                                   {p, WM_ENDSESSION, 1, kLogoff}}));
}

TEST_F(HeadlessInputTest, TheVirtualClockMovesOnlyInsideWaitUntilTheScriptEnds)
{
    // The virtual clock starts at 1000. A 100 ms timer is then due at 1100, 1200 and so on.
    SetVirtualTimerClock(true, 1000);
    ASSERT_EQ(SetTimer(m_window, 5, 100), 5u);
    std::vector<std::pair<uint32_t, uint64_t>> seen;  // message, tick
    int ticksAfterTheEnd = 0;
    WindowRecorder::OnMessage() = [&](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_TIMER || message == WM_KEYDOWN)
            seen.emplace_back(message, QueueTickCount());
        // Counts timers only after the script has ended, and quits with 4 on the second.
        if (message == WM_TIMER && !IsInputScriptRunning() && ++ticksAfterTheEnd == 2)
            PostQuitMessage(4);
        return kDefault;
    };
    // "wait 250" moves 1000 to 1250, firing the timers at 1100 and 1200 on the way. Keys b, c and
    // d then arrive at 1250, and "wait 0" moves nothing.
    StartInputScript({"key a", "wait 250", "key b", "key c", "wait 0", "key d"});
    EXPECT_EQ(RunLoop(), 4);
    using Seen = std::vector<std::pair<uint32_t, uint64_t>>;
    EXPECT_EQ(seen, (Seen{{WM_KEYDOWN, 1000},
                          {WM_TIMER, 1100},
                          {WM_TIMER, 1200},
                          {WM_KEYDOWN, 1250},  // no timer is due between the keys: time stands
                          {WM_KEYDOWN, 1250},
                          {WM_KEYDOWN, 1250},
                          {WM_TIMER, 1300},  // the script has ended: timers run freely
                          {WM_TIMER, 1400}}));
}

TEST_F(HeadlessInputTest, ABusyWorkerHoldsTheVirtualClock)
{
    SetVirtualTimerClock(true, 1000);
    ASSERT_EQ(SetTimer(m_window, 1, 50), 1u);
    // busy tells the test the marker exists; release lets the worker finish.
    Event busy(true), release(true);
    const HWND w = m_window;
    Thread worker([&] {
        // While this object lives, the queue must not move the virtual clock ahead.
        WorkerBusy marker;
        busy.Set();
        release.Wait();
        PostMessage(w, WM_APP, 0, 0);  // the work's result, before the marker goes
    });
    // Waits up to 10 seconds of real time for the worker to hold its marker.
    ASSERT_TRUE(busy.Wait(10000));
    // Releases the worker after about 50 ms of real time, while the main thread is already blocked
    // in GetMessage.
    Thread releaser([&] {
        Sleep(50);
        release.Set();
    });
    MSG msg;
    // The timer is due at 1050, but with a worker busy, GetMessage waits in real time for WM_APP
    // instead of jumping the clock.
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_APP);  // the timer did not jump ahead of the worker
    EXPECT_EQ(QueueTickCount(), 1000u);
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    // Once the worker is done, the clock may jump to the timer.
    EXPECT_EQ(QueueTickCount(), 1050u);
    worker.Join();
    releaser.Join();
    EXPECT_FALSE(IsAnyWorkerBusy());
    KillTimer(w, 1);
}

namespace {
// A tray menu: Open, a separator, Views > (Daily, Now && Next greyed), Exit checked and default.
HMENU MakeMenu(HMENU& views)
{
    // Positions are Open 0, separator 1, Views 2, Exit 3, which is why opening views reports
    // position 2.
    const HMENU menu = CreatePopupMenu();
    views = CreatePopupMenu();
    AppendMenu(views, MF_STRING, 21, "&Daily");
    AppendMenu(views, MF_STRING | MF_GRAYED, 22, "Now && Next");
    AppendMenu(menu, MF_STRING, 10, "&Open");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    AppendMenu(menu, MF_POPUP, views, "&Views");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 30, "E&xit");
    SetMenuDefaultItem(menu, 30, false);
    return menu;
}
}  // namespace

TEST_F(HeadlessInputTest, AMenuRunsItsOwnLoopAndTheScriptChoosesOrDismisses)
{
    HMENU views;
    const HMENU menu = MakeMenu(views);
    std::vector<uint32_t> results;
    uint32_t trackFlags = TPM_RETURNCMD | TPM_RIGHTBUTTON;
    WindowRecorder::OnMessage() = [&](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN)  // opens the menu; its loop goes on delivering the script
            results.push_back(TrackPopupMenu(menu, trackFlags, 1200, 700, hwnd));
        return kDefault;
    };
    SetVirtualTimerClock(true, 1000);
    // A 30 ms timer fires twice during "wait 70", at 30 and 60, inside the menu's loop.
    ASSERT_EQ(SetTimer(m_window, 9, 30), 9u);
    const HWND w = m_window;
    // In the first case, "Now & Next" is disabled and "Open" has no submenu, so both are logged
    // and the menu stays open. Views opens once for the failed choice and once for Daily, which
    // returns 21. Every other case ends with 0: dismiss, a click elsewhere, Escape, or the
    // script's own end.
    struct Case {
        std::vector<std::string> lines;
        uint32_t result;
        std::vector<SeenMessage> expected;
    } cases[] = {
        {{"key a", "menu-choose Views|Now & Next", "menu-choose Open|Daily", "menu-choose Views|Daily"},
         21,
         {{w, WM_INITMENUPOPUP, menu, 0}, {w, WM_INITMENUPOPUP, views, 2}, {w, WM_INITMENUPOPUP, views, 2}}},
        {{"key a", "wait 70", "menu-choose Exit"},
         30,  // timers run inside the menu's loop
         {{w, WM_INITMENUPOPUP, menu, 0}, {w, WM_TIMER, 9, 0}, {w, WM_TIMER, 9, 0}}},
        {{"key a", "menu-dismiss"}, 0, {{w, WM_INITMENUPOPUP, menu, 0}}},
        {{"key a", "click 150 150"}, 0, {{w, WM_INITMENUPOPUP, menu, 0}}},  // a click elsewhere: no button message
        {{"key a", "key Escape"}, 0, {{w, WM_INITMENUPOPUP, menu, 0}}},
        {{"key a"}, 0, {{w, WM_INITMENUPOPUP, menu, 0}}},  // the script ends with the menu open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        results.clear();
        WindowRecorder::Take();
        Run(c.lines);
        // TrackPopupMenu is called exactly once per case, on the single "key a".
        EXPECT_EQ(results, std::vector<uint32_t>{c.result});
        EXPECT_EQ(WindowRecorder::Take({WM_INITMENUPOPUP, WM_TIMER, WM_LBUTTONDOWN, WM_COMMAND}), c.expected);
        // Whatever ended it, no menu is left open after the run.
        EXPECT_EQ(GetOpenMenu(), 0u);
    }
    EXPECT_TRUE(Logged("menu-choose Views|Now & Next: the item \"Now & Next\" is disabled"));
    EXPECT_TRUE(Logged("menu-choose Open|Daily: \"Open\" has no submenu"));
    KillTimer(w, 9);

    // Without TPM_RETURNCMD the choice comes as WM_COMMAND; a quit ends the menu and the loop.
    trackFlags = 0;
    results.clear();
    Run({"key a", "menu-choose Open"});
    // Without TPM_RETURNCMD, TrackPopupMenu returns 1 for a choice and posts WM_COMMAND with id
    // 10.
    EXPECT_EQ(results, std::vector<uint32_t>{1});
    EXPECT_EQ(WindowRecorder::Take({WM_COMMAND}), (std::vector<SeenMessage>{{w, WM_COMMAND, 10, 0}}));
    results.clear();
    // The quit ends the menu with 0 and then RunLoop, leaving "menu-choose Open" unrun.
    StartInputScript({"key a", "quit", "menu-choose Open"});
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_EQ(results, std::vector<uint32_t>{0});
    EXPECT_TRUE(IsInputScriptRunning());  // the quit came before the rest
    DestroyMenu(menu);
    // Destroying the menu destroys its Views submenu too.
    EXPECT_FALSE(IsMenu(views));
}

TEST_F(HeadlessInputTest, AMenuWhoseWindowGoesWhileItOpensAnswersNothing)
{
    HMENU views;
    const HMENU menu = MakeMenu(views);
    struct Case {
        HMENU goesWith;  // the window is destroyed while this menu opens
        std::string choice;
    } cases[] = {{menu, "menu-choose Open"}, {views, "menu-choose Views|Daily"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // A separate owner per case, since each case destroys it.
        const HWND owner = Make({600, 100, 700, 200});
        std::vector<uint32_t> results;
        // The owner is destroyed on the WM_INITMENUPOPUP for the case's menu. For views, that
        // happens during "menu-choose Views|Daily".
        WindowRecorder::OnMessage() = [&](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
            if (message == WM_KEYDOWN)
                results.push_back(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 1200, 700, owner));
            else if (message == WM_INITMENUPOPUP && hwnd == owner && HMENU(wParam) == c.goesWith)
                DestroyWindow(owner);
            return kDefault;
        };
        Run({"key a", c.choice});
        // With its owner gone, the menu returns 0 even though a choice was asked for.
        EXPECT_EQ(results, std::vector<uint32_t>{0});
        EXPECT_FALSE(IsWindow(owner));
        EXPECT_EQ(GetOpenMenu(), 0u);
        // Cleared because the handler refers to results and owner, which end with this iteration.
        WindowRecorder::OnMessage() = nullptr;
    }
    EXPECT_TRUE(Logged("menu-choose Views|Daily: the menu closed while \"Views\" opened"));
    DestroyMenu(menu);
}

TEST_F(HeadlessInputTest, MessageBoxesTakeTheScriptsAnswerOrTheirDefault)
{
    std::vector<int> answers;
    WindowRecorder::OnMessage() = [&](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_KEYDOWN)
            answers.push_back(MessageBox(hwnd, "Delete it?", "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2));
        return kDefault;
    };
    // Answered while open, after a wait inside the box; then answered ahead; then a click
    // closes it with the default and is delivered after it.
    Run({"key a", "wait 10", "answer IDYES", "answer 6", "key b", "key c", "click 150 150"});
    EXPECT_EQ(answers, (std::vector<int>{IDYES, IDYES, IDNO}));
    // The click that closed the third box still arrives as a press.
    EXPECT_EQ(WindowRecorder::Take({WM_LBUTTONDOWN}).size(), 1u);
    // All three boxes are kept, each with its answer.
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].answer, IDNO);
    EXPECT_TRUE(Logged("the box \"Quilvo Lite\" took its default answer"));
}

// A box with a countdown lets the script's waits run its seconds: an answer during them counts,
// the end of the countdown closes it with its default, and any other event closes it at once.
TEST_F(HeadlessInputTest, ATimedBoxCountsDownThroughTheScriptsWaits)
{
    // Starts the virtual clock at 5000; each box measures its own time open from QueueTickCount.
    SetVirtualTimerClock(true, 5000);
    std::vector<std::pair<int, uint64_t>> answers;  // the answer and the box's time open
    WindowRecorder::OnMessage() = [&](HWND hwnd, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        if (message != WM_KEYDOWN)
            return kDefault;
        MessageBoxExtras extras;
        extras.flags = MessageBoxExtras::kCountdown;
        extras.seconds = 10;
        const uint64_t start = QueueTickCount();
        // <T> shows the seconds left, one text per second that passes.
        const int answer = MessageBox(hwnd, "Closing in <T>", "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2, extras);
        answers.emplace_back(answer, QueueTickCount() - start);
        return kDefault;
    };
    // The first box shows 10 to 7 over 3500 ms, then takes IDYES. The second runs out after 10000
    // of the 30000 ms wait, showing 10 down to 1, then takes default No. The click closes the
    // third at once.
    Run({"key a", "wait 3500", "answer IDYES", "key b", "wait 30000", "key c", "click 150 150"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::make_pair(int(IDYES), uint64_t(3500)));
    EXPECT_EQ(answers[1], std::make_pair(int(IDNO), uint64_t(10000)));
    EXPECT_EQ(answers[2], std::make_pair(int(IDNO), uint64_t(0)));
    EXPECT_EQ(WindowRecorder::Take({WM_LBUTTONDOWN}).size(), 1u);
    const auto shown = TakeShownMessageBoxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].texts,
              (std::vector<std::string>{"Closing in 10", "Closing in 9", "Closing in 8", "Closing in 7"}));
    EXPECT_EQ(shown[1].texts.size(), 10u);
    EXPECT_EQ(shown[1].text, "Closing in 1");
    EXPECT_EQ(shown[2].texts, std::vector<std::string>{"Closing in 10"});
    // The countdown's end is logged apart from other default answers.
    EXPECT_TRUE(Logged("the box \"Quilvo Lite\" took its default answer when its countdown ended"));
}

TEST_F(HeadlessInputTest, TrayRestartForgetsTheIconsAndAnnouncesTheNewTaskbar)
{
    NOTIFYICONDATA icon;
    icon.hwnd = m_window;
    icon.id = 1;
    icon.flags = NIF_MESSAGE | NIF_TIP | NIF_INFO;
    icon.callbackMessage = WM_TRAYCALLBACK;
    icon.tip = "Guide";
    icon.balloonTitle = "New";
    icon.balloonText = "Listings arrived";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    // TaskbarCreated is registered by name, so the test can filter for the number that name is
    // given.
    const uint32_t taskbarCreated = RegisterWindowMessage(kTaskbarCreatedName);
    Run({"tray balloon-click", "tray balloon-click", "tray-restart", "tray left-click"});
    const HWND w = m_window, p = m_plain;
    // The first balloon click closes the balloon, so the second is only logged. tray-restart drops
    // the icons and tells every window, so the left click finds no icon.
    EXPECT_EQ(WindowRecorder::Take({WM_TRAYCALLBACK, taskbarCreated}),
              (std::vector<SeenMessage>{{w, WM_TRAYCALLBACK, 1, NIN_BALLOONUSERCLICK},  // once: it closed
                                        {w, taskbarCreated, 0, 0},
                                        {p, taskbarCreated, 0, 0}}));
    EXPECT_TRUE(GetTrayIcons().empty());
    EXPECT_TRUE(Logged("shows no balloon"));
}

// Runs in a child process of the test below, whose environment asks for virtual timers from
// the start: the wall clock then moves with the virtual clock, and a long timer takes no time.
TEST(VirtualTimersFromTheEnvironment, ChildProcess)
{
    // The variable keeps this test from running in an ordinary run, where virtual timers are off.
    if (GetEnv("QVL_TEST_VIRTUAL_CHILD") != "1")
        GTEST_SKIP() << "runs as the child of TheWallClockMovesWithTheVirtualClock";
    const int64_t start = NowUnix();
    // QVL_FAKE_NOW sets the wall clock's start to 1000000.
    EXPECT_EQ(start, 1000000);
    const uint64_t startTick = QueueTickCount();
    const uint64_t realStart = GetTickCount64();
    // A null window makes the timer post to the thread's queue.
    ASSERT_NE(SetTimer(0, 0, 90 * 60 * 1000), 0u);  // an hour and a half
    MSG msg;
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, WM_TIMER);
    // The whole 5400000 ms pass on the virtual clock, and the wall clock moves 5400 seconds with
    // it.
    EXPECT_EQ(QueueTickCount() - startTick, 90u * 60 * 1000);
    EXPECT_EQ(NowUnix(), 1000000 + 90 * 60);
    // Real time stays under a minute, because no real waiting happened.
    EXPECT_LT(GetTickCount64() - realStart, 60u * 1000);
}

TEST(VirtualTimersFromTheEnvironment, TheWallClockMovesWithTheVirtualClock)
{
    std::vector<std::string> env = EnvironmentWithout({"QVL_"});
    // Only these variables reach the child, after every inherited QVL_ one was removed.
    env.insert(env.end(),
               {"QVL_PLATFORM=headless", "QVL_VIRTUAL_TIMERS=1", "QVL_FAKE_NOW=1000000", "QVL_TEST_VIRTUAL_CHILD=1"});
    const pid_t child =
        StartProgram({ExecutablePath(), "--gtest_filter=VirtualTimersFromTheEnvironment.ChildProcess"}, env);
    ASSERT_NE(child, 0);
    EXPECT_EQ(WaitForExit(child, std::chrono::seconds(60)), 0);
}

TEST_F(HeadlessInputTest, ABalloonTimesOutAfterItsTimeHeldBetweenTenAndThirtySeconds)
{
    SetVirtualTimerClock(true, 1000);
    struct {
        uint32_t timeout, shownFor;
    } cases[] = {{15000, 15000}, {500, 10000}, {100000, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        NOTIFYICONDATA icon;
        icon.hwnd = m_window;
        icon.id = 3;
        icon.flags = NIF_MESSAGE | NIF_INFO;
        icon.callbackMessage = WM_TRAYCALLBACK;
        icon.balloonTitle = "Reminder";
        icon.balloonText = "Starts soon";
        icon.balloonTimeout = c.timeout;
        ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
        const uint64_t shown = QueueTickCount();
        uint64_t timedOut = 0;
        WindowRecorder::OnMessage() = [&](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message == WM_TRAYCALLBACK && lParam == NIN_BALLOONTIMEOUT)
                timedOut = QueueTickCount();
            return kDefault;
        };
        // The two waits stop 1 ms before the timeout, then step onto it, so a timeout 1 ms early
        // or late fails the check.
        Run({"wait " + std::to_string(c.shownFor - 1), "wait 1"});
        EXPECT_EQ(timedOut, shown + c.shownFor);
        EXPECT_EQ(GetTrayIcons()[0].balloonText, "");  // it closed
        // Deleting icon 3 lets the next case add it again.
        ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, icon));
    }
    // After the script ends, a waiting loop wakes for the balloon as for a timer.
    NOTIFYICONDATA icon;
    icon.hwnd = m_window;
    icon.id = 4;
    icon.flags = NIF_MESSAGE | NIF_INFO;
    icon.callbackMessage = WM_TRAYCALLBACK;
    icon.balloonText = "Done";
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    WindowRecorder::OnMessage() = [](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == WM_TRAYCALLBACK && lParam == NIN_BALLOONTIMEOUT)
            PostQuitMessage(8);
        return kDefault;
    };
    // With the script stopped, timers run freely, so RunLoop wakes for the balloon's held 10
    // seconds and quits with 8.
    StopInputScript();
    EXPECT_EQ(RunLoop(), 8);
}
