// The desktop backend in this test process, on an X server of the test's own: Xvfb with the
// tray host docked at the bottom-right, started once for the process (one QApplication per
// process), and a window class whose procedure records every message and paints what the test
// asks for.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/desktop/XSession.h"

namespace desktoptest {

// The process's X server and desktop; a test skips when Xvfb could not start.
struct DesktopProcess {
    CXSession session;
    bool started = false;
    std::string problem;

    static DesktopProcess& Get();
};

struct Seen {
    plat::HWND hwnd;
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};

// What the recording windows saw; what they paint; what they do first with a message (an
// answer ends the message there).
struct Recorder {
    static std::vector<Seen> seen;
    static std::map<plat::HWND, std::function<void(const plat::Surface&)>> painters;
    static std::function<bool(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM, plat::LRESULT&)> hook;

    static plat::LRESULT Proc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // The messages of that number, in order.
    static std::vector<Seen> Of(uint32_t message, plat::HWND hwnd = 0);
    static void Clear() { seen.clear(); }
};

// Dispatches the queue until done() holds or the time is up; whether it held.
bool PumpUntil(const std::function<bool()>& done, int milliseconds);
// Dispatches the queue for that long.
void Pump(int milliseconds);

// Runs the shell command (an X tool) on the test's display after a delay, on a thread of its
// own, while the test thread sits in a loop of its own (a menu, a message box).
class CLater {
public:
    CLater(int delayMilliseconds, const std::string& command);
    ~CLater();
    CLater(const CLater&) = delete;
    CLater& operator=(const CLater&) = delete;

private:
    struct Impl;
    Impl* m_pImpl;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the recording class ("QuilvoLite", "QuilvoLitePopup" or "QuilvoLiteTooltip"
    // are registered) at that screen rectangle, painted by painter, not yet shown.
    plat::HWND MakeWindow(const std::string& className, uint32_t exStyle, const plat::Rect& rect,
                          std::function<void(const plat::Surface&)> painter, uint32_t style = plat::WS_POPUP);
    // Shows the window without activating it and waits until the screen shows it.
    void ShowAndWait(plat::HWND hwnd);
    // The X window id of the window, 0 without one.
    unsigned long X11Window(plat::HWND hwnd) const;

    CXSession& X() { return DesktopProcess::Get().session; }
    // With QVL_TEST_SCREENSHOTS=FOLDER, saves the screen there as NAME.png, to look at.
    void Look(const std::string& name);
    std::vector<plat::HWND> m_windows;
};

// A colour 0xRRGGBB as six hexadecimal digits, for messages that show it.
std::string Hex6(uint32_t rgb);

// Fills the surface with one premultiplied colour 0xAARRGGBB.
void Fill(const plat::Surface& surface, uint32_t argb, const plat::Rect* part = nullptr);

}  // namespace desktoptest
