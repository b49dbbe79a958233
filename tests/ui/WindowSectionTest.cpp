// Window sections over the headless message queue: their windows, timers and the events that
// window messages become (mouse, keys, focus, painting), layering and fading, placement next to
// the taskbar, the tray icon, closing every window and the window dumps; the hot-key table;
// broadcasts reaching a thread's windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/HeadlessScreen.h"
#include "platform/Input.h"
#include "platform/Instance.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "tests/support/ScratchFolder.h"
#include "ui/WindowDump.h"
#include "ui/WindowSection.h"

namespace {

// Writes down every event it gets.
class RecordingWindow : public CWindowSection {
public:
    RecordingWindow() : CWindowSection(WT_MAIN, "test") {}

    void OnCreate() override { events.push_back("create"); }
    // Records whether the tray icon is still present when OnDestroy runs.
    void OnDestroy() override { events.push_back(std::string("destroy tray=") + (IsTrayIconPresent() ? "1" : "0")); }
    void OnTimer(uintptr_t id) override { events.push_back("timer " + std::to_string(id)); }
    plat::LRESULT OnQueryEndSession() override
    {
        events.push_back("query end session");
        return 0;
    }
    plat::LRESULT OnPowerChange(uint32_t event) override
    {
        events.push_back("power " + std::to_string(event));
        // 7 and, below, 3 are distinctive results, so the message table can check that SendMessage
        // returns what the handler answered.
        return 7;
    }
    void OnTaskBarRestart() override { events.push_back("taskbar"); }
    void OnHotKey(int id) override { events.push_back("hot key " + std::to_string(id)); }
    void OnTrayLeftDoubleClick() override { events.push_back("tray double click"); }
    void OnTrayMouseMove() override { events.push_back("tray move"); }
    void OnTrayRightClick() override { events.push_back("tray right"); }
    void OnTrayLeftClick() override { events.push_back("tray left"); }
    void OnTrayBalloonClick() override { events.push_back("balloon click"); }
    void OnTrayBalloonTimeout() override { events.push_back("balloon timeout"); }
    plat::LRESULT OnUnhandledMessage(uint32_t message, plat::WPARAM, plat::LPARAM) override
    {
        events.push_back("unhandled " + std::to_string(message));
        return 3;
    }

    std::vector<std::string> events;
};

// Dispatches whatever is queued now, then takes the events.
std::vector<std::string> Pump(RecordingWindow& window)
{
    plat::MSG msg;
    while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
        plat::DispatchMessage(msg);
    // std::exchange hands back the events gathered so far and leaves the list empty for the next
    // step.
    return std::exchange(window.events, {});
}

class WindowSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetVirtualTimerClock(true, 1000);
        plat::MSG msg;
        plat::PeekMessage(msg, 0, 0, 0, plat::PM_NOREMOVE);  // makes this thread's queue
    }
    void TearDown() override
    {
        // Resets the state the tests share in turn: focus, tooltip factory, main-window handle and
        // headless screen. It then closes every window, drops the messages still queued, and only
        // then turns the virtual clock off.
        CSection::SetFocus(nullptr);
        SetTooltipFactory(nullptr);
        CWindowSection::SetMainWindowHandle(0);
        plat::ConfigureHeadlessScreen("", "");
        CloseAllWindows();
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) {}
        plat::SetVirtualTimerClock(false);
    }
};

TEST_F(WindowSectionTest, CreatingBindsTheSectionAndDestroyingForgetsTheWindow)
{
    RecordingWindow window;
    EXPECT_EQ(window.GetHWND(), 0u);
    // Timer ids start at 1, so 0 here means no timer was made.
    EXPECT_EQ(window.StartTimer(100), 0u);  // no window, no timer
    ASSERT_TRUE(window.Create({10, 20, 110, 70}, 0));
    const plat::HWND hwnd = window.GetHWND();
    // Creating stores the section's address as the window property section-ptr.
    EXPECT_EQ(plat::GetProp(hwnd, "section-ptr"), reinterpret_cast<uintptr_t>(&window));
    // A second Create on a bound section fails and leaves the first window in place.
    EXPECT_FALSE(window.Create({0, 0, 1, 1}, 0));
    // The window rect {10, 20, 110, 70} gives a 100 by 50 client area at the origin.
    EXPECT_EQ(window.GetClientRect(), (plat::Rect{0, 0, 100, 50}));
    // OnCreate reaches the section through the queue, so it shows up only after pumping.
    EXPECT_EQ(Pump(window), std::vector<std::string>{"create"});

    window.SetTrayIcon(std::make_shared<CImage>(), "tip");
    ASSERT_TRUE(plat::RegisterHotKey(hwnd, 1, plat::MOD_ALT, 'Q'));
    window.Close();
    EXPECT_EQ(window.events, std::vector<std::string>{"destroy tray=0"});  // the icon goes first
    EXPECT_EQ(window.GetTrayState().pIcon, nullptr);
    EXPECT_EQ(window.GetHWND(), 0u);
    // The handle is gone from the screen, not just forgotten by the section.
    EXPECT_FALSE(plat::IsWindow(hwnd));
    EXPECT_FALSE(plat::PressHotKey(plat::MOD_ALT, 'Q'));  // its hot keys went with it
}

TEST_F(WindowSectionTest, TimersTickInTheirSectionUntilStopped)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create({0, 0, 10, 10}, 0));
    Pump(window);
    // Timer ids are handed out from 1 in the order the timers start.
    const uintptr_t first = window.StartTimer(100);
    const uintptr_t second = window.StartTimer(300);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    // The virtual clock jumps from tick to tick: 650 ms hold six ticks of one and two of the other.
    plat::MSG msg;
    const uint64_t start = plat::QueueTickCount();
    // The first message later than 650 ms after start is taken but not dispatched. A 100 ms timer
    // ticks at 100 to 600 ms, 6 times; a 300 ms timer ticks at 300 and 600 ms, 2 times.
    while (plat::GetMessage(msg) && msg.time - start <= 650)
        plat::DispatchMessage(msg);
    const std::vector<std::string> ticks = std::exchange(window.events, {});
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "timer 1"), 6);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), "timer 2"), 2);
    EXPECT_EQ(ticks.size(), 8u);

    // A tick of a stopped timer that was still queued reaches nobody.
    window.StopTimer(first);
    // A tick is posted by hand with the stopped id, as if it had been queued before the stop.
    plat::PostMessage(window.GetHWND(), plat::WM_TIMER, first, 0);
    EXPECT_EQ(Pump(window), std::vector<std::string>{});
    window.StopTimer(second);
    EXPECT_EQ(window.StartTimer(10), 3u);  // ids are never reused
}

