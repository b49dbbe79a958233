// The desktop backend's parts that need no display: texts made valid for the toolkit, the
// taskbar inferred from the screen's rectangles, the key tables, and the clock and time-zone
// watch.
#include "platform/WindowMessages.h"
#include "platform/desktop/DesktopNotifications.h"
#include "platform/desktop/DesktopText.h"
#include "platform/desktop/KeyMapping.h"
#include "platform/desktop/TaskbarGeometry.h"
#include "platform/desktop/TimeChangeWatcher.h"
#include "tests/support/ScratchFolder.h"

#include <QString>
#include <QtCore/qnamespace.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <poll.h>

namespace plat {
inline void PrintTo(const Rect& r, std::ostream* out)
{
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace plat

using namespace plat;
using namespace plat::desktop;

TEST(DesktopTextTest, MalformedSequencesBecomeReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"Z\xC3\xBCrich \xE2\x80\x93 20:15", "Z\xC3\xBCrich \xE2\x80\x93 20:15"},  // well-formed stays
        {"\xF0\x9F\x93\xBA tv", "\xF0\x9F\x93\xBA tv"},  // four bytes
        {"a\x80"
         "b",
         "a" + r + "b"},  // stray continuation
        {"cut \xE2\x80", "cut " + r + r},  // cut at the end
        {"\xC0\xAF", r + r},  // overlong "/"
        {"\xE0\x80\xAF", r + r + r},  // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},  // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xFF\xFE", r + r},  // never in UTF-8
        {"\xC3"
         "A",
         r + "A"},  // lead, then ASCII
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidUtf8(c.in), c.out) << c.in;
}

