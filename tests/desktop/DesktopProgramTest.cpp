// The program itself on a desktop: QuilvoLite started from the app folder on an Xvfb of the
// test's own with trayer docked at the bottom-right, running a test theme. Its tray icon
// shows, clicks on it reach the theme, a right click shows the theme's menu, its windows carry
// their class, a hot key reaches it, and "QVL_Exit" from another process ends it in order.
#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "tests/desktop/XSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

using namespace std::chrono_literals;

namespace {

const char* const kLogPath = "home/.local/share/QuilvoLite/logs/QuilvoLite.log";

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName))
            GTEST_SKIP() << "another QuilvoLite of this user is running";
        std::string problem;
        if (!m_x.Start(problem))
            GTEST_SKIP() << "no X server for the test: " << problem;
        ASSERT_TRUE(m_x.StartTray());
    }
    void TearDown() override
    {
        if (HasFailure()) {
            m_x.SavePng(::testing::TempDir() + "desktop-program-test.png");
            std::fprintf(stderr, "%s\n", m_folder.Read("stderr").c_str());
        }
        if (m_pid) {
            kill(m_pid, SIGKILL);
            WaitForExit(m_pid, 5s);
        }
        m_x.Stop();
    }

    // Starts the program on the theme, with more variables; it runs until it quits.
    void Start(const std::string& theme, const std::vector<std::string>& moreEnv = {})
    {
        m_folder.Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
                       "<paths><folder name=\"themes-folder\" path=\"" QVL_TEST_DATA
                       "/themes/\" type=\"1\" /></paths>");
        m_folder.Write("home/.local/share/QuilvoLite/settings/settings.dat",
                       "<ApplicationSettings><setting name=\"log-verbose-level\" type=\"uint\" value=\"2\"/>"
                       "<setting name=\"user-selected-theme\" type=\"string\" value=\"" +
                           theme + "\"/></ApplicationSettings>");
        std::filesystem::create_directories(m_folder / "run");
        std::vector<std::string> env = EnvironmentWithout(
            {"HOME=", "XDG_", "QVL_", "LC_", "LANG", "LSAN_OPTIONS=", "TZ=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_"});
        env.insert(env.end(),
                   {"HOME=" + (m_folder / "home"), "XDG_RUNTIME_DIR=" + (m_folder / "run"), "QVL_PLATFORM=desktop",
                    "DISPLAY=" + m_x.Display(), "LC_ALL=C", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system",
                    "LSAN_OPTIONS=" + plat::GetEnv("LSAN_OPTIONS") + ":use_tls=0"});
        for (const std::string& entry : moreEnv) {  // replacing one of the same name
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        m_pid = StartProgram({QVL_APP_DIR "/QuilvoLite"}, env, m_folder / "stderr");
        ASSERT_NE(m_pid, 0);
    }

    // The lines the theme logged with debugOut.
    std::vector<std::string> ScriptLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : ReadLogTexts(m_folder / kLogPath))
            if (text.rfind("\t\tDEBUG: ", 0) == 0)
                lines.push_back(text.substr(9));
        return lines;
    }
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = 20s) const
    {
        return WaitFor(
            [&] {
                const std::vector<std::string> lines = ScriptLines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            limit);
    }
    // Waits until the tray shows the icon (the theme's red picture at the far end of the tray).
    bool WaitForTrayIcon()
    {
        return WaitFor([&] { return CXSession::PixelAt(m_x.Screenshot(), kIconX, kIconY) == 0xFF0000; }, 20s);
    }
    // The program ended by itself, with exit code 0, and its log ends with the shut-down.
    void ExpectOrderlyEnd()
    {
        EXPECT_EQ(WaitForExit(std::exchange(m_pid, 0), 30s), 0) << m_folder.Read("stderr");
        const std::vector<std::string> texts = ReadLogTexts(m_folder / kLogPath);
        const std::vector<std::string> shutdown = {"...application shutting down", "Shutdown basic systems",
                                                   "Shutting down graphics", "Bye!"};
        auto next = std::find(texts.begin(), texts.end(), shutdown.front());
        for (const std::string& step : shutdown) {
            next = std::find(next, texts.end(), step);
            EXPECT_NE(next, texts.end()) << "missing or out of order: " << step << "\n" << m_folder.Read(kLogPath);
        }
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Bye!");
    }
    // The X windows of the program whose WM_CLASS is that class.
    std::vector<std::string> WindowsOfClass(const std::string& className)
    {
        std::vector<std::string> ids;
        std::istringstream in(m_x.Run("xdotool search --onlyvisible --classname '^" + className + "$'").text);
        for (std::string id; std::getline(in, id);)
            ids.push_back(id);
        return ids;
    }

    // trayer docks the first icon at 1257,777, 22 pixels square.
    static constexpr int kIconX = 1268, kIconY = 788;

    CXSession m_x;
    CScratchFolder m_folder;
    pid_t m_pid = 0;
};

