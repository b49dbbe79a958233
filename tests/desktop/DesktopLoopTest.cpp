// The message loops on the desktop: the queue's posted, sent and timer messages while the
// loop waits in Qt's dispatcher; menus answering TrackPopupMenu's loop; message boxes whose Qt
// loop keeps our queue going; hot keys grabbed on the X server.
#include "platform/Error.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/OpenURL.h"
#include "platform/Process.h"
#include "tests/desktop/DesktopSupport.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

using namespace plat;
using namespace desktoptest;

class DesktopLoopTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        m_hwnd = MakeWindow("QuilvoLite", WS_EX_APPWINDOW, {300, 200, 500, 300},
                            [](const Surface& s) { Fill(s, 0xFF336699); });
        ShowAndWait(m_hwnd);
        Recorder::Clear();
    }
    HWND m_hwnd = 0;
};

TEST_F(DesktopLoopTest, PostsSendsAndTimersArriveWhileTheLoopWaitsInQt)
{
    // A post from another thread wakes the loop at once.
    const uint64_t start = GetTickCount64();
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessage(m_hwnd, WM_APP + 1, 7, 0);
    });
    ASSERT_TRUE(PumpUntil([] { return !Recorder::Of(WM_APP + 1).empty(); }, 2000));
    poster.join();
    EXPECT_LT(GetTickCount64() - start, 400u);

    // A send from another thread is answered by the waiting loop.
    Recorder::hook = [](HWND, uint32_t message, WPARAM wParam, LPARAM, LRESULT& answer) {
        if (message != WM_APP + 2)
            return false;
        answer = LRESULT(wParam * 2);
        return true;
    };
    std::atomic<LRESULT> result{0};
    std::thread sender([&] { result = SendMessage(m_hwnd, WM_APP + 2, 21, 0); });
    ASSERT_TRUE(PumpUntil([&] { return result.load() == 42; }, 2000));
    sender.join();

    // A timer of 100 ms comes in time, again and again.
    Recorder::Clear();
    const uint64_t timerStart = GetTickCount64();
    SetTimer(m_hwnd, 5, 100);
    ASSERT_TRUE(PumpUntil([this] { return Recorder::Of(WM_TIMER, m_hwnd).size() >= 3; }, 2000));
    const uint64_t took = GetTickCount64() - timerStart;
    KillTimer(m_hwnd, 5);
    EXPECT_GE(took, 290u);
    EXPECT_LT(took, 700u);
}

TEST_F(DesktopLoopTest, TheMenuAnswersTrackPopupMenu)
{
    const HMENU more = CreatePopupMenu();
    AppendMenu(more, MF_STRING, 21, "&Alpha");
    AppendMenu(more, MF_STRING, 22, "&Beta");
    const HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_GRAYED, 10, "&Open");
    AppendMenu(menu, MF_STRING, 11, "&Refresh");
    AppendMenu(menu, MF_POPUP, more, "&More");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    AppendMenu(menu, MF_STRING, 99, "E&xit \xFF");
    SetMenuDefaultItem(menu, 11, false);

    const struct {
        const char* keys;
        uint32_t chosen;
    } cases[] = {
        {"Down Return", 11},  // the grayed item is passed over
        {"x", 99},  // an access key
        {"m b", 22},  // through the submenu
        {"Escape", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Recorder::Clear();
        CLater keys(400, std::string("xdotool key ") + c.keys);
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 320, 220, m_hwnd), c.chosen);
        EXPECT_EQ(GetOpenMenu(), 0u);
        // The owner set the states as the menu, and the submenu, opened.
        const std::vector<Seen> inits = Recorder::Of(WM_INITMENUPOPUP, m_hwnd);
        ASSERT_GE(inits.size(), 1u);
        EXPECT_EQ(inits[0].wParam, WPARAM(menu));
        if (c.chosen == 22) {
            ASSERT_EQ(inits.size(), 2u);
            EXPECT_EQ(inits[1].wParam, WPARAM(more));
            EXPECT_EQ(inits[1].lParam, 2);
        }
    }

    // A submenu's items take the state their owner gives them as it opens.
    Recorder::hook = [more](HWND, uint32_t message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_INITMENUPOPUP && wParam == more)
            EnableMenuItem(more, 22, MF_GRAYED);
        return false;
    };
    {
        CLater keys(400, "xdotool key m b sleep 0.3 key Escape Escape");
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 320, 220, m_hwnd), 0u);
    }
    // A click outside the menu dismisses it; without TPM_RETURNCMD a choice is posted.
    {
        CLater click(400, "xdotool mousemove 900 700 click 1");
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 320, 220, m_hwnd), 0u);
    }
    {
        Recorder::Clear();
        CLater keys(400, "xdotool key r");
        EXPECT_EQ(TrackPopupMenu(menu, 0, 320, 220, m_hwnd), 1u);
        ASSERT_TRUE(PumpUntil([this] { return !Recorder::Of(WM_COMMAND, m_hwnd).empty(); }, 1000));
        EXPECT_EQ(Recorder::Of(WM_COMMAND, m_hwnd)[0].wParam, 11u);
    }
    DestroyMenu(menu);
}

