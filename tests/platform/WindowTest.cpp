// Top-level windows on the headless screen: sizes, painting order, capture, focus and
// activation, the z-order, show states, layering and the screen with its taskbar.
#include "WindowTestSupport.h"

#include "platform/Error.h"
#include "platform/MessageQueue.h"

using namespace plat;

TEST_F(HeadlessWindowTest, WindowSizesAreClampedAndAnEmptyWindowHasNoBuffer)
{
    // Each side is kept within 0 to 16384, then the height is cut so the area stays within 16384 ×
    // 4096 = 67,108,864 pixels. So 16384×16384 becomes 16384×4096 and 8192×20000 becomes
    // 8192×8192.
    struct {
        int width, height;
        Size clamped;
    } cases[] = {
        {100, 50, {100, 50}},
        {-10, 20, {0, 20}},  // an inverted rectangle
        {20, -2000000000, {20, 0}},
        {20000, 10, {16384, 10}},  // a side beyond the limit
        {16384, 16384, {16384, 4096}},  // 64 megapixels at most
        {8192, 20000, {8192, 8192}},
        {2147483647, 2147483647, {16384, 4096}},
        {0, 0, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampWindowSize(c.width, c.height), c.clamped) << c.width << "x" << c.height;

    // Made with an inverted rectangle: no buffer, nothing to paint, and a paint has no surface.
    const HWND empty = Make({300, 300, 200, 350});
    Rect rect;
    ASSERT_TRUE(GetWindowRect(empty, rect));
    EXPECT_EQ(rect, (Rect{300, 300, 300, 350}));
    EXPECT_FALSE(GetWindowSurface(empty).IsValid());
    // Without a buffer there is no update rectangle, yet BeginPaint still succeeds.
    EXPECT_FALSE(GetUpdateRect(empty, rect));
    PAINTSTRUCT paint;
    ASSERT_TRUE(BeginPaint(empty, paint));
    EXPECT_FALSE(paint.surface.IsValid());
    EndPaint(empty, paint);

    // Too wide: clamped, with a buffer of the clamped size that wants painting whole.
    const HWND wide = Make({-5, 0, 30000, 3});
    ASSERT_TRUE(GetWindowRect(wide, rect));
    EXPECT_EQ(rect, (Rect{-5, 0, 16379, 3}));
    const Surface surface = GetWindowSurface(wide);
    ASSERT_TRUE(surface.IsValid());
    EXPECT_EQ(surface.width, 16384);
    EXPECT_EQ(surface.height, 3);
    EXPECT_EQ(surface.stride, 16384 * 4);
    // A new buffer is dirty in full, and the update rectangle is in client coordinates.
    ASSERT_TRUE(GetUpdateRect(wide, rect));
    EXPECT_EQ(rect, (Rect{0, 0, 16384, 3}));

    // Resizing to nothing drops the buffer; growing again brings a cleared one.
    ASSERT_TRUE(SetWindowPos(wide, 0, 0, 0, 0, 7, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_FALSE(GetWindowSurface(wide).IsValid());
    ASSERT_TRUE(SetWindowPos(wide, 0, 0, 0, 4, 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    const Surface regrown = GetWindowSurface(wide);
    ASSERT_TRUE(regrown.IsValid());
    // The far corner (3,1) of the regrown 4×2 buffer is zero.
    EXPECT_EQ(*regrown.Pixel(3, 1), 0u);
}

namespace {
// Paints with BeginPaint and remembers each window's update rectangle.
std::vector<std::pair<HWND, Rect>> g_painted;
LRESULT PaintRecorder(HWND hwnd, uint32_t message, WPARAM, LPARAM)
{
    if (message != WM_PAINT)
        return kDefault;
    PAINTSTRUCT paint;
    BeginPaint(hwnd, paint);
    g_painted.emplace_back(hwnd, paint.rcPaint);
    EndPaint(hwnd, paint);
    return 0;
}

// The messages the queue hands out now, without waiting, each dispatched.
std::vector<std::pair<HWND, uint32_t>> TakeQueued()
{
    std::vector<std::pair<HWND, uint32_t>> order;
    MSG msg;
    // With PM_REMOVE, PeekMessage answers false as soon as nothing is ready, so the loop never
    // blocks.
    while (PeekMessage(msg, 0, 0, 0, PM_REMOVE)) {
        order.emplace_back(msg.hwnd, msg.message);
        DispatchMessage(msg);
    }
    return order;
}
}  // namespace

TEST_F(HeadlessWindowTest, OnePaintPerDirtyWindowPerTurnAfterPostedMessagesBeforeTimers)
{
    // The virtual clock lets the test decide when timers fall due instead of sleeping.
    SetVirtualTimerClock(true, 1000);
    const HWND a = Make({0, 0, 100, 100});
    const HWND b = Make({200, 0, 300, 100});
    // Made as a popup without WS_VISIBLE, this window stays hidden.
    const HWND hidden = Make({0, 200, 50, 250}, 0, "RecordingWindow", 0, WS_POPUP);
    WindowRecorder::OnMessage() = PaintRecorder;
    TakeQueued();  // the first paints of the new windows
    g_painted.clear();

    // A 10 ms timer set at virtual time 1000 is due once the clock moves to 2000.
    ASSERT_EQ(SetTimer(a, 1, 10), 1u);
    SetVirtualTimerClock(true, 2000);  // the timer is due
    const Rect first{0, 0, 5, 5}, second{10, 10, 20, 30};
    InvalidateRect(a, &first, false);
    InvalidateRect(b, nullptr, false);
    InvalidateRect(a, &second, false);  // coalesced with the first
    InvalidateRect(hidden, nullptr, false);
    PostMessage(b, WM_USER, 0, 0);

    using Order = std::vector<std::pair<HWND, uint32_t>>;
    // The posted message comes first, then one paint each for a and b, then the due timer. The
    // hidden window gets no paint.
    EXPECT_EQ(TakeQueued(), (Order{{b, WM_USER}, {a, WM_PAINT}, {b, WM_PAINT}, {a, WM_TIMER}}));
    ASSERT_EQ(g_painted.size(), 2u);
    // (0,0,5,5) joined with (10,10,20,30) gives (0,0,20,30).
    EXPECT_EQ(g_painted[0].second, (Rect{0, 0, 20, 30}));  // one paint of the union
    EXPECT_EQ(g_painted[1].second, (Rect{0, 0, 100, 100}));

    // A window made dirty again while it paints waits for the next turn: the due timer goes first.
    WindowRecorder::OnMessage() = [a](HWND hwnd, uint32_t message, WPARAM w, LPARAM l) -> LRESULT {
        const LRESULT answer = PaintRecorder(hwnd, message, w, l);
        if (message == WM_PAINT && g_painted.size() == 3) {
            const Rect again{1, 1, 2, 2};
            InvalidateRect(a, &again, false);
        }
        return answer;
    };
    SetVirtualTimerClock(true, 3000);
    InvalidateRect(a, nullptr, false);
    EXPECT_EQ(TakeQueued(), (Order{{a, WM_PAINT}, {a, WM_TIMER}, {a, WM_PAINT}}));
    EXPECT_EQ(g_painted.back().second, (Rect{1, 1, 2, 2}));

    // The hidden window kept its update rectangle; shown, it gets its paint.
    Rect kept;
    EXPECT_TRUE(GetUpdateRect(hidden, kept));
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(hidden, SW_SHOWNA);
    EXPECT_EQ(TakeQueued(), (Order{{hidden, WM_PAINT}}));

    // A procedure that never calls BeginPaint gets one WM_PAINT, not one for ever.
    WindowRecorder::OnMessage() = [](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_PAINT ? 0 : kDefault;
    };
    InvalidateRect(b, nullptr, false);
    EXPECT_EQ(TakeQueued(), (Order{{b, WM_PAINT}}));
    Rect left;
    EXPECT_FALSE(GetUpdateRect(b, left));
    KillTimer(a, 1);
}

TEST_F(HeadlessWindowTest, CaptureFocusAndActivationSendTheirMessagesInOrder)
{
    const HWND a = Make({0, 0, 100, 100});
    const HWND b = Make({200, 0, 300, 100});
    EXPECT_EQ(GetActiveWindow(), b);  // shown last, and showing activates
    EXPECT_EQ(GetFocus(), b);
    // Take empties the recorder, so later checks see only what follows.
    WindowRecorder::Take();

    EXPECT_EQ(SetCapture(a), 0u);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(GetCapture(), b);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), 0u);
    using Seen = std::vector<SeenMessage>;
    // The window losing capture gets WM_CAPTURECHANGED with the new holder in lParam: a learns of
    // b, and b, on release, of no window.
    EXPECT_EQ(WindowRecorder::Take({WM_CAPTURECHANGED}),
              (Seen{{a, WM_CAPTURECHANGED, 0, LPARAM(b)}, {b, WM_CAPTURECHANGED, 0, 0}}));

    EXPECT_EQ(SetFocus(a), b);
    const std::initializer_list<uint32_t> focusMessages = {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_ENABLE};
    // The old window deactivates first, then the new one activates, then the focus moves; each
    // wParam or lParam names the other window.
    EXPECT_EQ(WindowRecorder::Take(focusMessages), (Seen{{b, WM_ACTIVATE, WA_INACTIVE, LPARAM(a)},
                                                         {a, WM_ACTIVATE, WA_ACTIVE, LPARAM(b)},
                                                         {b, WM_KILLFOCUS, a, 0},
                                                         {a, WM_SETFOCUS, b, 0}}));
    EXPECT_EQ(GetActiveWindow(), a);

    // A disabled window loses the focus and cannot be activated.
    SetCapture(a);
    // EnableWindow answers whether the window was disabled before, false here and true when it is
    // enabled again.
    EXPECT_FALSE(EnableWindow(a, false));
    EXPECT_EQ(GetCapture(), 0u);  // WM_CANCELMODE gave it up
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(WindowRecorder::Take(focusMessages), (Seen{{a, WM_KILLFOCUS, 0, 0}, {a, WM_ENABLE, 0, 0}}));
    // Activating a disabled window is refused and answers 0.
    EXPECT_EQ(SetActiveWindow(a), 0u);
    EXPECT_TRUE(EnableWindow(a, true));

    // Hiding the active window activates its owner; destroying it with nothing to follow, none.
    const HWND owned = Make({10, 10, 40, 40}, 0, "RecordingWindow", b);
    EXPECT_EQ(GetActiveWindow(), owned);
    WindowRecorder::Take();
    ShowWindow(owned, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    DestroyWindow(b);  // takes the window it owns with it
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(GetActiveWindow(), 0u);
    EXPECT_EQ(GetFocus(), 0u);
    const Seen last = WindowRecorder::Take({WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY});
    // The first three entries come from hiding owned. Destroying b then removes owned before b
    // itself, and b is deactivated with no window to follow.
    EXPECT_EQ(last, (Seen{{owned, WM_ACTIVATE, WA_INACTIVE, LPARAM(b)},
                          {b, WM_ACTIVATE, WA_ACTIVE, LPARAM(owned)},
                          {owned, WM_KILLFOCUS, b, 0},
                          {owned, WM_DESTROY, 0, 0},
                          {owned, WM_NCDESTROY, 0, 0},
                          {b, WM_ACTIVATE, WA_INACTIVE, 0},
                          {b, WM_KILLFOCUS, 0, 0},
                          {b, WM_DESTROY, 0, 0},
                          {b, WM_NCDESTROY, 0, 0}}));
}

TEST_F(HeadlessWindowTest, WindowFromPointTakesTheTopmostBandThenTheMostRecentlyRaised)
{
    const HWND a = Make({0, 0, 100, 100});
    const HWND b = Make({50, 50, 150, 150});
    // WS_EX_TOPMOST puts this window in a band above every normal window, even ones made after it.
    const HWND top = Make({90, 90, 120, 120}, WS_EX_TOPMOST);
    const HWND later = Make({0, 0, 200, 200});  // over everything but the topmost
    EXPECT_EQ(WindowFromPoint({95, 95}), top);
    EXPECT_EQ(WindowFromPoint({60, 60}), later);
    EXPECT_EQ(WindowFromPoint({300, 300}), 0u);

    // HWND_BOTTOM sends later below a and b, so b, made after a, is the top one at (60,60).
    SetWindowPos(later, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({60, 60}), b);
    // Bringing a to the foreground raises it above b.
    SetForegroundWindow(a);
    EXPECT_EQ(WindowFromPoint({60, 60}), a);
    SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);  // just below b
    EXPECT_EQ(WindowFromPoint({60, 60}), b);
    EXPECT_EQ(WindowFromPoint({95, 95}), top);

    // Hidden, disabled and minimized windows are passed over; a topmost one can leave its band.
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({60, 60}), a);
    EnableWindow(a, false);
    EXPECT_EQ(WindowFromPoint({60, 60}), later);
    ShowWindow(later, SW_MINIMIZE);
    EXPECT_EQ(WindowFromPoint({60, 60}), 0u);
    // HWND_NOTOPMOST clears the style and moves the window into the normal band.
    SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindowExStyle(top) & WS_EX_TOPMOST, 0u);
    // The list runs from top to bottom.
    const std::vector<HWND> order = GetWindowsInZOrder();
    EXPECT_EQ(order.front(), top);  // restacked at the top of the normal band
}

TEST_F(HeadlessWindowTest, ShowStatesMoveAndSizeTheWindow)
{
    const HWND w = Make({100, 100, 300, 250});
    WindowRecorder::Take();
    ShowWindow(w, SW_MAXIMIZE);
    Rect rect;
    GetWindowRect(w, rect);
    EXPECT_EQ(rect, (Rect{0, 0, 1280, 760}));  // the work area above the taskbar
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, rect);
    // Restoring returns to the rectangle the window had before it was maximized.
    EXPECT_EQ(rect, (Rect{100, 100, 300, 250}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    // A minimized window still counts as visible.
    EXPECT_TRUE(IsWindowVisible(w));
    using Seen = std::vector<SeenMessage>;
    // WM_SIZE carries the client size packed by MakeParam, 200×150 when restored (300 − 100 by 250
    // − 100), and zero when minimized.
    EXPECT_EQ(WindowRecorder::Take({WM_SIZE}), (Seen{{w, WM_SIZE, SIZE_MAXIMIZED, MakeParam(1280, 760)},
                                                     {w, WM_SIZE, SIZE_RESTORED, MakeParam(200, 150)},
                                                     {w, WM_SIZE, SIZE_MINIMIZED, 0}}));
    MoveWindow(w, -20, 30, 10, 10, false);
    GetNormalRect(w, rect);
    EXPECT_EQ(rect, (Rect{100, 100, 300, 250}));  // a minimized window keeps its normal place
    Point p{5, 6};
    ASSERT_TRUE(ClientToScreen(w, p));
    // The client origin follows the MoveWindow position, so (5,6) plus (−20,30) gives (−15,36).
    EXPECT_EQ(p, (Point{-15, 36}));
}

TEST_F(HeadlessWindowTest, LayeredWindowsShowTheirAlphaAndNormalWindowsAreOpaque)
{
    const HWND normal = Make({0, 0, 2, 1});
    const HWND layered = Make({0, 0, 2, 1}, WS_EX_LAYERED);
    // Only a WS_EX_LAYERED window accepts an alpha; the normal one stays at 255.
    EXPECT_FALSE(SetLayeredWindowAttributes(normal, 100, LWA_ALPHA));
    EXPECT_EQ(GetWindowAlpha(normal), 255);
    ASSERT_TRUE(SetLayeredWindowAttributes(layered, 102, LWA_ALPHA));
    EXPECT_EQ(GetWindowAlpha(layered), 102);

    // Premultiplied: half-transparent red (64 of 128), and a fully transparent pixel.
    for (HWND hwnd : {normal, layered}) {
        const Surface s = GetWindowSurface(hwnd);
        *s.Pixel(0, 0) = 0x80400000u;
        *s.Pixel(1, 0) = 0x00000000u;
    }
    std::vector<uint8_t> rgba;
    Size size;
    ASSERT_TRUE(GetWindowPixels(normal, rgba, size));
    EXPECT_EQ(size, (Size{2, 1}));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{64, 0, 0, 255, 0, 0, 0, 255}));
    // The layered pixel is un-premultiplied, 64 × 255 / 128 ≈ 128, and its alpha is scaled by the
    // window's alpha. The transparent pixel stays all zero, while the normal window only forces
    // alpha to 255.
    ASSERT_TRUE(GetWindowPixels(layered, rgba, size));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{128, 0, 0, 51, 0, 0, 0, 0}));  // 128 * 102 / 255 = 51

    SetWindowExStyle(layered, 0);  // no longer layered: the alpha is forgotten
    EXPECT_EQ(GetWindowAlpha(layered), 255);
}