TEST_F(DesktopProgram, TheTrayIconShowsAndItsClicksAndMenuReachTheTheme)
{
    Start("skincheck");
    ASSERT_TRUE(WaitForLine("ready")) << m_folder.Read(kLogPath);
    ASSERT_TRUE(WaitForTrayIcon());
    m_x.SavePng(::testing::TempDir() + "desktop-program-tray.png");

    m_x.Run("xdotool mousemove " + std::to_string(kIconX) + " " + std::to_string(kIconY) + " click 1");
    ASSERT_TRUE(WaitForLine("tray left-click", 10s));
    m_x.Run("xdotool click --repeat 2 --delay 80 1");
    ASSERT_TRUE(WaitForLine("tray double-click", 10s));

    // A right click shows the theme's menu over the tray; its exit item ends the program.
    const std::vector<uint8_t> before = m_x.Screenshot();
    m_x.Run("xdotool click 3");
    ASSERT_TRUE(WaitFor([&] { return m_x.Screenshot() != before && !WindowsOfClass("QuilvoLite").empty(); }, 10s));
    WaitFor([] { return false; }, 300ms);  // drawn
    m_x.SavePng(::testing::TempDir() + "desktop-program-menu.png");
    m_x.Run("xdotool key x");
    ASSERT_TRUE(WaitForLine("menu chose 99", 10s)) << m_folder.Read(kLogPath);
    ExpectOrderlyEnd();
    const std::vector<std::string> lines = ScriptLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "tray left-click"), 2);
    EXPECT_EQ(lines.back(), "quit");
}

TEST_F(DesktopProgram, TheExitMessageFromAnotherProcessEndsItInOrder)
{
    Start("skincheck");
    ASSERT_TRUE(WaitForLine("ready")) << m_folder.Read(kLogPath);
    ASSERT_TRUE(WaitForTrayIcon());
    CEnvironmentGuard environment;
    environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
    EXPECT_EQ(plat::BroadcastMessage(plat::kExitMessageName), 1);
    ExpectOrderlyEnd();
    EXPECT_TRUE(WaitFor([&] { return CXSession::PixelAt(m_x.Screenshot(), kIconX, kIconY) != 0xFF0000; }, 5s))
        << "the tray icon is still there";
}

// The theme's main window shows with its class, with a compositor and without one, and the
// theme's hot key reaches it whatever window has the keyboard.
TEST_F(DesktopProgram, ItsWindowsShowWithTheirClassAndItsHotKeyReachesIt)
{
    for (bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with xcompmgr" : "without a compositor");
        if (compositor) {
            ASSERT_TRUE(m_x.StartCompositor());
        }
        Start("desktopcheck");
        ASSERT_TRUE(WaitForLine("ready")) << m_folder.Read(kLogPath);
        EXPECT_TRUE(WaitForLine("hot key registered: true", 1s));
        ASSERT_TRUE(WaitForTrayIcon());
        std::vector<std::string> ids;
        ASSERT_TRUE(WaitFor([&] { return !(ids = WindowsOfClass("QuilvoLite")).empty(); }, 10s));
        const std::string id = m_x.Run("xdotool search --onlyvisible --name '^Quilvo Lite desktop check$'").text;
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(m_x.Run("xprop -id " + id.substr(0, id.find('\n')) + " WM_CLASS").text,
                  "WM_CLASS(STRING) = \"QuilvoLite\", \"QuilvoLite\"\n");
        const std::string info = m_x.Run("xwininfo -id " + id.substr(0, id.find('\n'))).text;
        EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
        EXPECT_NE(info.find("Width: 300"), std::string::npos) << info;

        m_x.Run("xdotool key ctrl+alt+q");
        EXPECT_TRUE(WaitForLine("hot key 3", 10s)) << m_folder.Read(kLogPath);

        CEnvironmentGuard environment;
        environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
        EXPECT_EQ(plat::BroadcastMessage(plat::kExitMessageName), 1);
        ExpectOrderlyEnd();
        m_x.StopCompositor();
        std::filesystem::remove_all(m_folder / "home");
    }
}

