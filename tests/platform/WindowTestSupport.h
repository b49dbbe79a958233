// A window class whose procedure records every message, and a fixture that makes windows of it
// on the headless screen and leaves nothing behind: windows, tray icons, the input script, the
// virtual clock and the queue.
#pragma once
#include "platform/HeadlessScreen.h"
#include "platform/Menu.h"
#include "platform/MessageBox.h"
#include "platform/Tray.h"
#include "platform/Window.h"

#include <gtest/gtest.h>
#include <vector>

namespace plat {
inline void PrintTo(const Rect& r, std::ostream* out)
{
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const Point& p, std::ostream* out)
{
    *out << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Size& s, std::ostream* out)
{
    *out << s.cx << "x" << s.cy;
}
}  // namespace plat

struct SeenMessage {
    plat::HWND hwnd;
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
    bool operator==(const SeenMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SeenMessage& m)
{
    return out << "{" << m.hwnd << ", 0x" << std::hex << m.message << ", 0x" << m.wParam << ", 0x" << m.lParam
               << std::dec << "}";
}

// What the recording windows saw, and what they answer.
struct WindowRecorder {
    static std::vector<SeenMessage>& Seen()
    {
        static std::vector<SeenMessage> seen;
        return seen;
    }
    static std::vector<SeenMessage> Take() { return std::exchange(Seen(), {}); }
    // The messages of these numbers only, in order.
    static std::vector<SeenMessage> Take(std::initializer_list<uint32_t> messages)
    {
        std::vector<SeenMessage> kept;
        for (const SeenMessage& m : Take())
            if (std::find(messages.begin(), messages.end(), m.message) != messages.end())
                kept.push_back(m);
        return kept;
    }
    // Something to do inside a message, before the default answer.
    static std::function<plat::LRESULT(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM)>& OnMessage()
    {
        static std::function<plat::LRESULT(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM)> hook;
        return hook;
    }

    static plat::LRESULT Proc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam)
    {
        Seen().push_back({hwnd, message, wParam, lParam});
        if (OnMessage()) {
            const plat::LRESULT answer = OnMessage()(hwnd, message, wParam, lParam);
            if (answer != -12345)
                return answer;
        }
        return plat::DefWindowProc(hwnd, message, wParam, lParam);
    }
};
// OnMessage answers this to go on to the default.
inline constexpr plat::LRESULT kDefault = -12345;

class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::RegisterClass({"RecordingWindow", plat::CS_DBLCLKS, WindowRecorder::Proc}));
        ASSERT_TRUE(plat::RegisterClass({"PlainWindow", 0, WindowRecorder::Proc}));
        ASSERT_TRUE(plat::ConfigureHeadlessScreen("1280x800", "bottom"));
        Drain();
        WindowRecorder::Take();
        plat::TakeShownMessageBoxes();
    }

    void TearDown() override
    {
        WindowRecorder::OnMessage() = nullptr;
        for (plat::HWND hwnd : m_windows)
            plat::DestroyWindow(hwnd);
        plat::RemoveAllTrayIcons();
        plat::StopInputScript();
        plat::SetDumpFolder("");
        plat::ReleaseCapture();
        plat::SetVirtualTimerClock(false);
        Drain();
        WindowRecorder::Take();
        plat::TakeShownMessageBoxes();  // the boxes tests count start from none
    }

    // A shown popup window of the recording class at that screen rectangle.
    plat::HWND Make(plat::Rect rect, uint32_t exStyle = 0, const char* className = "RecordingWindow",
                    plat::HWND owner = 0, uint32_t style = plat::WS_POPUP | plat::WS_VISIBLE)
    {
        const plat::HWND hwnd = plat::CreateWindowEx(exStyle, className, "", style, rect.left, rect.top, rect.Width(),
                                                     rect.Height(), owner, 0);
        EXPECT_NE(hwnd, 0u);
        m_windows.push_back(hwnd);
        return hwnd;
    }

    // Dispatches everything queued, paint included, without waiting.
    static void Drain()
    {
        plat::MSG msg;
        while (plat::PeekMessage(msg, 0, 0, 0, plat::PM_REMOVE))
            if (msg.message != plat::WM_QUIT)
                plat::DispatchMessage(msg);
    }

    // Runs the message loop until WM_QUIT; returns the quit's code.
    static int RunLoop()
    {
        plat::MSG msg;
        while (plat::GetMessage(msg))
            plat::DispatchMessage(msg);
        return static_cast<int>(msg.wParam);
    }

    std::vector<plat::HWND> m_windows;
};
