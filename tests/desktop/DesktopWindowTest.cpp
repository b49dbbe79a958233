// The platform's windows on a real X server: what the screen shows of their buffers, their
// window classes and types, layering with and without a compositor, and the desktop's input
// reaching their window procedures in client coordinates.
#include "platform/Input.h"
#include "platform/desktop/DesktopText.h"
#include "tests/desktop/DesktopSupport.h"

#include <regex>
#include <string>

using namespace plat;
using namespace desktoptest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080;

// Whether two 0xRRGGBB colours differ by at most tolerance in each channel.
bool Near(uint32_t a, uint32_t b, int tolerance = 6)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

}  // namespace

class DesktopWindowTest : public DesktopTest {
protected:
    void TearDown() override
    {
        if (HasFailure())
            X().SavePng(::testing::TempDir() + "desktop-window-test.png");
        X().StopCompositor();
        DesktopTest::TearDown();
    }
    std::string Property(HWND hwnd, const std::string& name)
    {
        return X().Run("xprop -id " + std::to_string(X11Window(hwnd)) + " " + name).text;
    }
};

TEST_F(DesktopWindowTest, ANormalWindowShowsItsBufferOpaqueWhereverItsAlphaIs)
{
    // Red on the left, and on the right green with an alpha of 0: a normal window ignores it.
    const HWND hwnd = MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {100, 100, 300, 200}, [](const Surface& s) {
        Fill(s, kRed);
        const Rect right{100, 0, 200, 100};
        Fill(s, 0x0000FF00, &right);
    });
    ShowAndWait(hwnd);
    const std::vector<uint8_t> shot = X().Screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(Hex6(CXSession::PixelAt(shot, 100, 100)), "FF0000");
    EXPECT_EQ(Hex6(CXSession::PixelAt(shot, 199, 199)), "FF0000");
    EXPECT_EQ(Hex6(CXSession::PixelAt(shot, 200, 100)), "00FF00");
    EXPECT_EQ(Hex6(CXSession::PixelAt(shot, 299, 199)), "00FF00");
    EXPECT_NE(Hex6(CXSession::PixelAt(shot, 300, 150)), "00FF00");  // and not a pixel more
    EXPECT_NE(Hex6(CXSession::PixelAt(shot, 150, 200)), "FF0000");

    // Painting again shows the new pixels; hiding shows what was under the window.
    Recorder::painters[hwnd] = [](const Surface& s) { Fill(s, kBlue); };
    InvalidateRect(hwnd, nullptr, false);
    Pump(200);
    EXPECT_EQ(Hex6(CXSession::PixelAt(X().Screenshot(), 150, 150)), "0000FF");
    ShowWindow(hwnd, SW_HIDE);
    Pump(200);
    EXPECT_NE(Hex6(CXSession::PixelAt(X().Screenshot(), 150, 150)), "0000FF");
}

TEST_F(DesktopWindowTest, EachWindowTypeHasItsClassAndItsFlags)
{
    const struct {
        const char* className;
        uint32_t exStyle;
        const char* type;
        bool above;
    } cases[] = {
        {"QuilvoLite", WS_EX_APPWINDOW, "_NET_WM_WINDOW_TYPE_NORMAL", false},
        {"QuilvoLitePopup", WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "_NET_WM_WINDOW_TYPE_UTILITY", true},
        {"QuilvoLiteTooltip", WS_EX_TOPMOST, "_NET_WM_WINDOW_TYPE_TOOLTIP", true},
    };
    int x = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const HWND hwnd =
            MakeWindow(c.className, c.exStyle, {x, 50, x + 60, 90}, [](const Surface& s) { Fill(s, kGreen); });
        x += 100;
        ShowAndWait(hwnd);
        ASSERT_NE(X11Window(hwnd), 0u);
        EXPECT_EQ(Property(hwnd, "WM_CLASS"),
                  "WM_CLASS(STRING) = \"" + std::string(c.className) + "\", \"" + c.className + "\"\n");
        EXPECT_NE(Property(hwnd, "_NET_WM_WINDOW_TYPE").find(c.type), std::string::npos)
            << Property(hwnd, "_NET_WM_WINDOW_TYPE");
        EXPECT_EQ(Property(hwnd, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos, c.above)
            << Property(hwnd, "_NET_WM_STATE");
        // Frameless: the window asks the window manager for no decorations (flags, functions,
        // decorations, ...).
        EXPECT_TRUE(std::regex_search(Property(hwnd, "_MOTIF_WM_HINTS"), std::regex("= 0x2, 0x[0-9a-f]+, 0x0,")))
            << Property(hwnd, "_MOTIF_WM_HINTS");
    }
}