TEST_F(WindowSectionTest, WindowMessagesBecomeSectionEvents)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create({0, 0, 10, 10}, 0));
    Pump(window);
    const plat::HWND hwnd = window.GetHWND();
    // The registered id stands for the name TaskbarCreated, which the window turns into
    // OnTaskBarRestart.
    const uint32_t taskbarCreated = plat::RegisterWindowMessage("TaskbarCreated");
    struct Case {
        uint32_t message;
        plat::WPARAM wParam;
        plat::LPARAM lParam;
        plat::LRESULT result;
        const char* event;
    };
    // Each row sends one message and expects exactly one event and the given result. For the tray
    // message, lParam chooses the event; 0x0400 + 30 is 1054, which the window passes to
    // OnUnhandledMessage.
    const Case cases[] = {
        {0x0011, 0, 0, 0, "query end session"},      {0x0218, 4, 0, 7, "power 4"},
        {taskbarCreated, 0, 0, 0, "taskbar"},        {0x0312, 9, 0, 0, "hot key 9"},
        {0x8001, 1, 0x0200, 0, "tray move"},         {0x8001, 1, 0x0201, 0, "tray left"},
        {0x8001, 1, 0x0203, 0, "tray double click"}, {0x8001, 1, 0x0204, 0, "tray right"},
        {0x8001, 1, 0x0404, 0, "balloon timeout"},   {0x8001, 1, 0x0405, 0, "balloon click"},
        {0x0400 + 30, 0, 0, 3, "unhandled 1054"},
    };
    for (const Case& c : cases) {
        // SendMessage returns the handler's result: 7 from OnPowerChange, 3 from
        // OnUnhandledMessage and 0 elsewhere.
        EXPECT_EQ(plat::SendMessage(hwnd, c.message, c.wParam, c.lParam), c.result) << c.event;
        EXPECT_EQ(std::exchange(window.events, {}), std::vector<std::string>{c.event});
    }
    // A tray message the window does not know is ignored.
    plat::SendMessage(hwnd, 0x8001, 1, 0x0202);
    EXPECT_TRUE(window.events.empty());
}

TEST_F(WindowSectionTest, TrayIconAndBalloonKeepWhatFitsTheSystemsFields)
{
    RecordingWindow window;
    const CImagePtr icon = std::make_shared<CImage>();
    // Without a window the icon is not added.
    window.SetTrayIcon(icon, "no window yet");
    EXPECT_FALSE(window.IsTrayIconPresent());
    ASSERT_TRUE(window.Create({0, 0, 10, 10}, 0));
    // A balloon needs the icon to be present, so it is dropped and its title stays empty.
    window.SetTrayBalloon("Title", "Text", 60000, 0);  // no icon: no balloon
    EXPECT_TRUE(window.GetTrayState().strBalloonTitle.empty());

    // 126 bytes and a two-byte "é" make 128 bytes: the tip keeps 126, never half a character.
    const std::string tip = std::string(126, 't') + "\xC3\xA9";
    window.SetTrayIcon(icon, tip);
    ASSERT_TRUE(window.IsTrayIconPresent());
    EXPECT_EQ(window.GetTrayState().pIcon, icon);
    EXPECT_EQ(window.GetTrayState().strTip, std::string(126, 't'));
    window.SetTrayIcon(icon, std::string(127, 'a'));
    // 127 one-byte characters are all kept, which puts the tip's limit at 127 bytes.
    EXPECT_EQ(window.GetTrayState().strTip.size(), 127u);

    window.SetTrayBalloon(std::string(70, 'T'), std::string(300, 'x'), 5000, 2);
    // The balloon title is cut to 63 bytes and its text to 255.
    EXPECT_EQ(window.GetTrayState().strBalloonTitle, std::string(63, 'T'));
    EXPECT_EQ(window.GetTrayState().strBalloonText, std::string(255, 'x'));
    EXPECT_EQ(window.GetTrayState().uBalloonTimeout, 5000u);
    EXPECT_EQ(window.GetTrayState().uBalloonFlags, 2u);
    window.SetTrayBalloon("", "empty title", 1, 1);
    // A balloon with an empty title is ignored, so the flags of the previous balloon remain.
    EXPECT_EQ(window.GetTrayState().uBalloonFlags, 2u);

    window.RemoveTrayIcon();
    EXPECT_FALSE(window.IsTrayIconPresent());
    // Once the icon is removed, balloons are dropped again.
    window.SetTrayBalloon("Title", "Text", 60000, 0);
    EXPECT_TRUE(window.GetTrayState().strBalloonTitle.empty());
}

TEST_F(WindowSectionTest, CloseAllWindowsClosesEveryOpenWindow)
{
    RecordingWindow made, neverMade;
    ASSERT_TRUE(made.Create({0, 0, 10, 10}, 0));
    Pump(made);
    // Every window section is listed from its construction, created or not, in construction order.
    EXPECT_EQ(GetOpenWindows(), (std::vector<CWindowSection*>{&made, &neverMade}));
    CloseAllWindows();
    // The never-created section leaves the list as well.
    EXPECT_TRUE(GetOpenWindows().empty());
    EXPECT_EQ(made.GetHWND(), 0u);
    EXPECT_EQ(made.events, std::vector<std::string>{"destroy tray=0"});
    {
        RecordingWindow shortLived;
        // Constructing a section adds it to the list, and destroying it removes it.
        EXPECT_EQ(GetOpenWindows().size(), 1u);
    }
    EXPECT_TRUE(GetOpenWindows().empty());
}