TEST_F(HeadlessWindowTest, TheScreenModelPlacesTheTaskbarAndTheTrayIcons)
{
    // The bar is 40 pixels thick. Tray icons are 24-pixel squares, 8 pixels in from the bar, 40
    // apart, with the first at the bottom-right end. They run leftward on a horizontal bar and
    // upward on a vertical one.
    struct Case {
        const char* taskbar;
        bool hasBar;
        Rect bar, work;
        TaskbarEdge edge;
        Rect icon0, icon1;
    } cases[] = {
        {"bottom",
         true,
         {0, 760, 1280, 800},
         {0, 0, 1280, 760},
         TaskbarEdge::Bottom,
         {1248, 768, 1272, 792},
         {1208, 768, 1232, 792}},
        {"top", true, {0, 0, 1280, 40}, {0, 40, 1280, 800}, TaskbarEdge::Top, {1248, 8, 1272, 32}, {1208, 8, 1232, 32}},
        {"left", true, {0, 0, 40, 800}, {40, 0, 1280, 800}, TaskbarEdge::Left, {8, 768, 32, 792}, {8, 728, 32, 752}},
        {"right",
         true,
         {1240, 0, 1280, 800},
         {0, 0, 1240, 800},
         TaskbarEdge::Right,
         {1248, 768, 1272, 792},
         {1248, 728, 1272, 752}},
        {"none", false, {}, {0, 0, 1280, 800}, TaskbarEdge::None, {}, {}},
    };
    const HWND w = Make({0, 0, 10, 10});
    NOTIFYICONDATA icon;
    icon.hwnd = w;
    icon.id = 1;
    // The rectangles of these two icons are checked again under each layout.
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    icon.id = 2;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, icon));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taskbar);
        ASSERT_TRUE(ConfigureHeadlessScreen("1280x800", c.taskbar));
        EXPECT_EQ(GetMonitorRect(), (Rect{0, 0, 1280, 800}));
        Rect bar, first, second;
        EXPECT_EQ(GetTaskbarRect(bar), c.hasBar);
        if (c.hasBar) {
            EXPECT_EQ(bar, c.bar);
        }
        // A point outside the screen still gets the work area of the one monitor.
        EXPECT_EQ(GetWorkAreaAt({5000, -7}), c.work);
        EXPECT_EQ(GetTaskbarEdge(), c.edge);
        EXPECT_EQ(GetTrayIconRect(w, 1, first), c.hasBar);
        EXPECT_EQ(GetTrayIconRect(w, 2, second), c.hasBar);
        if (c.hasBar) {
            EXPECT_EQ(first, c.icon0);
            EXPECT_EQ(second, c.icon1);
        }
    }
    ASSERT_TRUE(ConfigureHeadlessScreen("640x480", ""));
    EXPECT_EQ(GetMonitorRect(), (Rect{0, 0, 640, 480}));
    // With an empty taskbar text the bar sits at the bottom, so the work area ends 40 pixels up,
    // at 440 of 480.
    EXPECT_EQ(GetWorkAreaAt({0, 0}), (Rect{0, 0, 640, 440}));
    // These are refused: a missing side, a zero side, a third part, a non-digit and a side that is
    // too large.
    for (const char* bad : {"640", "x480", "640x", "0x480", "640x480x2", "64ox480", "99999x10"})
        EXPECT_FALSE(ConfigureHeadlessScreen(bad, "")) << bad;
    EXPECT_FALSE(ConfigureHeadlessScreen("", "middle"));
    EXPECT_EQ(GetMonitorRect(), (Rect{0, 0, 640, 480}));  // a refused text changes nothing
}