TEST_F(DesktopWindowTest, CaptionsReachTheDesktopAsValidText)
{
    const HWND hwnd =
        MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {100, 100, 140, 140}, [](const Surface& s) { Fill(s, kRed); });
    SetWindowText(hwnd, "Listings \xFF Z\xC3\xBCrich");
    ShowAndWait(hwnd);
    EXPECT_EQ(Property(hwnd, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Listings \xEF\xBF\xBD Z\xC3\xBCrich\"\n");
}

TEST_F(DesktopWindowTest, AHugeWindowIsClampedBeforeTheDesktopSeesIt)
{
    const HWND hwnd = MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {-5000000, 40, 2000000000, 50},
                                 [](const Surface& s) { Fill(s, kRed); });
    ShowAndWait(hwnd);
    Rect rect;
    ASSERT_TRUE(GetWindowRect(hwnd, rect));
    EXPECT_EQ(rect.Width(), kMaxWindowSide);
    const std::string geometry = X().Run("xwininfo -id " + std::to_string(X11Window(hwnd))).text;
    EXPECT_NE(geometry.find("Absolute upper-left X:  -32768"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Width: 16384"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 10"), std::string::npos) << geometry;
}

// A layered window over an opaque grey one: its buffer's alpha and its constant alpha blend
// where a compositor runs; without one it is cut to its pixels of alpha 128 and more, which
// show their colour, and its constant alpha is not shown.
TEST_F(DesktopWindowTest, LayeredWindowsBlendWithACompositorAndAreShapedWithout)
{
    const HWND back =
        MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {400, 300, 700, 500}, [](const Surface& s) { Fill(s, kGrey); });
    ShowAndWait(back);
    // Three bands: opaque blue, blue at alpha 200, blue at alpha 100 (premultiplied).
    const auto paint = [](const Surface& s) {
        const Rect top{0, 0, 200, 40}, middle{0, 40, 200, 80}, bottom{0, 80, 200, 120};
        Fill(s, kBlue, &top);
        Fill(s, 0xC80000C8, &middle);
        Fill(s, 0x64000064, &bottom);
    };
    const struct {
        bool compositor;
        uint8_t alpha;
        uint32_t top, middle, bottom;
    } cases[] = {
        {false, 255, 0x0000FF, 0x0000FF, 0x808080},
        {false, 128, 0x0000FF, 0x0000FF, 0x808080},  // no constant alpha without a compositor
        {true, 255, 0x0000FF, 0x1919E3, 0x4D4DB2},  // blue over grey: 200/255 and 100/255 of it
        {true, 128, 0x4040C0, 0x4D4DB2, 0x676799},  // each alpha times 128/255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.compositor ? "with" : "without") + " a compositor, alpha " +
                     std::to_string(c.alpha));
        if (c.compositor) {
            ASSERT_TRUE(X().StartCompositor());
        }
        const HWND hwnd = MakeWindow("QuilvoLitePopup", WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED,
                                     {450, 320, 650, 440}, paint);
        SetLayeredWindowAttributes(hwnd, c.alpha, LWA_ALPHA);
        ShowAndWait(hwnd);
        Pump(200);  // the compositor's turn
        Look(std::string("layered-") + (c.compositor ? "composited" : "shaped") + "-" + std::to_string(c.alpha));
        const std::vector<uint8_t> shot = X().Screenshot();
        EXPECT_TRUE(Near(CXSession::PixelAt(shot, 550, 340), c.top)) << Hex6(CXSession::PixelAt(shot, 550, 340));
        EXPECT_TRUE(Near(CXSession::PixelAt(shot, 550, 380), c.middle)) << Hex6(CXSession::PixelAt(shot, 550, 380));
        EXPECT_TRUE(Near(CXSession::PixelAt(shot, 550, 420), c.bottom)) << Hex6(CXSession::PixelAt(shot, 550, 420));
        DestroyWindow(hwnd);
        X().StopCompositor();
        Pump(100);
    }
}