TEST(DesktopTextTest, CutsLandOnCharacterBoundaries)
{
    const std::string text = "ab\xC3\xBC\xE2\x80\x93\xF0\x9F\x93\xBA";  // a b ü – 📺: 1 1 2 3 4 bytes
    const struct {
        size_t max;
        std::string out;
    } cases[] = {
        {0, ""},
        {2, "ab"},
        {3, "ab"},
        {4, "ab\xC3\xBC"},
        {6, "ab\xC3\xBC"},
        {7, "ab\xC3\xBC\xE2\x80\x93"},
        {10, "ab\xC3\xBC\xE2\x80\x93"},
        {11, text},
        {100, text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutUtf8(text, c.max), c.out) << c.max;
    // What Qt gets is valid and within the limit even from broken text.
    const QString q = ToQString("\xC3\xBC\xFF\xE2\x80\x93", 5);
    EXPECT_EQ(q, QString::fromUtf8("\xC3\xBC\xEF\xBF\xBD"));
}

// A popup's title lines as a notification: the first line its summary, as written; the others
// its body, escaped for servers that read markup in it.
TEST(DesktopNotificationsTest, TheFirstTitleLineIsTheSummaryAndTheRestTheEscapedBody)
{
    const struct {
        const char* pszLines;
        const char* pszSummary;
        const char* pszBody;
    } cases[] = {
        {"What's On Now\nWednesday 14th January, 10:40", "What's On Now", "Wednesday 14th January, 10:40"},
        {"Just Starting", "Just Starting", ""},
        {"", "", ""},
        {"Tunes & <Songs>\nFrom 10:40 & <b>later</b>\nthird", "Tunes & <Songs>",
         "From 10:40 &amp; &lt;b&gt;later&lt;/b&gt;\nthird"},
        {"\nonly a body", "", "only a body"},
    };
    for (const auto& c : cases) {
        std::string summary, body;
        plat::desktop::CDesktopNotifications::SplitTitle(c.pszLines, summary, body);
        EXPECT_EQ(summary, c.pszSummary) << c.pszLines;
        EXPECT_EQ(body, c.pszBody) << c.pszLines;
    }
}

TEST(TaskbarGeometryTest, TaskbarFromPanelsOrTheTrayIcon)
{
    const Rect monitor{0, 0, 1280, 800}, none{};
    const struct {
        const char* name;
        Rect work, icon, taskbar, workArea;
    } cases[] = {
        // Panels reserve space: the strip outside the work area.
        {"bottom panel", {0, 0, 1280, 760}, none, {0, 760, 1280, 800}, {0, 0, 1280, 760}},
        {"top panel", {0, 28, 1280, 800}, none, {0, 0, 1280, 28}, {0, 28, 1280, 800}},
        {"left panel", {48, 0, 1280, 800}, none, {0, 0, 48, 800}, {48, 0, 1280, 800}},
        // Two panels: the one with the icon, else the thicker one.
        {"top and bottom, icon at the top",
         {0, 28, 1280, 760},
         {1200, 2, 1224, 26},
         {0, 0, 1280, 28},
         {0, 28, 1280, 760}},
        {"top and bottom, icon at the bottom",
         {0, 28, 1280, 760},
         {1200, 770, 1224, 794},
         {0, 760, 1280, 800},
         {0, 28, 1280, 760}},
        {"top and bottom, no icon", {0, 28, 1280, 760}, none, {0, 760, 1280, 800}, {0, 28, 1280, 760}},
        // Nothing reserves space: from the icon to the nearest edge, across the monitor.
        {"trayer at the bottom-right", monitor, {1257, 777, 1279, 799}, {0, 777, 1280, 800}, {0, 0, 1280, 777}},
        {"icon at the top", monitor, {600, 2, 622, 24}, {0, 0, 1280, 24}, {0, 24, 1280, 800}},
        {"icon at the left", monitor, {3, 400, 25, 422}, {0, 0, 25, 800}, {25, 0, 1280, 800}},
        {"icon at the right", monitor, {1250, 300, 1272, 322}, {1250, 0, 1280, 800}, {0, 0, 1250, 800}},
        // Nothing known: no thickness along the bottom, so windows go to the bottom-right corner.
        {"nothing known", monitor, none, {0, 800, 1280, 800}, monitor},
        {"icon off the monitor", monitor, {2000, 100, 2022, 122}, {0, 800, 1280, 800}, monitor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskbarPlace place = InferTaskbar(monitor, c.work, c.icon);
        EXPECT_EQ(place.taskbar, c.taskbar);
        EXPECT_EQ(place.workArea, c.workArea);
    }
    // A second monitor to the right: the same rules in its own coordinates.
    const TaskbarPlace right = InferTaskbar({1280, 0, 2560, 1024}, {1280, 0, 2560, 1024}, {2500, 1000, 2522, 1022});
    EXPECT_EQ(right.taskbar, (Rect{1280, 1000, 2560, 1024}));
    EXPECT_EQ(right.workArea, (Rect{1280, 0, 2560, 1000}));
}

TEST(KeyMappingTest, QtKeysAndX11SymbolsOfVirtualKeys)
{
    const struct {
        int qt;
        uint32_t vk, keysym;
    } cases[] = {
        {Qt::Key_A, 'A', XK_a},
        {Qt::Key_Z, 'Z', XK_z},
        {Qt::Key_0, '0', XK_0},
        {Qt::Key_9, '9', XK_9},
        {Qt::Key_Escape, VK_ESCAPE, XK_Escape},
        {Qt::Key_Return, VK_RETURN, XK_Return},
        {Qt::Key_Tab, VK_TAB, XK_Tab},
        {Qt::Key_Space, VK_SPACE, XK_space},
        {Qt::Key_Up, VK_UP, XK_Up},
        {Qt::Key_PageDown, VK_NEXT, XK_Next},
        {Qt::Key_F1, VK_F1, XK_F1},
        {Qt::Key_F12, VK_F1 + 11, XK_F12},
        {Qt::Key_Control, VK_CONTROL, 0},
        {Qt::Key_Shift, VK_SHIFT, 0},
        {Qt::Key_Alt, VK_MENU, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyFromQt(c.qt), c.vk) << c.qt;
        EXPECT_EQ(KeysymFromVirtualKey(c.vk), c.keysym) << c.vk;
    }
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Enter), uint32_t(VK_RETURN));  // the keypad's
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Backtab), uint32_t(VK_TAB));
    EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Eject), 0u);
    EXPECT_EQ(KeysymFromVirtualKey(0xE7), 0u);
}

namespace {
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 200) > 0;
}
}  // namespace

TEST(TimeChangeWatcherTest, NoticesTheZoneFileReplacedAndNothingElse)
{
    CScratchFolder folder;
    folder.Write("localtime", "TZif old");
    CTimeChangeWatcher watcher;
    ASSERT_TRUE(watcher.Start(folder / "localtime"));
    ASSERT_GE(watcher.ZoneDescriptor(), 0);
    ASSERT_GE(watcher.ClockDescriptor(), 0);
    EXPECT_FALSE(watcher.CheckClock());  // nobody set the clock
    EXPECT_FALSE(watcher.CheckZone());

    folder.Write("other", "x");  // another file of the folder
    ASSERT_TRUE(Readable(watcher.ZoneDescriptor()));
    EXPECT_FALSE(watcher.CheckZone());

    // As the system's tools do: a new link renamed over the old one.
    folder.Write("localtime.new", "TZif new");
    std::filesystem::rename(folder / "localtime.new", folder / "localtime");
    ASSERT_TRUE(Readable(watcher.ZoneDescriptor()));
    EXPECT_TRUE(watcher.CheckZone());
    EXPECT_FALSE(watcher.CheckZone());  // read: nothing more

    watcher.Stop();
    EXPECT_EQ(watcher.ZoneDescriptor(), -1);
    EXPECT_FALSE(watcher.CheckZone());
}