TEST_F(HeadlessWindowTest, CreationFailsForAnUnknownClassOrARefusingProcedure)
{
    // No class of this name exists, so creation answers 0.
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, 0, 0), 0u);
    WindowRecorder::OnMessage() = [](HWND, uint32_t message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_CREATE ? -1 : kDefault;
    };
    // The last argument reaches WM_NCCREATE as its lParam, 77 here. Answering −1 to WM_CREATE
    // makes creation fail.
    EXPECT_EQ(CreateWindowEx(0, "RecordingWindow", "x", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 77), 0u);
    const auto seen = WindowRecorder::Take({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY, WM_SHOWWINDOW});
    // The refused window still gets WM_DESTROY and WM_NCDESTROY, and no WM_SHOWWINDOW even though
    // WS_VISIBLE was asked.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, WM_NCCREATE);
    EXPECT_EQ(seen[0].lParam, 77);
    EXPECT_EQ(seen[1].message, WM_CREATE);
    EXPECT_EQ(seen[2].message, WM_DESTROY);
    EXPECT_EQ(seen[3].message, WM_NCDESTROY);
    EXPECT_FALSE(IsWindow(seen[0].hwnd));
}

TEST_F(HeadlessWindowTest, SizableWindowsKeepToTheirMinMaxInfo)
{
    WindowRecorder::OnMessage() = [](HWND, uint32_t message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_GETMINMAXINFO)
            return kDefault;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        EXPECT_EQ(info->ptMaxSize, (Point{1280, 760}));  // the defaults come filled in
        info->ptMinTrackSize = {100, 80};
        info->ptMaxTrackSize = {600, 500};
        info->ptMaxSize = {500, 400};
        info->ptMaxPosition = {10, 20};
        return 0;
    };
    // WS_THICKFRAME makes this window sizable.
    const HWND sizable = Make({0, 0, 200, 200}, 0, "RecordingWindow", 0, WS_POPUP | WS_VISIBLE | WS_THICKFRAME);
    const HWND fixed = Make({0, 0, 200, 200});
    Rect rect;
    // Asked for 20×2000, the window is held to the track sizes, 100 wide and 500 tall, giving
    // (5,5,105,505).
    SetWindowPos(sizable, 0, 5, 5, 20, 2000, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(sizable, rect);
    EXPECT_EQ(rect, (Rect{5, 5, 105, 505}));
    SetWindowPos(fixed, 0, 5, 5, 20, 2000, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(fixed, rect);
    EXPECT_EQ(rect, (Rect{5, 5, 25, 2005}));  // only sizable windows keep to the track sizes
    ShowWindow(sizable, SW_MAXIMIZE);
    GetWindowRect(sizable, rect);
    // Maximizing uses ptMaxPosition (10,20) and ptMaxSize 500×400, giving (10,20,510,420).
    EXPECT_EQ(rect, (Rect{10, 20, 510, 420}));
}