TEST_F(WindowSectionTest, HotKeysBelongToOneRegistrationEach)
{
    RecordingWindow first, second;
    ASSERT_TRUE(first.Create({0, 0, 10, 10}, 0));
    ASSERT_TRUE(second.Create({0, 0, 10, 10}, 0));
    Pump(first);
    Pump(second);
    const uint32_t ctrl = plat::MOD_CONTROL, ctrlAlt = plat::MOD_CONTROL | plat::MOD_ALT;

    // Window handle 0 fails with EBADF.
    EXPECT_FALSE(plat::RegisterHotKey(0, 1, ctrl, 'M'));
    EXPECT_EQ(plat::GetLastError(), EBADF);
    ASSERT_TRUE(plat::RegisterHotKey(first.GetHWND(), 1, ctrl, 'M'));
    // A key and modifiers already taken fail with EEXIST, even from another window.
    EXPECT_FALSE(plat::RegisterHotKey(second.GetHWND(), 5, ctrl, 'M'));
    EXPECT_EQ(plat::GetLastError(), EEXIST);
    EXPECT_TRUE(plat::RegisterHotKey(second.GetHWND(), 5, ctrlAlt, 'M'));  // other modifiers

    // PressHotKey is true when the combination is registered, and queues the hot-key message to
    // its window.
    EXPECT_TRUE(plat::PressHotKey(ctrl, 'M'));
    EXPECT_TRUE(plat::PressHotKey(ctrlAlt, 'M'));
    EXPECT_FALSE(plat::PressHotKey(plat::MOD_SHIFT, 'M'));
    EXPECT_EQ(Pump(first), std::vector<std::string>{"hot key 1"});
    EXPECT_EQ(Pump(second), std::vector<std::string>{"hot key 5"});

    // Registering an id again moves it to the new key; unregistering twice fails the second time.
    ASSERT_TRUE(plat::RegisterHotKey(first.GetHWND(), 1, ctrl, 'N'));
    EXPECT_FALSE(plat::PressHotKey(ctrl, 'M'));
    EXPECT_TRUE(plat::UnregisterHotKey(first.GetHWND(), 1));
    EXPECT_FALSE(plat::UnregisterHotKey(first.GetHWND(), 1));
    EXPECT_EQ(plat::GetLastError(), EINVAL);
    // After unregistering, Ctrl+N reaches no window.
    EXPECT_FALSE(plat::PressHotKey(ctrl, 'N'));
}

TEST_F(WindowSectionTest, BroadcastsReachEveryWindowOfTheThreadOrTheThreadItself)
{
    const uint32_t exit = plat::RegisterWindowMessage("QVL_Exit");
    const uint32_t thread = plat::GetCurrentThreadId();
    plat::MSG msg;

    // With no window on the thread, the broadcast becomes one thread message with hwnd 0.
    ASSERT_TRUE(plat::PostToThreadWindows(thread, exit, 0, 0));
    ASSERT_TRUE(plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.message, exit);

    RecordingWindow first, second;
    ASSERT_TRUE(first.Create({0, 0, 10, 10}, 0));
    ASSERT_TRUE(second.Create({0, 0, 10, 10}, 0));
    Pump(first);
    Pump(second);
    // With two windows, one copy goes to each, in creation order, and none to the thread.
    ASSERT_TRUE(plat::PostToThreadWindows(thread, exit, 0, 0));
    std::vector<plat::HWND> reached;
    while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE)) {
        reached.push_back(msg.hwnd);
        plat::DispatchMessage(msg);
    }
    EXPECT_EQ(reached, (std::vector<plat::HWND>{first.GetHWND(), second.GetHWND()}));
    // The registered message has no handler of its own, so each window records it as unhandled.
    EXPECT_EQ(first.events, std::vector<std::string>{"unhandled " + std::to_string(exit)});
    EXPECT_EQ(second.events, first.events);
}

// ---- Sections inside windows ----

// A section that writes down its mouse, capture and timer events.
class EventSection : public CSection {
public:
    // The rect is set in the constructor so the section can be hit-tested as soon as it exists.
    EventSection(CSection* pParent, std::string strName, plat::Rect rect, std::vector<std::string>& log)
        : CSection(pParent, std::move(strName)), m_log(log)
    {
        SetRect(rect);
    }
    void OnLButtonDown(const plat::Point& pt) override
    {
        Note("left down");
        // Each override records its event and then calls CSection, so the base behaviour such as
        // press tracking still runs; OnCaptureLost is only recorded.
        CSection::OnLButtonDown(pt);
    }
    void OnRButtonDown(const plat::Point& pt) override
    {
        Note("right down");
        CSection::OnRButtonDown(pt);
    }
    void OnLButtonUp(const plat::Point& pt) override
    {
        Note("left up");
        CSection::OnLButtonUp(pt);
    }
    void OnRButtonUp(const plat::Point& pt) override
    {
        Note("right up");
        CSection::OnRButtonUp(pt);
    }
    void OnPressCancelled() override
    {
        Note("cancelled");
        CSection::OnPressCancelled();
    }
    void OnCaptureLost() override { Note("capture lost"); }
    void OnMouseEnter() override
    {
        Note("enter");
        CSection::OnMouseEnter();
    }
    void OnMouseLeave() override
    {
        Note("leave");
        CSection::OnMouseLeave();
    }
    void OnTimer(uintptr_t uTimerId) override
    {
        Note("timer");
        CSection::OnTimer(uTimerId);
    }

private:
    // Each entry is the section's name followed by the event.
    void Note(const std::string& strEvent) { m_log.push_back(GetName() + " " + strEvent); }
    std::vector<std::string>& m_log;
};

// Runs the queue until that much (virtual) time has passed.
void RunFor(uint32_t uMilliseconds)
{
    // The guard timer has no window. Its tick comes with hwnd 0 and this id, is taken without
    // dispatch, and ends the run; every other message is dispatched first.
    const uintptr_t uGuard = plat::SetTimer(0, 0, uMilliseconds);
    plat::MSG msg;
    while (plat::GetMessage(msg)) {
        if (msg.hwnd == 0 && msg.message == plat::WM_TIMER && msg.wParam == uGuard)
            break;
        plat::DispatchMessage(msg);
    }
    // The guard is killed either way, so no stray tick reaches a later run.
    plat::KillTimer(0, uGuard);
}

void DispatchQueued()
{
    plat::MSG msg;
    while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
        plat::DispatchMessage(msg);
}

plat::LPARAM At(int x, int y)
{
    // The same x/y packing as the window messages use, by way of plat::MakeParam.
    return plat::MakeParam(x, y);
}

// A window of the given type at (100, 100), 200 x 200, shown and active.
class ShownWindow : public CWindowSection {
public:
    explicit ShownWindow(int nType = WT_MAIN) : CWindowSection(nType, "win")
    {
        // The screen rect {100, 100, 300, 300} maps client (0, 0) to screen (100, 100), which the
        // cursor positions below rely on.
        EXPECT_TRUE(Create({100, 100, 300, 300}, 0));
        Show(plat::SW_SHOW);
        plat::SetActiveWindow(GetHWND());
        // Messages from creating and showing are dispatched now, so tests start with an empty
        // queue.
        DispatchQueued();
    }
};

