// The screen windows stand on: one monitor, its work area and the taskbar, from the desktop
// backend when one is installed, else from the headless screen model (QVL_HEADLESS_SCREEN and
// QVL_HEADLESS_TASKBAR, read on the first question), and the places of the tray icons.
#include "platform/Window.h"

#include "platform/Process.h"
#include "platform/Tray.h"
#include "platform/WindowBackend.h"
#include "platform/WindowRecords.h"

#include <algorithm>
#include <mutex>

namespace plat {

namespace {

// The side of a tray icon when no desktop backend is installed; GetTrayIconRect centres icons of
// this size in their taskbar slots.
constexpr int kHeadlessTrayIconSize = 24;

// The headless screen, guarded by lock: configured turns true once, on the first question (from
// the environment) or on ConfigureHeadlessScreen, and the defaults stand until then.
struct ScreenModel {
    std::mutex lock;
    bool configured = false;
    Size screen{1280, 800};
    TaskbarEdge edge = TaskbarEdge::Bottom;
};

ScreenModel& Model()
{
    // Allocated once and never destroyed, so callers running during static destruction at exit
    // still find it.
    static ScreenModel* model = new ScreenModel;
    return *model;
}

// "WIDTHxHEIGHT", each side 1 to 32767.
bool ParseScreen(const std::string& text, Size& size)
{
    const size_t x = text.find('x');
    // Rejects a missing 'x', an empty side and anything over 11 characters, the length of
    // "32767x32767"; with both sides then at most nine digits, stol below cannot overflow, and a
    // second 'x' fails the digit check.
    if (x == std::string::npos || x == 0 || x + 1 == text.size() || text.size() > 11)
        return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    if (w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long cx = std::stol(w), cy = std::stol(h);
    if (cx < 1 || cy < 1 || cx > 32767 || cy > 32767)
        return false;
    size = {int(cx), int(cy)};
    return true;
}

bool ParseTaskbar(const std::string& text, TaskbarEdge& edge)
{
    static const std::pair<const char*, TaskbarEdge> names[] = {
        {"bottom", TaskbarEdge::Bottom}, {"top", TaskbarEdge::Top},   {"left", TaskbarEdge::Left},
        {"right", TaskbarEdge::Right},   {"none", TaskbarEdge::None},
    };
    for (const auto& [name, value] : names) {
        if (text == name) {
            edge = value;
            return true;
        }
    }
    return false;
}

// The model, configured from the environment when nobody configured it; with its lock held.
ScreenModel& ConfiguredModel()
{
    ScreenModel& m = Model();
    // Only the first call reads the environment; a value that does not parse is logged and the
    // default kept, and nothing is read once ConfigureHeadlessScreen has run.
    if (!m.configured) {
        m.configured = true;
        const std::string screen = GetEnv("QVL_HEADLESS_SCREEN"), taskbar = GetEnv("QVL_HEADLESS_TASKBAR");
        if (!screen.empty() && !ParseScreen(screen, m.screen))
            detail::HeadlessLog("QVL_HEADLESS_SCREEN: \"" + screen + "\" is not WIDTHxHEIGHT; 1280x800 is used");
        if (!taskbar.empty() && !ParseTaskbar(taskbar, m.edge))
            detail::HeadlessLog("QVL_HEADLESS_TASKBAR: \"" + taskbar +
                                "\" is not bottom, top, left, right or none; bottom is used");
    }
    return m;
}

// The headless taskbar: kTaskbarThickness pixels along its edge (at most half the screen).
bool HeadlessTaskbar(Rect& rect)
{
    ScreenModel& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    // Called only to configure; it answers the same model as m.
    ConfiguredModel();
    const int w = m.screen.cx, h = m.screen.cy;
    switch (m.edge) {
    case TaskbarEdge::Bottom:
        // Capping at half the side keeps a small screen mostly usable: on a screen 60 high the bar
        // is at most 30 thick.
        rect = {0, h - std::min(kTaskbarThickness, h / 2), w, h};
        return true;
    case TaskbarEdge::Top:
        rect = {0, 0, w, std::min(kTaskbarThickness, h / 2)};
        return true;
    case TaskbarEdge::Left:
        rect = {0, 0, std::min(kTaskbarThickness, w / 2), h};
        return true;
    case TaskbarEdge::Right:
        rect = {w - std::min(kTaskbarThickness, w / 2), 0, w, h};
        return true;
    case TaskbarEdge::None:
        break;
    }
    return false;
}

}  // namespace

bool ConfigureHeadlessScreen(const std::string& screen, const std::string& taskbar)
{
    Size size{1280, 800};
    TaskbarEdge edge = TaskbarEdge::Bottom;
    // Both values are checked before the lock is taken, so a bad one changes nothing; an empty one
    // sets its default, and because configured then stays true the environment is never read.
    if ((!screen.empty() && !ParseScreen(screen, size)) || (!taskbar.empty() && !ParseTaskbar(taskbar, edge)))
        return false;
    ScreenModel& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    m.configured = true;
    m.screen = size;
    m.edge = edge;
    return true;
}

Rect GetMonitorRect()
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->MonitorRect();
    ScreenModel& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    const Size size = ConfiguredModel().screen;
    return {0, 0, size.cx, size.cy};
}

bool GetTaskbarRect(Rect& rect)
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->TaskbarRect(rect);
    return HeadlessTaskbar(rect);
}