TEST_F(DesktopLoopTest, AMessageBoxKeepsTheQueueGoingAndAnswersWithItsButtons)
{
    // A timer ticks and a worker's send is answered while the box's own loop runs.
    SetTimer(m_hwnd, 9, 30);
    std::atomic<LRESULT> sent{0};
    Recorder::hook = [](HWND, uint32_t message, WPARAM, LPARAM, LRESULT& answer) {
        if (message != WM_APP + 3)
            return false;
        answer = 5;
        return true;
    };
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sent = SendMessage(m_hwnd, WM_APP + 3, 0, 0);
    });
    {
        CLater keys(900, "xdotool key Return");  // the default button: No
        EXPECT_EQ(MessageBox(m_hwnd, "Correct the clock?", "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION),
                  IDNO);
    }
    sender.join();
    KillTimer(m_hwnd, 9);
    EXPECT_EQ(sent.load(), 5);
    EXPECT_GE(Recorder::Of(WM_TIMER, m_hwnd).size(), 10u);

    const struct {
        const char* keys;
        uint32_t flags;
        int answer;
    } cases[] = {
        {"y", MB_YESNO, IDYES},
        {"Escape", MB_OKCANCEL, IDCANCEL},
        {"Escape", MB_OK, IDOK},
        {"Return", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {"Return", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        CLater keys(600, std::string("xdotool key ") + c.keys);
        EXPECT_EQ(MessageBox(0, "Text", "Quilvo Lite", c.flags), c.answer);
    }

    // The box's texts reach the desktop valid.
    const std::string title = ::testing::TempDir() + "box-title.txt";
    {
        CLater look(600, "xprop -id $(xdotool search --onlyvisible --name 'Broken' | head -1) _NET_WM_NAME > " + title +
                             "; xdotool key Return");
        MessageBox(0, "Text", "Broken \xC3 caption", MB_OK);
    }
    EXPECT_EQ(RunCommand("cat " + title).text, "_NET_WM_NAME(UTF8_STRING) = \"Broken \xEF\xBF\xBD caption\"\n");

    // A quit while the box is open closes the box and reaches the loop outside it.
    Recorder::hook = [](HWND hwnd, uint32_t message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_TIMER && wParam == 4) {
            KillTimer(hwnd, 4);
            PostQuitMessage(3);
        }
        return false;
    };
    SetTimer(m_hwnd, 4, 200);
    EXPECT_EQ(MessageBox(m_hwnd, "Going?", "Quilvo Lite", MB_YESNO | MB_DEFBUTTON2), IDNO);
    MSG msg;
    EXPECT_FALSE(GetMessage(msg));
    EXPECT_EQ(msg.wParam, 3u);
}

namespace {

// Another X client: it may hold a key before we ask for it.
class COtherClient {
public:
    explicit COtherClient(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {}
    ~COtherClient() { xcb_disconnect(m_c); }
    // Grabs the key with the modifiers on the root window; whether the server granted it.
    bool Grab(uint8_t keycode, uint16_t modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void Ungrab(uint8_t keycode, uint16_t modifiers)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_ungrab_key(m_c, keycode, root, modifiers);
        xcb_flush(m_c);
    }
    // The key code of a key symbol (as XK_w), 0 for none.
    uint8_t Keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, xcb_keycode_t(first), uint8_t(count)), nullptr);
        uint8_t code = 0;
        if (reply) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(reply) && code == 0; ++i)
                if (syms[i] == keysym)
                    code = uint8_t(first + i / reply->keysyms_per_keycode);
            std::free(reply);
        }
        return code;
    }

private:
    xcb_connection_t* m_c;
};

}  // namespace