// Tooltips the tests make: they delete themselves with their window, as the real ones do.
std::vector<std::string> g_tooltips;
class TestTooltip : public CWindowSection {
public:
    TestTooltip() : CWindowSection(WT_TOOLTIP, "tooltip") {}
    // The base teardown runs first; the object then deletes itself, since the factory made it with
    // new and nothing else owns it.
    void OnFinalDestroy() override
    {
        CWindowSection::OnFinalDestroy();
        delete this;
    }
};
CWindowSection* MakeTestTooltip(CSection&, const std::string& strText, const plat::Point& pt)
{
    auto* pTooltip = new TestTooltip;
    // The tooltip is placed 20 pixels below the point and is 100 by 20. If creation fails, it is
    // deleted and no tooltip is reported.
    if (!pTooltip->Create({pt.x, pt.y + 20, pt.x + 100, pt.y + 40}, 0)) {
        delete pTooltip;
        return nullptr;
    }
    // Only tooltips actually created are recorded, with their text.
    g_tooltips.push_back(strText);
    return pTooltip;
}

TEST_F(WindowSectionTest, WindowTypesHaveTheirClassesAndStyles)
{
    struct Case {
        int type;
        const char* className;
        uint32_t style, exStyle;
    };
    const Case cases[] = {
        {CWindowSection::WT_MAIN, "QuilvoLite", 0x02CF0000, 0x00040000},
        {CWindowSection::WT_TOOLTIP, "QuilvoLiteTooltip", 0x80000000, 0x00000008},
        {CWindowSection::WT_DIALOG, "QuilvoLitePopup", 0x82C80000, 0},
        {CWindowSection::WT_TOPMOST, "QuilvoLitePopup", 0x80000000, 0x00000088},
        {CWindowSection::WT_SIZABLE, "QuilvoLitePopup", 0x82CC0000, 0},
    };
    for (const Case& c : cases) {
        CWindowSection window(c.type, "typed");
        window.SetCaption("Title");
        ASSERT_TRUE(window.Create({5, 6, 55, 46}, 0)) << c.type;
        const plat::HWND hwnd = window.GetHWND();
        EXPECT_EQ(plat::GetClassName(hwnd), c.className);
        // The visible and disabled bits change with the window's state, so they are masked out
        // before comparing.
        EXPECT_EQ(plat::GetWindowStyle(hwnd) & ~uint32_t(plat::WS_VISIBLE | plat::WS_DISABLED), c.style) << c.type;
        EXPECT_EQ(plat::GetWindowExStyle(hwnd), c.exStyle) << c.type;
        EXPECT_EQ(plat::GetWindowText(hwnd), "Title");
        // GetRect is the client area at the origin, and here it has the same 50 by 40 size as the
        // window rect.
        EXPECT_EQ(window.GetRect(), (plat::Rect{0, 0, 50, 40}));  // the client area
        EXPECT_EQ(window.GetWindowRect(), (plat::Rect{5, 6, 55, 46}));
    }
    // Layering asked for before the window exists comes with it.
    CWindowSection layered(CWindowSection::WT_TOPMOST, "layered");
    layered.SetLayered(true);
    ASSERT_TRUE(layered.Create({0, 0, 10, 10}, 0));
    // Layering requested before Create comes with the topmost style bits from the start.
    EXPECT_EQ(plat::GetWindowExStyle(layered.GetHWND()), 0x00080088u);
}

TEST_F(WindowSectionTest, EscapeClosesOnlyPopupsButEveryWindowTakesIt)
{
    // Types 1 to 5 as plain numbers. Escape is answered with 1 for each, but only types 1 and 2
    // are destroyed by it.
    for (int type = 1; type <= 5; ++type) {
        CWindowSection window(type, "escape");
        ASSERT_TRUE(window.Create({0, 0, 10, 10}, 0));
        const plat::HWND hwnd = window.GetHWND();
        EXPECT_EQ(plat::SendMessage(hwnd, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0), 1) << type;
        EXPECT_EQ(plat::IsWindow(hwnd), type <= 2) << type;
    }
    // A window that refuses to close stays.
    class Stubborn : public CWindowSection {
    public:
        Stubborn() : CWindowSection(WT_DIALOG, "stubborn") {}
        // CanClose answering false keeps the dialog open even though Escape was taken.
        bool CanClose() override { return false; }
    } stubborn;
    ASSERT_TRUE(stubborn.Create({0, 0, 10, 10}, 0));
    EXPECT_EQ(plat::SendMessage(stubborn.GetHWND(), plat::WM_KEYDOWN, plat::VK_ESCAPE, 0), 1);
    EXPECT_TRUE(plat::IsWindow(stubborn.GetHWND()));
}

TEST_F(WindowSectionTest, AClickCountsOnlyWhereTheButtonWentDown)
{
    std::vector<std::string> log;
    ShownWindow window;
    EventSection a(&window, "a", {0, 0, 50, 50}, log);
    EventSection b(&window, "b", {50, 0, 100, 50}, log);
    const plat::HWND hwnd = window.GetHWND();

    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(10, 10));
    // The press is recorded in the shared interface state as the pressed section.
    EXPECT_EQ(GetInterfaceState().pPressed, &a);
    EXPECT_TRUE(a.IsPressed());
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(20, 20));
    // A release over the pressed section gives left up and then ends the press with cancelled,
    // clearing pPressed.
    EXPECT_EQ(log, (std::vector<std::string>{"a left down", "a left up", "a cancelled"}));
    EXPECT_EQ(GetInterfaceState().pPressed, nullptr);

    // Released over another section: no click, the press is cancelled.
    log.clear();
    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(10, 10));
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(60, 10));
    // Released over b, section a gets no left up, only the cancel; b is not told at all.
    EXPECT_EQ(log, (std::vector<std::string>{"a left down", "a cancelled"}));
    EXPECT_FALSE(a.IsPressed());

    // A disabled section takes no press.
    log.clear();
    b.Enable(false);
    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(60, 10));
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(60, 10));
    // The disabled b records nothing, neither the press nor the release.
    EXPECT_TRUE(log.empty());
}

TEST_F(WindowSectionTest, TheCaptureSectionTakesEveryButtonAsTheLeftOne)
{
    std::vector<std::string> log;
    ShownWindow window;
    EventSection a(&window, "a", {0, 0, 50, 50}, log);
    EventSection b(&window, "b", {50, 0, 100, 50}, log);
    const plat::HWND hwnd = window.GetHWND();

    a.SetCapture();
    // Taking the capture for a section also captures the mouse for its window.
    EXPECT_EQ(window.GetCaptureSection(), &a);
    EXPECT_EQ(plat::GetCapture(), hwnd);
    // With a capture, a right press over b reaches a, and as a left press.
    plat::SendMessage(hwnd, plat::WM_RBUTTONDOWN, 0, At(60, 10));  // over b
    EXPECT_EQ(log, std::vector<std::string>{"a left down"});

    // Another section taking the capture tells the first; releasing tells the holder when asked.
    log.clear();
    b.SetCapture();
    // Only the old holder is told, and b records nothing.
    EXPECT_EQ(log, std::vector<std::string>{"a capture lost"});
    log.clear();
    b.ReleaseCapture(true);
    // ReleaseCapture(true) tells the holder first; the log may hold more entries after it.
    EXPECT_EQ(log.front(), "b capture lost");
    EXPECT_EQ(window.GetCaptureSection(), nullptr);
    EXPECT_EQ(plat::GetCapture(), 0u);

    // A press that captures gets its release wherever the mouse is then.
    log.clear();
    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(10, 10));
    a.SetCapture();
    // (150, 150) is outside both sections, yet the capturing a gets the release.
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(150, 150));
    EXPECT_EQ(log, (std::vector<std::string>{"a left down", "a left up", "a cancelled"}));
}