Rect GetWorkAreaAt(Point point)
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->WorkAreaAt(point);
    Rect work = GetMonitorRect(), bar;
    if (GetTaskbarRect(bar)) {
        // Only a bar across the top or the bottom spans the whole monitor, since a side bar is at
        // most half as wide; a bottom bar {0, 760, 1280, 800} on 1280x800 moves work.bottom to
        // 760.
        if (bar.Width() >= work.Width()) {  // along the top or the bottom
            if (bar.top <= work.top)
                work.top = bar.bottom;
            else
                work.bottom = bar.top;
        } else if (bar.left <= work.left) {
            work.left = bar.right;
        } else {
            work.right = bar.left;
        }
    }
    return work;
}

TaskbarEdge GetTaskbarEdge()
{
    Rect bar;
    if (!GetTaskbarRect(bar))
        return TaskbarEdge::None;
    // The edge comes from geometry: a left bar {0, 0, 40, 800} ends before the work area's right
    // side at 1280, while a bottom bar's bottom at 800 is not above the work area's 760.
    const Rect work = GetWorkAreaAt({bar.left, bar.top});
    if (bar.Width() < bar.Height())
        return bar.right < work.right ? TaskbarEdge::Left : TaskbarEdge::Right;
    return bar.bottom < work.bottom ? TaskbarEdge::Top : TaskbarEdge::Bottom;
}

int GetTrayIconSize()
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->TrayIconSize();
    return kHeadlessTrayIconSize;
}

bool GetTrayIconRect(HWND hwnd, uint32_t id, Rect& rect)
{
    if (IWindowBackend* backend = GetWindowBackend())
        return backend->TrayIconRect(hwnd, id, rect);
    Rect bar;
    if (!GetTaskbarRect(bar))
        return false;
    // The slot index is the icon's place among every registered tray icon, looked up under the
    // table's lock; -1 means the icon was never added.
    int index = -1;
    {
        std::lock_guard<std::mutex> guard(detail::Table().lock);
        const auto& icons = detail::Table().trayIcons;
        for (size_t i = 0; i < icons.size(); ++i)
            if (icons[i].data.hwnd == hwnd && icons[i].data.id == id)
                index = int(i);
    }
    if (index < 0)
        return false;
    // Icons stand in square slots as wide as the taskbar is thick, the first at the far end.
    const int side = GetTrayIconSize();
    Rect slot;
    if (bar.Width() >= bar.Height()) {
        const int thickness = bar.Height();
        // For a bar 40 thick ending at 1280, index 1 takes x 1200 to 1240; with 24-pixel icons the
        // line below centres it at 1208 to 1232, 8 from each slot edge.
        slot = {bar.right - (index + 1) * thickness, bar.top, bar.right - index * thickness, bar.bottom};
    } else {
        const int thickness = bar.Width();
        slot = {bar.left, bar.bottom - (index + 1) * thickness, bar.right, bar.bottom - index * thickness};
    }
    const int x = slot.left + (slot.Width() - side) / 2, y = slot.top + (slot.Height() - side) / 2;
    rect = {x, y, x + side, y + side};
    return true;
}

}  // namespace plat
