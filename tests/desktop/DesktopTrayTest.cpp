// Tray icons on an XEmbed tray host (trayer at the bottom-right): where the icon is and the
// taskbar inferred from it, clicks on it as the icon's callback messages, balloons and their
// click, and the tray host coming back.
#include "platform/Instance.h"
#include "platform/Tray.h"
#include "tests/desktop/DesktopSupport.h"

#include <sstream>

using namespace plat;
using namespace desktoptest;

namespace {
constexpr uint32_t kCallback = WM_APP + 10;
}

class DesktopTrayTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        m_hwnd = MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {100, 100, 120, 120},
                            [](const Surface& s) { Fill(s, 0xFF000000); });
        ASSERT_TRUE(X().StartTray());
    }
    void TearDown() override
    {
        if (HasFailure())
            X().SavePng(::testing::TempDir() + "desktop-tray-test.png");
        DesktopTest::TearDown();
    }

    // Adds the red icon and waits until the tray has placed it.
    void AddIcon(Rect& placed)
    {
        NOTIFYICONDATA data;
        data.hwnd = m_hwnd;
        data.id = 1;
        data.flags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
        data.callbackMessage = kCallback;
        data.iconSize = {22, 22};
        data.iconPixels.assign(22 * 22, 0xFFFF0000);
        data.tip = "Quilvo Lite \xE2\x80";  // cut short inside a character
        ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, data));
        // The tray host moves its window as it grows: wait until the icon stays where it is.
        Rect before{-1, -1, -1, -1};
        ASSERT_TRUE(PumpUntil(
            [&] {
                Pump(150);
                const bool same = GetTrayIconRect(m_hwnd, 1, placed) && placed == before;
                before = placed;
                return same;
            },
            5000));
    }
    std::vector<LPARAM> Callbacks()
    {
        std::vector<LPARAM> mouse;
        for (const Seen& s : Recorder::Of(kCallback, m_hwnd)) {
            EXPECT_EQ(s.wParam, 1u);
            mouse.push_back(s.lParam);
        }
        return mouse;
    }
    HWND m_hwnd = 0;
};

TEST_F(DesktopTrayTest, TheIconSitsInTheTrayAndTheTaskbarIsInferredFromIt)
{
    Rect icon;
    AddIcon(icon);
    // trayer docks it in its 24-pixel strip at the bottom-right.
    EXPECT_EQ(icon.Width(), 22);
    EXPECT_EQ(icon.Height(), 22);
    EXPECT_GE(icon.top, 800 - 24);
    EXPECT_LE(icon.bottom, 800);
    EXPECT_GE(icon.left, 1280 - 30);
    const int cx = (icon.left + icon.right) / 2, cy = (icon.top + icon.bottom) / 2;
    EXPECT_TRUE(PumpUntil([&] { return Hex6(CXSession::PixelAt(X().Screenshot(), cx, cy)) == "FF0000"; }, 3000));
    Look("tray-icon");

    // No panel reserves space under Xvfb: the taskbar runs from the icon to the bottom edge.
    Rect taskbar;
    ASSERT_TRUE(GetTaskbarRect(taskbar));
    EXPECT_EQ(taskbar, (Rect{0, icon.top, 1280, 800}));
    EXPECT_EQ(GetWorkAreaAt({640, 400}), (Rect{0, 0, 1280, icon.top}));
    EXPECT_EQ(GetTaskbarEdge(), TaskbarEdge::Bottom);
    EXPECT_EQ(GetMonitorRect(), (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(GetTrayIconSize(), 22);
}

TEST_F(DesktopTrayTest, ClicksOnTheIconAreItsCallbackMessages)
{
    Rect icon;
    AddIcon(icon);
    const std::string at =
        std::to_string((icon.left + icon.right) / 2) + " " + std::to_string((icon.top + icon.bottom) / 2);
    const struct {
        const char* clicks;
        std::vector<LPARAM> messages;
    } cases[] = {
        {"click 1", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"click 3", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"click --repeat 2 --delay 80 1", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks);
        Recorder::Clear();
        X().Run("xdotool mousemove " + at + " " + c.clicks);
        EXPECT_TRUE(PumpUntil([&] { return Callbacks().size() >= c.messages.size(); }, 3000));
        Pump(300);  // and nothing more
        EXPECT_EQ(Callbacks(), c.messages);
        X().Run("xdotool key Escape mousemove 600 300");  // a right click may open the tray's own menu
        Pump(400);  // apart from the next click
    }
}

TEST_F(DesktopTrayTest, ABalloonShowsAndItsClickComesBack)
{
    Rect icon;
    AddIcon(icon);
    NOTIFYICONDATA data;
    data.hwnd = m_hwnd;
    data.id = 1;
    data.flags = NIF_INFO;
    data.balloonTitle = "Now on BBC One";
    data.balloonText = "20:15 The news \xFF";
    data.balloonTimeout = 20000;
    data.balloonFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, data));
    Pump(800);
    Look("tray-balloon");
    // The balloon is the widest window of ours that starts above the tray.
    std::istringstream windows(X().Run("xdotool search --onlyvisible --classname QuilvoLite").text);
    int bestWidth = 0, x = 0, y = 0;
    for (std::string id; std::getline(windows, id);) {
        const std::string shell = X().Run("xdotool getwindowgeometry --shell " + id).text;
        int wx = 0, wy = 0, ww = 0, wh = 0;
        std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &wx, &wy, &ww, &wh);
        if (ww > bestWidth && wy < icon.top && wy > 400) {
            bestWidth = ww;
            x = wx + ww / 2;
            y = wy + wh / 2;
        }
    }
    ASSERT_GT(bestWidth, 100) << "no balloon shows: " << X().Run("xwininfo -root -tree").text;
    X().Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::vector<LPARAM> c = Callbacks();
            return std::find(c.begin(), c.end(), LPARAM(NIN_BALLOONUSERCLICK)) != c.end();
        },
        3000));
    EXPECT_TRUE(GetTrayIcons().at(0).balloonText.empty());  // a click closes it
}

TEST_F(DesktopTrayTest, ATrayHostThatComesBackHearsTaskbarCreated)
{
    Rect icon;
    AddIcon(icon);
    const uint32_t created = RegisterWindowMessage("TaskbarCreated");
    X().StopTray();
    Pump(1500);  // the backend notices the tray has gone
    EXPECT_TRUE(Recorder::Of(created, m_hwnd).empty());
    ASSERT_TRUE(X().StartTray());
    ASSERT_TRUE(PumpUntil([&] { return !Recorder::Of(created, m_hwnd).empty(); }, 5000));
    EXPECT_TRUE(GetTrayIcons().empty());  // the shell forgot every icon: add them again
    AddIcon(icon);
    EXPECT_GE(icon.top, 800 - 30);
}