TEST_F(WindowSectionTest, HoverShowsTheTooltipOnlyInAnActiveWindow)
{
    SetTooltipFactory(MakeTestTooltip);
    g_tooltips.clear();
    std::vector<std::string> log;
    ShownWindow window;
    EventSection tipped(&window, "tipped", {0, 0, 50, 50}, log);
    EventSection plain(&window, "plain", {50, 0, 100, 50}, log);
    tipped.SetTooltip("Records the programme");
    const plat::HWND hwnd = window.GetHWND();
    CInterfaceState& state = GetInterfaceState();

    // Screen (110, 110) is client (10, 10), inside tipped, so the cursor and the message agree.
    plat::SetCursorPos(110, 110);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    EXPECT_EQ(state.pHovered, &tipped);
    // Hovering a section with a tooltip starts its hover timer.
    EXPECT_NE(tipped.GetHoverTimerId(), 0u);
    RunFor(390);
    EXPECT_TRUE(g_tooltips.empty());
    // No tooltip after 390 ms but one after 410: the hover delay ends between the two.
    RunFor(20);
    EXPECT_EQ(g_tooltips, std::vector<std::string>{"Records the programme"});
    ASSERT_NE(state.pTooltipWindow, nullptr);
    EXPECT_EQ(state.pTooltipOwner, &tipped);
    // The timer id is cleared once the tooltip shows, so the same visit cannot show another.
    EXPECT_EQ(tipped.GetHoverTimerId(), 0u);  // one tooltip per visit

    // Moving over another section closes it; a section without a tooltip starts no timer.
    RunFor(10);
    plat::SetCursorPos(160, 110);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    EXPECT_EQ(state.pTooltipWindow, nullptr);
    EXPECT_EQ(state.pHovered, &plain);
    // plain has no tooltip, so entering it starts no hover timer.
    EXPECT_EQ(plain.GetHoverTimerId(), 0u);

    // An inactive window shows none, unless the section asks for it.
    plat::SetActiveWindow(0);
    plat::SetCursorPos(110, 110);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    RunFor(500);
    // 500 ms over tipped in an inactive window and still only the first tooltip.
    EXPECT_EQ(g_tooltips.size(), 1u);
    // Moving to plain and back makes a new visit, so the hover timer starts again.
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    tipped.SetShowTooltipWhenInactive(true);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    RunFor(500);
    EXPECT_EQ(g_tooltips.size(), 2u);

    // A button press closes it, and a pressed section shows none.
    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(10, 10));
    EXPECT_EQ(state.pTooltipWindow, nullptr);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    RunFor(500);
    // A pressed section starts no tooltip even after 500 ms.
    EXPECT_EQ(g_tooltips.size(), 2u);
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(10, 10));

    // Control held: no tooltip appears; one shown stays while the mouse moves on, until Control
    // is let go.
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    plat::SetKeyDown(plat::VK_CONTROL, true);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    RunFor(500);
    // With Control down, entering tipped shows nothing.
    EXPECT_EQ(g_tooltips.size(), 2u);
    plat::SetKeyDown(plat::VK_CONTROL, false);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    RunFor(500);
    ASSERT_EQ(g_tooltips.size(), 3u);
    plat::SetKeyDown(plat::VK_CONTROL, true);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(60, 10));
    // Pressing Control while a tooltip shows keeps it even as the mouse moves to plain.
    EXPECT_NE(state.pTooltipWindow, nullptr);
    plat::SetKeyDown(plat::VK_CONTROL, false);
    plat::SendMessage(hwnd, plat::WM_KEYUP, plat::VK_CONTROL, 0);
    // Releasing Control, reported by the key-up, closes the kept tooltip.
    EXPECT_EQ(state.pTooltipWindow, nullptr);

    // The mouse leaving the window leaves hover within the mouse-leave timer's 20 ms.
    plat::SetCursorPos(600, 600);
    RunFor(30);
    EXPECT_EQ(state.pHovered, nullptr);
    EXPECT_FALSE(tipped.IsMouseInside());
}

TEST_F(WindowSectionTest, DestroyingASectionForgetsEveryReferenceToIt)
{
    SetTooltipFactory(MakeTestTooltip);
    std::vector<std::string> log;
    ShownWindow window;
    auto doomed = std::make_unique<EventSection>(&window, "doomed", plat::Rect{0, 0, 50, 50}, log);
    doomed->SetTooltip("tip");
    doomed->SetTabStop(true);
    const plat::HWND hwnd = window.GetHWND();

    // Hover timer, a repeat and an animation timer, the press, the capture and the focus.
    plat::SetCursorPos(110, 110);
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(10, 10));
    const uintptr_t uRepeat = doomed->StartTimer(10);
    const uintptr_t uFrame = doomed->StartTimer(15);
    plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(10, 10));
    doomed->SetCapture();
    CSection::SetFocus(doomed.get());
    // Four timers: doomed's hover timer, the two started here, and the window's mouse-leave timer.
    EXPECT_EQ(window.GetTimerCount(), 4u);  // with the window's own mouse-leave timer
    EXPECT_EQ(window.GetTimerSection(uFrame), doomed.get());

    doomed.reset();
    // Only the window's own mouse-leave timer stays; every timer of the destroyed section is gone.
    EXPECT_EQ(window.GetTimerCount(), 1u);
    EXPECT_EQ(window.GetTimerSection(uRepeat), nullptr);
    EXPECT_EQ(window.GetCaptureSection(), nullptr);
    const CInterfaceState& state = GetInterfaceState();
    EXPECT_EQ(state.pHovered, nullptr);
    EXPECT_EQ(state.pPressed, nullptr);
    EXPECT_EQ(state.pFocused, nullptr);
    // Ticks already queued and ticks to come reach nobody.
    plat::PostMessage(hwnd, plat::WM_TIMER, uRepeat, 0);
    plat::PostMessage(hwnd, plat::WM_TIMER, uFrame, 0);
    RunFor(500);
    // The release after destruction must not reach the destroyed section.
    plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(10, 10));
    EXPECT_TRUE(log.size() >= 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "doomed timer"), 0);

    // A tooltip's owner going closes the tooltip.
    auto owner = std::make_unique<EventSection>(&window, "owner", plat::Rect{0, 0, 50, 50}, log);
    owner->SetTooltip("tip");
    plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(11, 11));
    // 450 ms is past the hover delay found above, so the tooltip has shown.
    RunFor(450);
    ASSERT_NE(GetInterfaceState().pTooltipWindow, nullptr);
    const size_t nWindows = GetOpenWindows().size();
    owner.reset();
    EXPECT_EQ(GetInterfaceState().pTooltipWindow, nullptr);
    // The tooltip window is destroyed with its owner and deletes itself, leaving one open window
    // fewer.
    EXPECT_EQ(GetOpenWindows().size(), nWindows - 1);
}