// QVL_FAKE_NOW pins the desktop's clock as it pins the headless screen's, so that a desktop run
// shows the moment a headless dump shows; without it the script sees the system's time.
TEST_F(DesktopProgram, TheClockIsPinnedByTheFakeNowAndOtherwiseTheSystems)
{
    const auto seconds = [] { return int64_t(std::time(nullptr)); };
    const auto clockOf = [&]() -> int64_t {
        for (const std::string& line : ScriptLines())
            if (line.rfind("clock ", 0) == 0)
                return std::stoll(line.substr(6));
        return -1;
    };
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "QVL_FAKE_NOW=1768387200" : "no QVL_FAKE_NOW");
        const int64_t before = seconds();
        Start("desktopcheck",
              pinned ? std::vector<std::string>{"QVL_FAKE_NOW=1768387200"} : std::vector<std::string>{});
        ASSERT_TRUE(WaitForLine("ready")) << m_folder.Read(kLogPath);
        const int64_t after = seconds();
        if (pinned) {
            EXPECT_EQ(clockOf(), 1768387200);
        } else {
            EXPECT_GE(clockOf(), before);
            EXPECT_LE(clockOf(), after);
        }
        CEnvironmentGuard environment;
        environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
        EXPECT_EQ(plat::BroadcastMessage(plat::kExitMessageName), 1);
        ExpectOrderlyEnd();
        std::filesystem::remove_all(m_folder / "home");
    }
}

// Suspend and resume come from logind's PrepareForSleep on the system bus (here a bus of the
// test's own, with fake_login1 as logind): the program holds a delay inhibitor, lets it go only
// after its windows heard of the suspend, and takes a new one after the resume.
TEST_F(DesktopProgram, SuspendAndResumeComeFromLogindWithADelayInhibitor)
{
    const std::string address = "unix:path=" + (m_folder / "bus");
    const pid_t bus = StartProgram({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address},
                                   EnvironmentWithout({}), m_folder / "bus.log");
    ASSERT_NE(bus, 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(m_folder / "bus"); }, 10s));
    const std::string report = m_folder / "login1.txt";
    std::vector<std::string> env = EnvironmentWithout({"DBUS_"});
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address);
    const pid_t login1 = StartProgram({QVL_FAKE_LOGIN1, report}, env, m_folder / "login1.log");
    ASSERT_NE(login1, 0);
    const auto reported = [&](const std::string& line, size_t count = 1) {
        return WaitFor(
            [&] {
                std::istringstream in(m_folder.Read("login1.txt"));
                size_t found = 0;
                for (std::string l; std::getline(in, l);)
                    found += l == line;
                return found >= count;
            },
            15s);
    };
    const auto logged = [&](const std::string& text) {
        const std::vector<std::string> texts = ReadLogTexts(m_folder / kLogPath);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(reported("ready")) << m_folder.Read("login1.txt");

    Start("desktopcheck", {"DBUS_SYSTEM_BUS_ADDRESS=" + address});
    ASSERT_TRUE(WaitForLine("ready")) << m_folder.Read(kLogPath);
    const std::string inhibit = "inhibit sleep Quilvo Lite Saving the settings before the computer sleeps delay";
    EXPECT_TRUE(reported(inhibit)) << m_folder.Read("login1.txt");

    kill(login1, SIGUSR1);
    EXPECT_TRUE(reported("released")) << m_folder.Read("login1.txt");
    EXPECT_TRUE(logged("CWindowSectionForJS::OnPowerChange PBT_APMSUSPEND")) << m_folder.Read(kLogPath);
    kill(login1, SIGUSR2);
    EXPECT_TRUE(reported(inhibit, 2)) << m_folder.Read("login1.txt");
    EXPECT_TRUE(WaitFor([&] { return logged("CWindowSectionForJS::OnPowerChange PBT_APMRESUMESUSPEND"); }, 10s))
        << m_folder.Read(kLogPath);

    CEnvironmentGuard environment;
    environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
    EXPECT_EQ(plat::BroadcastMessage(plat::kExitMessageName), 1);
    ExpectOrderlyEnd();
    for (pid_t helper : {login1, bus}) {
        kill(helper, SIGTERM);
        WaitForExit(helper, 5s);
    }
}

}  // namespace