TEST_F(DesktopLoopTest, HotKeysAreGrabbedOnTheServerWhateverTheLockKeys)
{
    ASSERT_TRUE(RegisterHotKey(m_hwnd, 7, MOD_CONTROL | MOD_ALT, 'Q'));
    X().Run("xdotool key ctrl+alt+q");
    ASSERT_TRUE(PumpUntil([this] { return !Recorder::Of(WM_HOTKEY, m_hwnd).empty(); }, 2000));
    const Seen hot = Recorder::Of(WM_HOTKEY, m_hwnd)[0];
    EXPECT_EQ(hot.wParam, 7u);
    EXPECT_EQ(hot.lParam, LPARAM((MOD_CONTROL | MOD_ALT) | ('Q' << 16)));
    // The key reaches us as a hot key even while our own window has the keyboard.
    EXPECT_TRUE(Recorder::Of(WM_KEYDOWN, m_hwnd).empty() || Recorder::Of(WM_KEYDOWN, m_hwnd).back().wParam != 'Q');

    // With Num Lock and Caps Lock on.
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lock);
        Recorder::Clear();
        X().Run(std::string("xdotool key ") + lock + " key ctrl+alt+q key " + lock);
        EXPECT_TRUE(PumpUntil([this] { return !Recorder::Of(WM_HOTKEY, m_hwnd).empty(); }, 2000));
    }

    // Without its modifiers the key is an ordinary one; unregistered, it is no hot key.
    Recorder::Clear();
    X().Run("xdotool key alt+q");
    Pump(300);
    EXPECT_TRUE(Recorder::Of(WM_HOTKEY).empty());
    ASSERT_TRUE(UnregisterHotKey(m_hwnd, 7));
    X().Run("xdotool key ctrl+alt+q");
    Pump(300);
    EXPECT_TRUE(Recorder::Of(WM_HOTKEY).empty());

    // A key another program holds cannot be registered; once we let one go, others may take it.
    COtherClient other(X().Display());
    const uint8_t w = other.Keycode(XK_w);
    ASSERT_NE(w, 0);
    ASSERT_TRUE(other.Grab(w, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    EXPECT_FALSE(RegisterHotKey(m_hwnd, 8, MOD_CONTROL | MOD_SHIFT, 'W'));
    EXPECT_EQ(GetLastError(), EEXIST);
    other.Ungrab(w, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    ASSERT_TRUE(RegisterHotKey(m_hwnd, 8, MOD_CONTROL | MOD_SHIFT, 'W'));
    EXPECT_FALSE(other.Grab(w, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    DestroyWindow(m_hwnd);  // its hot keys go with it
    Pump(50);
    EXPECT_TRUE(other.Grab(w, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
}

// A link goes to the desktop's handler (xdg-open, found on PATH) as one argument, encoded,
// without a shell between that could read anything in it.
TEST_F(DesktopLoopTest, LinksOpenWithTheDesktopsHandlerNeverThroughAShell)
{
    const std::string folder = ::testing::TempDir() + "desktop-links/";
    RunCommand("rm -rf '" + folder + "'; mkdir -p '" + folder + "'");
    {
        FILE* f = std::fopen((folder + "xdg-open").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$@\" > '%sopened'\n", folder.c_str());
        std::fclose(f);
    }
    RunCommand("chmod +x '" + folder + "xdg-open'");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder.substr(0, folder.size() - 1) + ":" + path).c_str(), 1);
    EXPECT_TRUE(OpenURL("https://example.org/guide?day=1&q=a b;$(touch " + folder + "pwned)"));
    setenv("PATH", path.c_str(), 1);
    std::string opened;
    ASSERT_TRUE(
        PumpUntil([&] { return !(opened = RunCommand("cat '" + folder + "opened' 2>/dev/null").text).empty(); }, 5000));
    EXPECT_EQ(opened, "1\nhttps://example.org/guide?day=1&q=a%20b;$(touch%20" + folder + "pwned)\n");
    EXPECT_NE(RunCommand("ls '" + folder + "pwned' 2>&1").text.find("No such file"), std::string::npos);
    EXPECT_FALSE(OpenURL("not a link"));  // no scheme
}

// The timed box on the desktop: it counts down and closes with its default button, its check
// box writes its state back on every change, and a place beyond the screen's edge is brought
// back inside the work area.
TEST_F(DesktopLoopTest, ATimedBoxClosesWithItsDefaultWritesItsCheckBoxBackAndStaysOnTheScreen)
{
    const std::string geometry = ::testing::TempDir() + "timed-box-geometry.txt";
    const std::string picture = ::testing::TempDir() + "timed-box.png";
    std::remove(geometry.c_str());
    uint32_t value = 0;
    MessageBoxExtras extras;
    extras.flags = MessageBoxExtras::kCountdown | MessageBoxExtras::kCheckBox | MessageBoxExtras::kCentreText |
                   MessageBoxExtras::kRightButtons | MessageBoxExtras::kAtPosition;
    extras.seconds = 3;
    extras.checkBoxText = "&Don't ask again";
    extras.checkValue = &value;
    extras.x = 5000;
    extras.y = 5000;
    const uint64_t start = GetTickCount64();
    {
        CLater look(1200, "sh -c \"xdotool search --onlyvisible --name 'Timed box' getwindowgeometry --shell > " +
                              geometry + "; import -window root " + picture + "; xdotool key alt+d\"");
        EXPECT_EQ(MessageBox(m_hwnd, "The date and time are wrong.\n\n(Closing in <T> second(s).)", "Timed box",
                             MB_YESNO | MB_DEFBUTTON2, extras),
                  IDNO);
    }
    const uint64_t elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, 2800u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_EQ(value, 1u);  // ticked once by its mnemonic

    std::map<std::string, int> place;
    std::istringstream in(RunCommand("cat " + geometry).text);
    for (std::string line; std::getline(in, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            place[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    ASSERT_TRUE(place.count("X") && place.count("WIDTH")) << RunCommand("cat " + geometry).text;
    EXPECT_LE(place["X"] + place["WIDTH"], CXSession::kWidth);
    EXPECT_GT(place["X"] + place["WIDTH"], CXSession::kWidth - 40);
    EXPECT_LE(place["Y"] + place["HEIGHT"], CXSession::kHeight);
    EXPECT_GT(place["Y"] + place["HEIGHT"], CXSession::kHeight - 80);
}