TEST_F(WindowSectionTest, FocusComesBackToTheSavedSectionOrTheNextOne)
{
    std::vector<std::string> log;
    ShownWindow window;
    EventSection a(&window, "a", {0, 0, 10, 10}, log);
    auto b = std::make_unique<EventSection>(&window, "b", plat::Rect{10, 0, 20, 10}, log);
    EventSection c(&window, "c", {20, 0, 30, 10}, log);
    // All three are tab stops, in the order a, b, c.
    for (CSection* pSection : std::initializer_list<CSection*>{&a, b.get(), &c})
        pSection->SetTabStop(true);
    const plat::HWND hwnd = window.GetHWND();

    CSection::SetFocus(b.get());
    plat::SendMessage(hwnd, plat::WM_KILLFOCUS, 0, 0);
    // Losing the window focus saves the focused section's unique id and takes the focus from it.
    EXPECT_EQ(window.GetSavedFocus(), int64_t(b->GetUniqueId()));
    EXPECT_FALSE(b->IsFocused());
    plat::SendMessage(hwnd, plat::WM_SETFOCUS, 0, 0);
    EXPECT_EQ(CSection::GetFocus(), b.get());
    EXPECT_TRUE(b->IsFocused());
    // Getting the focus back restores that section and sets the saved id to -1.
    EXPECT_EQ(window.GetSavedFocus(), -1);

    // The saved section is destroyed meanwhile: the next one in tab order takes the focus.
    plat::SendMessage(hwnd, plat::WM_KILLFOCUS, 0, 0);
    b.reset();
    // b no longer exists, so the section after it in tab order, c, takes the focus.
    plat::SendMessage(hwnd, plat::WM_SETFOCUS, 0, 0);
    EXPECT_EQ(CSection::GetFocus(), &c);
    EXPECT_TRUE(c.IsFocused());

    // The window's "next control" and "previous control" commands move it.
    EXPECT_TRUE(window.HandleCommand(kCommandNextControl));
    // Next from c wraps round to a, and previous from a wraps back to c.
    EXPECT_EQ(CSection::GetFocus(), &a);
    EXPECT_TRUE(window.HandleCommand(kCommandPreviousControl));
    EXPECT_EQ(CSection::GetFocus(), &c);
}

std::vector<std::string> g_commands;

TEST_F(WindowSectionTest, CommandsNoWindowAnswersGoToTheMainWindow)
{
    g_commands.clear();
    std::vector<std::string> log;
    ShownWindow main;
    ShownWindow popup(CWindowSection::WT_DIALOG);
    EventSection link(&popup, "link", {0, 0, 10, 10}, log);
    // A command id is tied to a callback that receives a section. Below, the main window's
    // callback gets the main window itself, named win by ShownWindow, not the link that asked.
    main.AddCommand(500, [](CSection* pSection) { g_commands.push_back("main " + pSection->GetName()); });
    popup.AddCommand(600, [](CSection*) { g_commands.push_back("popup"); });

    // The link's own window, the popup, has command 600.
    EXPECT_TRUE(link.HandleCommand(600));
    EXPECT_FALSE(link.HandleCommand(500));  // no main window yet
    CWindowSection::SetMainWindowHandle(main.GetHWND());
    EXPECT_EQ(CWindowSection::GetMainWindowSection(), &main);
    EXPECT_TRUE(link.HandleCommand(500));
    EXPECT_FALSE(main.HandleCommand(600));  // the main window does not ask itself or popups
    // A main window disabled by a popup takes no commands from elsewhere.
    main.EnableFor(false, &popup);
    EXPECT_EQ(main.GetDisabledBy(), &popup);
    EXPECT_FALSE(link.HandleCommand(500));
    main.EnableFor(true, nullptr);
    EXPECT_TRUE(link.HandleCommand(500));
    EXPECT_EQ(g_commands, (std::vector<std::string>{"popup", "main win", "main win"}));
}

