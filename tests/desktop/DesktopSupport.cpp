/*
 * Starts one X session, tray host and desktop backend for the whole test process, and records in
 * the DesktopProcess singleton whether that worked and why not, which DesktopTest::SetUp reads to
 * skip. Each test registers window classes whose procedure, Recorder::Proc, logs every message,
 * lets an optional hook answer first, and paints WM_PAINT through the painter kept for that
 * window. Tests wait with PumpUntil or Pump, which dispatch the queue on the test thread. TearDown
 * destroys the test's windows and tray icons, then pumps so their last messages are dispatched
 * before the log is cleared.
 */
#include "tests/desktop/DesktopSupport.h"

#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopBackend.h"

#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace desktoptest {

using namespace plat;

std::vector<Seen> Recorder::seen;
std::map<HWND, std::function<void(const Surface&)>> Recorder::painters;
std::function<bool(HWND, uint32_t, WPARAM, LPARAM, LRESULT&)> Recorder::hook;

namespace {

// Starts the X server and the desktop before the first test and ends them after the last.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        DesktopProcess& p = DesktopProcess::Get();
        // On failure Start fills p.problem; returning here leaves started false, so every
        // DesktopTest skips with that reason.
        if (!p.session.Start(p.problem))
            return;
        if (!p.session.StartTray()) {
            p.problem = "the tray host (trayer) did not start";
            return;
        }
        // Before any thread: the desktop of the test's own display, and no bus of the machine's.
        setenv("QVL_PLATFORM", "desktop", 1);
        setenv("DISPLAY", p.session.Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // The session bus address names a socket that does not exist; the system bus is only
        // redirected when the caller has not chosen one.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session", 1);
        if (!getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system", 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DESKTOP_SESSION");
        p.started = StartDesktop();
        if (!p.started)
            p.problem = "the desktop did not start on " + p.session.Display();
    }
    void TearDown() override
    {
        StopDesktop();
        DesktopProcess::Get().session.Stop();
    }
};

// Registering during static initialisation makes gtest run SetUp before the first test of the
// binary and TearDown after the last.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

DesktopProcess& DesktopProcess::Get()
{
    static DesktopProcess process;
    return process;
}

LRESULT Recorder::Proc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the hook runs, so Of also finds messages the hook answered.
    seen.push_back({hwnd, message, wParam, lParam});
    if (hook) {
        LRESULT answer = 0;
        if (hook(hwnd, message, wParam, lParam, answer))
            return answer;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (BeginPaint(hwnd, paint)) {
            // A window without a painter, or a paint with no valid surface, still reaches
            // EndPaint.
            if (auto it = painters.find(hwnd); it != painters.end() && paint.surface.IsValid())
                it->second(paint.surface);
            EndPaint(hwnd, paint);
        }
        // WM_PAINT never reaches DefWindowProc, whether or not a painter ran.
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

std::vector<Seen> Recorder::Of(uint32_t message, HWND hwnd)
{
    std::vector<Seen> found;
    for (const Seen& s : seen)
        if (s.message == message && (hwnd == 0 || s.hwnd == hwnd))
            found.push_back(s);
    return found;
}

bool PumpUntil(const std::function<bool()>& done, int milliseconds)
{
    const uint64_t end = GetTickCount64() + uint64_t(milliseconds);
    // A windowless timer every 20 ms wakes GetMessage, so done() and the deadline are checked even
    // with no input; its own ticks are dropped below.
    const uintptr_t tick = SetTimer(0, 0, 20);  // so that the loop looks at the clock
    MSG msg;
    while (!done() && GetTickCount64() < end) {
        if (!GetMessage(msg)) {
            // GetMessage returned false, so a quit was taken off the queue; posting it again
            // leaves it for the loop outside this one.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!(msg.hwnd == 0 && msg.message == WM_TIMER && msg.wParam == tick))
            DispatchMessage(msg);
    }
    KillTimer(0, tick);
    // Checked once more, so the result reflects the state when the loop stopped.
    return done();
}

void Pump(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

struct CLater::Impl {
    std::thread thread;
};

CLater::CLater(int delayMilliseconds, const std::string& command) : m_pImpl(new Impl)
{
    // Read here on the constructing thread; the worker puts DISPLAY in front of the command
    // because the tool runs as a shell child.
    const std::string display = DesktopProcess::Get().session.Display();
    m_pImpl->thread = std::thread([delayMilliseconds, command, display] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
        RunCommand("DISPLAY=" + display + " " + command + " >/dev/null 2>&1");
    });
}

CLater::~CLater()
{
    // Blocks until the delayed command has run, so a CLater whose scope wraps a modal loop has
    // finished before that scope ends.
    m_pImpl->thread.join();
    delete m_pImpl;
}

void DesktopTest::SetUp()
{
    if (!DesktopProcess::Get().started)
        GTEST_SKIP() << "no desktop for the test: " << DesktopProcess::Get().problem;
    for (const char* name : {"QuilvoLite", "QuilvoLitePopup", "QuilvoLiteTooltip"})
        RegisterClass({name, CS_DBLCLKS, Recorder::Proc});
    RegisterClass({"NoDoubleClicks", 0, Recorder::Proc});
    Recorder::Clear();
    // Cleared so a hook left by an earlier test, capturing its locals, is never called.
    Recorder::hook = nullptr;
}

void DesktopTest::TearDown()
{
    Recorder::hook = nullptr;
    for (HWND hwnd : m_windows)
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    for (const NOTIFYICONDATA& icon : GetTrayIcons())
        Shell_NotifyIcon(NIM_DELETE, icon);
    Recorder::painters.clear();
    // Painters are already gone, so paints pending for these windows call no test lambda while
    // destruction messages are dispatched.
    Pump(50);
    Recorder::Clear();
}

HWND DesktopTest::MakeWindow(const std::string& className, uint32_t exStyle, const Rect& rect,
                             std::function<void(const Surface&)> painter, uint32_t style)
{
    const HWND hwnd =
        CreateWindowEx(exStyle, className, "", style, rect.left, rect.top, rect.Width(), rect.Height(), 0, 0);
    // EXPECT rather than ASSERT: the window is still recorded for TearDown.
    EXPECT_NE(hwnd, 0u);
    Recorder::painters[hwnd] = std::move(painter);
    m_windows.push_back(hwnd);
    return hwnd;
}

void DesktopTest::ShowAndWait(HWND hwnd)
{
    ShowWindow(hwnd, SW_SHOWNA);
    Pump(300);  // mapped, exposed and painted
}

void DesktopTest::Look(const std::string& name)
{
    if (const char* folder = std::getenv("QVL_TEST_SCREENSHOTS"))
        X().SavePng(std::string(folder) + "/" + name + ".png");
}

unsigned long DesktopTest::X11Window(HWND hwnd) const
{
    QWidget* widget = desktop::CDesktopBackend::Instance().WidgetOf(hwnd);
    return widget ? static_cast<unsigned long>(widget->winId()) : 0;
}

std::string Hex6(uint32_t rgb)
{
    char text[16];
    // Masked to 24 bits so alpha never shows: 0xFFFF0000 gives "FF0000".
    std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
    return text;
}

void Fill(const Surface& surface, uint32_t argb, const Rect* part)
{
    const Rect all{0, 0, surface.width, surface.height};
    // The part is clipped to the surface, e.g. {100, 0, 200, 100} on a 200 by 100 surface fills
    // its right half.
    const Rect r = part ? IntersectRect(*part, all) : all;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            *surface.Pixel(x, y) = argb;
}

}  // namespace desktoptest