TEST_F(DesktopWindowTest, ClicksKeysAndTheWheelReachTheWindowInClientCoordinates)
{
    const HWND hwnd =
        MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {200, 150, 400, 250}, [](const Surface& s) { Fill(s, kRed); });
    const HWND single =
        MakeWindow("NoDoubleClicks", 0, {500, 150, 600, 250}, [](const Surface& s) { Fill(s, kGreen); });
    ShowAndWait(hwnd);
    ShowAndWait(single);
    Recorder::Clear();

    X().Run("xdotool mousemove 210 170 click 1");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder::Of(WM_LBUTTONUP, hwnd).empty(); }, 2000));
    // A press on a window that is not active asks it first, then activates it.
    ASSERT_FALSE(Recorder::Of(WM_MOUSEACTIVATE, hwnd).empty());
    EXPECT_EQ(GetActiveWindow(), hwnd);
    const std::vector<Seen> downs = Recorder::Of(WM_LBUTTONDOWN, hwnd);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GetXParam(downs[0].lParam), 10);
    EXPECT_EQ(GetYParam(downs[0].lParam), 20);
    EXPECT_EQ(downs[0].wParam & MK_LBUTTON, uint32_t(MK_LBUTTON));
    EXPECT_EQ(GetCursorPos(), (Point{210, 170}));

    // Keys go to the focus window, with the characters they type.
    Recorder::Clear();
    X().Run("xdotool key Escape key a");
    ASSERT_TRUE(PumpUntil([&] { return Recorder::Of(WM_KEYUP, hwnd).size() >= 2; }, 2000));
    const std::vector<Seen> keys = Recorder::Of(WM_KEYDOWN, hwnd);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_ESCAPE));
    EXPECT_EQ(keys[1].wParam, WPARAM('A'));
    const std::vector<Seen> characters = Recorder::Of(WM_CHAR, hwnd);
    ASSERT_EQ(characters.size(), 2u);
    EXPECT_EQ(characters[0].wParam, WPARAM(0x1B));
    EXPECT_EQ(characters[1].wParam, WPARAM('a'));

    // The wheel: a notch up, the screen point in lParam.
    Recorder::Clear();
    X().Run("xdotool mousemove 300 200 click 4");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder::Of(WM_MOUSEWHEEL, hwnd).empty(); }, 2000));
    const Seen wheel = Recorder::Of(WM_MOUSEWHEEL, hwnd)[0];
    EXPECT_EQ(int16_t(wheel.wParam >> 16), WHEEL_DELTA);
    EXPECT_EQ(GetXParam(wheel.lParam), 300);
    EXPECT_EQ(GetYParam(wheel.lParam), 200);

    // A double click: the second press is a double click only for a class that asks for it.
    Recorder::Clear();
    X().Run("xdotool mousemove 220 180 click --repeat 2 --delay 80 1 mousemove 520 180 click --repeat 2 --delay 80 1");
    ASSERT_TRUE(PumpUntil([&] { return Recorder::Of(WM_LBUTTONUP, single).size() >= 2; }, 3000));
    EXPECT_EQ(Recorder::Of(WM_LBUTTONDBLCLK, hwnd).size(), 1u);
    EXPECT_EQ(Recorder::Of(WM_LBUTTONDOWN, hwnd).size(), 1u);
    EXPECT_EQ(Recorder::Of(WM_LBUTTONDBLCLK, single).size(), 0u);
    EXPECT_EQ(Recorder::Of(WM_LBUTTONDOWN, single).size(), 2u);

    // With the capture, the mouse over another window still reaches the capture window, in
    // its own client coordinates.
    SetCapture(hwnd);
    Recorder::Clear();
    X().Run("xdotool mousemove 550 200");
    ASSERT_TRUE(PumpUntil([&] { return !Recorder::Of(WM_MOUSEMOVE, hwnd).empty(); }, 2000));
    EXPECT_TRUE(Recorder::Of(WM_MOUSEMOVE, single).empty());
    const Seen move = Recorder::Of(WM_MOUSEMOVE, hwnd).back();
    EXPECT_EQ(GetXParam(move.lParam), 350);
    EXPECT_EQ(GetYParam(move.lParam), 50);
    ReleaseCapture();
}

TEST_F(DesktopWindowTest, TheCursorIsTheDesktopsPointer)
{
    SetCursorPos(321, 123);
    Pump(100);
    EXPECT_EQ(GetCursorPos(), (Point{321, 123}));
    EXPECT_NE(X().Run("xdotool getmouselocation").text.find("x:321 y:123"), std::string::npos);
    X().Run("xdotool mousemove 17 19");
    EXPECT_EQ(GetCursorPos(), (Point{17, 19}));
}