TEST_F(WindowSectionTest, PlaceNearTrayTakesTheCornerByTheTaskbar)
{
    struct Case {
        const char* taskbar;
        plat::Point expected;
    };
    // 1000 x 700 screen, a 40-pixel taskbar, a 200 x 100 window.
    const Case cases[] = {
        {"bottom", {800, 560}}, {"top", {800, 40}}, {"left", {40, 600}}, {"right", {760, 600}}, {"none", {0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::ConfigureHeadlessScreen("1000x700", c.taskbar));
        CWindowSection window(CWindowSection::WT_TOPMOST, "near tray");
        ASSERT_TRUE(window.Create({300, 300, 500, 400}, 0));
        // The second argument true shows the window without making it active, as the two checks
        // below show.
        PlaceNearTray(window.GetHWND(), true, false);
        EXPECT_EQ(window.GetWindowRect(),
                  (plat::Rect{c.expected.x, c.expected.y, c.expected.x + 200, c.expected.y + 100}))
            << c.taskbar;
        EXPECT_TRUE(window.IsWindowVisible());
        EXPECT_NE(plat::GetActiveWindow(), window.GetHWND());
    }
    // A window taller than the work area is cut to it when asked.
    ASSERT_TRUE(plat::ConfigureHeadlessScreen("1000x700", "bottom"));
    CWindowSection tall(CWindowSection::WT_TOPMOST, "tall");
    ASSERT_TRUE(tall.Create({0, 0, 200, 900}, 0));
    // Asked to cut and not to show, the 900-pixel window keeps its width and is cut to the work
    // area's height of 660, at the right.
    PlaceNearTray(tall.GetHWND(), false, true);
    EXPECT_EQ(tall.GetWindowRect(), (plat::Rect{800, 0, 1000, 660}));
    EXPECT_FALSE(tall.IsWindowVisible());
}

TEST_F(WindowSectionTest, CentreOnKeepsTheWindowInsideTheWorkArea)
{
    ASSERT_TRUE(plat::ConfigureHeadlessScreen("1000x700", "bottom"));
    CWindowSection owner(CWindowSection::WT_MAIN, "owner"), popup(CWindowSection::WT_DIALOG, "popup");
    ASSERT_TRUE(owner.Create({100, 100, 500, 300}, 0));
    ASSERT_TRUE(popup.Create({0, 0, 101, 51}, 0));
    popup.CentreOn(owner.GetHWND());
    // Centred on the 400 by 200 owner: left 100 + (400 - 101) / 2 = 249, top 100 + (200 - 51) / 2
    // = 174.
    EXPECT_EQ(popup.GetWindowRect(), (plat::Rect{249, 174, 350, 225}));
    plat::MoveWindow(owner.GetHWND(), -300, 600, 400, 200, false);
    popup.CentreOn(owner.GetHWND());
    // Centred on the moved owner the popup would start at -151, 674. It is moved to left 0, and up
    // so its bottom meets the work area's 660, giving top 609.
    EXPECT_EQ(popup.GetWindowRect(), (plat::Rect{0, 609, 101, 660}));  // shifted right and up
    popup.CentreOn(0);  // the work area itself
    // Centred on the work area of 1000 by 660: left (1000 - 101) / 2 = 449, top (660 - 51) / 2 =
    // 304.
    EXPECT_EQ(popup.GetWindowRect(), (plat::Rect{449, 304, 550, 355}));
}

// A popup that writes down its alpha at every tick of its fade.
class FadingWindow : public CWindowSection {
public:
    FadingWindow() : CWindowSection(WT_TOPMOST, "fading") {}
    void OnTimer(uintptr_t uTimerId) override
    {
        // The base handler steps the fade first, so the alpha recorded is the one after this tick.
        CWindowSection::OnTimer(uTimerId);
        // The window may be gone after the base handler, so the alpha is read only while it
        // exists.
        if (GetHWND())
            alphas.push_back(plat::GetWindowAlpha(GetHWND()));
    }
    std::vector<int> alphas;
};

TEST_F(WindowSectionTest, FadeInStepsTheAlphaBy15To255)
{
    FadingWindow window;
    ASSERT_TRUE(window.Create({0, 0, 120, 80}, 0));
    window.FadeIn(true);
    EXPECT_TRUE(window.IsWindowVisible());
    EXPECT_EQ(plat::GetWindowAlpha(window.GetHWND()), 0);
    // Fading in makes the window layered and starts it at alpha 0.
    EXPECT_TRUE(plat::GetWindowExStyle(window.GetHWND()) & plat::WS_EX_LAYERED);
    RunFor(1000);
    std::vector<int> expected;
    for (int alpha = 15; alpha <= 255; alpha += 15)
        expected.push_back(alpha);
    EXPECT_EQ(window.alphas, expected);  // 0 at the start, then 17 steps; the timer stops at 255
    EXPECT_EQ(window.GetTimerCount(), 0u);
}

// A section filling itself with one colour, counting its paints and how deep they nest.
class FillSection : public CSection {
public:
    FillSection(CSection* pParent, plat::Rect rect, uint32_t uColour) : CSection(pParent, "fill"), m_uColour(uColour)
    {
        SetRect(rect);
    }
    void Paint(CDrawDC& dc) override
    {
        ++paints;
        ++m_nDepth;
        // Depth counts paints that are under way, so a paint started from inside another would
        // make maxDepth 2.
        maxDepth = std::max(maxDepth, m_nDepth);
        dc.FillRect(GetRect(), m_uColour);
        // Invalidating and calling Update inside Paint checks that the repaint waits for the next
        // turn.
        if (bInvalidateWhilePainting) {
            Invalidate(GetRect());
            Update();
        }
        CSection::Paint(dc);
        --m_nDepth;
    }
    int paints = 0;
    int maxDepth = 0;
    bool bInvalidateWhilePainting = false;

private:
    uint32_t m_uColour;
    int m_nDepth = 0;
};

uint32_t PixelAt(plat::HWND hwnd, int x, int y)
{
    const plat::Surface surface = plat::GetWindowSurface(hwnd);
    // An invalid surface reads as 0.
    return surface.IsValid() ? *surface.Pixel(x, y) : 0;
}

// A popup's fade steps only the window's constant alpha, which the window is composed with:
// its content is painted once, when it shows, not again at every step.
TEST_F(WindowSectionTest, AFadeOfPerPixelAlphaPaintsTheContentOnce)
{
    FadingWindow window;
    ASSERT_TRUE(window.Create({0, 0, 120, 80}, 0));
    FillSection fill(&window, {10, 10, 30, 30}, 0x0000FF);  // red
    window.SetLayered(true);
    window.FadeIn(true);
    RunFor(1000);
    // The fade takes its 17 steps while the content is painted only once.
    EXPECT_EQ(window.alphas.size(), 17u);
    EXPECT_EQ(fill.paints, 1);
    std::vector<uint8_t> rgba;
    plat::Size size;
    ASSERT_TRUE(plat::GetWindowPixels(window.GetHWND(), rgba, size));
    ASSERT_EQ(size.cx, 120);
    // The pixel at (15, 15) of a 120-pixel-wide buffer, 4 bytes each: (15 * 120 + 15) * 4 = 7260.
    const uint8_t* p = &rgba[(size_t(15) * 120 + 15) * 4];
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{255, 0, 0, 255}));  // red, opaque at the end
}

TEST_F(WindowSectionTest, InvalidationsMakeOnePaintPerTurnIntoTheBackingBuffer)
{
    // The same checks run for a plain window and a layered one.
    for (bool bLayered : {false, true}) {
        ShownWindow window;
        FillSection fill(&window, {10, 10, 30, 30}, 0x0000FF);  // red
        window.SetLayered(bLayered);
        DispatchQueued();
        fill.paints = 0;
        for (int i = 0; i < 5; ++i)
            fill.Invalidate(fill.GetRect());
        EXPECT_EQ(fill.paints, 0) << bLayered;  // nothing is drawn at once
        DispatchQueued();
        // The five invalidations give one paint.
        EXPECT_EQ(fill.paints, 1) << bLayered;
        EXPECT_EQ(PixelAt(window.GetHWND(), 15, 15), 0xFFFF0000u) << bLayered;  // B, G, R, A in memory
        // The top byte, the alpha, is 0 where nothing was painted.
        EXPECT_EQ(PixelAt(window.GetHWND(), 5, 5) >> 24, 0u) << bLayered;  // nothing painted there

        // Invalidating while painting paints again at the next turn, never inside the paint.
        fill.bInvalidateWhilePainting = true;
        fill.Invalidate(fill.GetRect());
        plat::MSG msg;
        // Dispatching exactly one message shows that one turn paints once.
        ASSERT_TRUE(plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE));
        plat::DispatchMessage(msg);
        EXPECT_EQ(fill.paints, 2) << bLayered;
        // The Update inside Paint does not paint again at once, so the depth never passes 1.
        EXPECT_EQ(fill.maxDepth, 1) << bLayered;
        fill.bInvalidateWhilePainting = false;
        DispatchQueued();
        // The invalidation made while painting gives a single further paint at the next turn.
        EXPECT_EQ(fill.paints, 3) << bLayered;
    }
}

TEST_F(WindowSectionTest, CloseAllWindowsGivesUpOnWindowsThatNeverClose)
{
    class Refusing : public CWindowSection {
    public:
        Refusing() : CWindowSection(WT_DIALOG, "refusing") {}
        // Counts every time it is asked, so the test can bound how often CloseAllWindows asks
        // before giving up.
        bool CanClose() override
        {
            ++asked;
            return false;
        }
        int asked = 0;
    } refusing;
    RecordingWindow closing;
    ASSERT_TRUE(refusing.Create({0, 0, 10, 10}, 0));
    ASSERT_TRUE(closing.Create({0, 0, 10, 10}, 0));
    const plat::HWND hwnd = refusing.GetHWND();
    CloseAllWindows();
    EXPECT_TRUE(GetOpenWindows().empty());
    EXPECT_FALSE(plat::IsWindow(hwnd));  // destroyed in the end
    EXPECT_EQ(closing.GetHWND(), 0u);
    // CloseAllWindows asks more than once but fewer than 100 times, then destroys the window
    // anyway.
    EXPECT_GT(refusing.asked, 1);
    EXPECT_LT(refusing.asked, 100);
}

TEST_F(WindowSectionTest, TheTrayIconIsFrame0AtTheTraysSize)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create({0, 0, 10, 10}, 0));
    // A 64 x 48 two-frame image, green then blue.
    auto icon = std::make_shared<CImage>();
    // A 64 by 48 image with two frames, green then blue.
    icon->SetSize(64, 48);
    for (uint32_t colour : {MakePixel(0, 255, 0), MakePixel(0, 0, 255)}) {
        CImageFrame frame;
        ASSERT_TRUE(frame.bitmap.Allocate(64, 48));
        std::fill(frame.bitmap.pixels.begin(), frame.bitmap.pixels.end(), colour);
        icon->AddFrame(std::move(frame));
    }
    window.SetTrayIcon(icon, "Guide");
    const std::vector<plat::NOTIFYICONDATA> icons = plat::GetTrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    const int side = plat::GetTrayIconSize();
    EXPECT_EQ(icons[0].iconSize, (plat::Size{side, side}));
    ASSERT_EQ(icons[0].iconPixels.size(), size_t(side * side));
    // The pixel halfway through the scaled icon is green, so the icon comes from frame 0 scaled to
    // the tray's side.
    EXPECT_EQ(icons[0].iconPixels[side * side / 2], MakePixel(0, 255, 0));
    EXPECT_EQ(icons[0].tip, "Guide");
    EXPECT_EQ(icons[0].callbackMessage, uint32_t(plat::WM_TRAYCALLBACK));

    // The shell forgetting its icons ("TaskbarCreated") lets the next SetTrayIcon add it again.
    plat::RemoveAllTrayIcons();
    plat::SendMessage(window.GetHWND(), plat::RegisterWindowMessage("TaskbarCreated"), 0, 0);
    window.SetTrayIcon(icon, "Again");
    ASSERT_EQ(plat::GetTrayIcons().size(), 1u);
    EXPECT_EQ(plat::GetTrayIcons()[0].tip, "Again");
    window.RemoveTrayIcon();
    EXPECT_TRUE(plat::GetTrayIcons().empty());
}

// A text section of the dumps' kind.
class TextLike : public CSection {
public:
    TextLike(CSection* pParent, std::string strName, plat::Rect rect, std::string strText)
        : CSection(pParent, std::move(strName)), m_strText(std::move(strText))
    {
        SetRect(rect);
    }
    std::string GetPlainText() const override { return m_strText; }

private:
    std::string m_strText;
};

TEST_F(WindowSectionTest, TheDumpDescribesTheTreeInScreenPixels)
{
    ShownWindow window;
    window.SetClassName("main-window");
    CSection panel(&window, "panel");
    panel.SetRect({0, 0, 200, 50});
    // The text holds a tab, a backslash and a newline to show how the dump escapes them.
    TextLike title(&panel, "title", {5, 6, 105, 26}, "Now\ton BBC\\1\nnext");
    title.SetClassName("text");
    // A hidden section with an empty name appears under its parent's names.
    TextLike hidden(&window, "", {0, 60, 10, 70}, "");
    hidden.SetVisible(false);
    FillSection fill(&window, {0, 100, 200, 200}, 0x00FF00);  // green
    DispatchQueued();

    // Each row gives the depth, the name path, the class path, the screen x and y, the width and
    // height, 1 or 0 for visible, and the text with tab, backslash and newline escaped.
    // Coordinates add the window's screen origin: title's (5, 6) inside the panel becomes (105,
    // 106).
    EXPECT_EQ(DescribeSections(window, 100, 100),
              "0\twin\tmain-window\t100\t100\t200\t200\t1\t\n"
              "1\twin.panel\tmain-window.panel\t100\t100\t200\t50\t1\t\n"
              "2\twin.panel.title\tmain-window.panel.text\t105\t106\t100\t20\t1\tNow\\ton BBC\\\\1\\nnext\n"
              "1\twin\tmain-window\t100\t160\t10\t10\t0\t\n"
              "1\twin.fill\tmain-window.fill\t100\t200\t200\t100\t1\t\n");

    CScratchFolder folder;
    // The dump writes window-<handle>.sections.txt, the same text as DescribeSections, and
    // window-<handle>.png.
    ASSERT_TRUE(WriteWindowDump(window.GetHWND(), folder.Path()));
    const std::string base = "window-" + std::to_string(window.GetHWND());
    EXPECT_EQ(folder.Read(base + ".sections.txt"), DescribeSections(window, 100, 100));
    const std::string png = folder.Read(base + ".png");
    ASSERT_GT(png.size(), 8u);
    // Bytes 1 to 3 of the PNG signature spell PNG.
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
