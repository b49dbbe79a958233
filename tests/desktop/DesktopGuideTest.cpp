// The shipped default theme on a desktop, over the demo listings that qvl fetched from the
// listings server, with the clock held at one moment (QVL_FAKE_NOW): on an Xvfb of the test's
// own with trayer docked at the bottom-right, a click on the tray icon and the what's-on-now hot
// key show the now/next popup at the bottom-right next to the tray, and what the screen shows
// there is the headless dump of the same moment, blended by the compositor or cut to its shape
// without one. On a Wayland session without X the popup shows as a desktop notification.
#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "tests/desktop/XSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ListingsServer.h"
#include "tests/support/LogLines.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNow = 1768348800 + 10 * 3600 + 40 * 60;  // Wednesday 14 January 2026, 10:40 UTC
const char* const kLogPath = "home/.local/share/QuilvoLite/logs/QuilvoLite.log";
// trayer docks the first icon at 1257,777, 22 pixels square.
constexpr int kIconX = 1268, kIconY = 788, kIconTop = 777;
// The largest difference of a colour channel between the screen and the dump's picture that
// still counts as the same: the pixels come from the same drawing code and fonts, so only the
// compositor's blending of translucent pixels (premultiplied 8-bit arithmetic) may round apart.
constexpr int kTolerance = 3;

// A window's place on the screen.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p)
{
    return out << p.width << "x" << p.height << "+" << p.x << "+" << p.y;
}

// An installation of the default theme with the listings of the fixed day, and the program
// run on it.
class GuideRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName))
            GTEST_SKIP() << "another QuilvoLite of this user is running";
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "%s\n", m_folder.Read("stderr").c_str());
        if (m_pid) {
            kill(m_pid, SIGKILL);
            WaitForExit(m_pid, 5s);
        }
    }

    // The shipped default theme copied into an installation of its own, the demo region chosen
    // and its listings of the fixed day fetched by qvl; popups stay until they are closed.
    void InstallWithListings()
    {
        m_folder.Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
                       "<paths><folder name=\"themes-folder\" path=\"" + (m_folder / "themes") +
                           "\" type=\"1\" /><folder name=\"default-theme-folder\" path=\"" +
                           (m_folder / "themes/default") + "\" type=\"1\" /><folder name=\"app-folder\" path=\"" +
                           (m_folder / "app") + "\" type=\"1\" /></paths>");
        fs::create_directories(m_folder / "themes/default");
        fs::copy(QVL_APP_DIR "/themes/default", m_folder / "themes/default", fs::copy_options::recursive);
        fs::create_directories(m_folder / "app");
        fs::create_directories(m_folder / "run");
        m_folder.Write("home/.local/share/QuilvoLite/settings/settings.dat",
                       "<ApplicationSettings>"
                       "<setting name=\"log-verbose-level\" type=\"uint\" value=\"2\"/>"
                       "<setting name=\"user-selected-theme\" type=\"string\" value=\"default\"/>"
                       "<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>"
                       "<setting name=\"gui-popup-programme-list-on-screen-milliseconds\" type=\"uint\" "
                       "value=\"600000\"/></ApplicationSettings>");
        ASSERT_EQ(RunCommand("QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                             ShellQuoted(QVL_APP_DIR "/qvl-demo-content") + " " + ShellQuoted(m_folder / "content") +
                             " > /dev/null")
                      .code,
                  0);
        m_server = std::make_unique<CListingsServer>(QVL_APP_DIR "/qvl-listings-server", m_folder / "content",
                                                     m_folder / "server.out");
        ASSERT_FALSE(m_server->Address().empty()) << m_server->Requests();
        ASSERT_EQ(Qvl("settings set user-selected-region-id 1 --type uint"), 0) << m_folder.Read("qvl.out");
        ASSERT_EQ(Qvl("update --server " + m_server->Address()), 0) << m_folder.Read("qvl.out");
    }

    int Qvl(const std::string& arguments)
    {
        return RunCommand("HOME=" + ShellQuoted(m_folder / "home") +
                          " XDG_RUNTIME_DIR=" + ShellQuoted(m_folder / "run") +
                          " XDG_DATA_HOME= XDG_CONFIG_HOME= TZ=UTC QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                          ShellQuoted(QVL_APP_DIR "/qvl") + " " + arguments + " >> " +
                          ShellQuoted(m_folder / "qvl.out") + " 2>&1")
            .code;
    }

    // The program's environment: the installation's user at the fixed moment, and the variables
    // given (which replace any of the same name).
    std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& more) const
    {
        std::vector<std::string> env = EnvironmentWithout(
            {"HOME=", "XDG_", "QVL_", "LC_", "LANG", "LSAN_OPTIONS=", "TZ=", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_"});
        env.insert(env.end(),
                   {"HOME=" + (m_folder / "home"), "XDG_RUNTIME_DIR=" + (m_folder / "run"), "LC_ALL=C", "TZ=UTC",
                    "QVL_FAKE_NOW=" + std::to_string(kNow), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system",
                    "LSAN_OPTIONS=" + plat::GetEnv("LSAN_OPTIONS") + ":use_tls=0"});
        for (const std::string& entry : more) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        return env;
    }

    // The program with those variables (it runs until it quits).
    void Start(const std::vector<std::string>& more)
    {
        fs::remove(m_folder / kLogPath);
        m_pid = StartProgram({QVL_APP_DIR "/QuilvoLite"}, ProgramEnvironment(more), m_folder / "stderr");
        ASSERT_NE(m_pid, 0);
    }

    // The program on the headless screen with the input script, dumping to "dumps"; true when
    // it ended with exit code 0.
    bool RunsHeadless(const std::string& input, const std::string& screen)
    {
        m_folder.Write("input.txt", input);
        fs::remove_all(m_folder / "dumps");
        const pid_t pid = StartProgram({QVL_APP_DIR "/QuilvoLite"},
                                       ProgramEnvironment({"QVL_PLATFORM=headless", "QVL_HEADLESS_SCREEN=" + screen,
                                                           "QVL_HEADLESS_INPUT=" + (m_folder / "input.txt"),
                                                           "QVL_HEADLESS_DUMP=" + (m_folder / "dumps")}),
                                       m_folder / "stderr");
        const int code = pid ? WaitForExit(pid, 60s) : -1;
        EXPECT_EQ(code, 0) << m_folder.Read("stderr");
        return code == 0;
    }

    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> texts = ReadLogTexts(m_folder / kLogPath);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // Ends the program with the exit message, in order.
    void EndProgram()
    {
        CEnvironmentGuard environment;
        environment.Set("XDG_RUNTIME_DIR", m_folder / "run");
        EXPECT_EQ(plat::BroadcastMessage(plat::kExitMessageName), 1);
        EXPECT_EQ(WaitForExit(std::exchange(m_pid, 0), 30s), 0) << m_folder.Read("stderr");
        const std::vector<std::string> texts = ReadLogTexts(m_folder / kLogPath);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "Bye!");
    }

    CScratchFolder m_folder;
    std::unique_ptr<CListingsServer> m_server;
    pid_t m_pid = 0;
};

// The program on an X server of the test's own with trayer docked at the bottom-right.
class DesktopGuide : public GuideRun {
protected:
    void SetUp() override
    {
        GuideRun::SetUp();
        if (IsSkipped())
            return;
        std::string problem;
        if (!m_x.Start(problem))
            GTEST_SKIP() << "no X server for the test: " << problem;
        ASSERT_TRUE(m_x.StartTray());
        ASSERT_NO_FATAL_FAILURE(InstallWithListings());
    }
    void TearDown() override
    {
        if (HasFailure() && !m_x.Display().empty())
            m_x.SavePng(::testing::TempDir() + "desktop-guide-test.png");
        GuideRun::TearDown();
        m_x.Stop();
    }

    void StartOnDesktop() { Start({"QVL_PLATFORM=desktop", "DISPLAY=" + m_x.Display()}); }

    // The theme runs and its tray icon shows (trayer's panel changed where the icon goes).
    bool WaitForTrayIcon(const std::vector<uint8_t>& emptyTray)
    {
        return WaitFor([&] { return Logged("\t\tDEBUG: Default theme running"); }, 30s) &&
               WaitFor(
                   [&] {
                       const std::vector<uint8_t> shot = m_x.Screenshot();
                       return CXSession::PixelAt(shot, kIconX, kIconY) != CXSession::PixelAt(emptyTray, kIconX, kIconY);
                   },
                   20s);
    }

    // The visible popup windows of the program (class QuilvoLitePopup).
    std::vector<std::string> Popups() const
    {
        std::vector<std::string> ids;
        std::istringstream in(m_x.Run("xdotool search --onlyvisible --classname '^QuilvoLitePopup$'").text);
        for (std::string id; std::getline(in, id);)
            ids.push_back(id);
        return ids;
    }

    Place PlaceOf(const std::string& id) const
    {
        const std::string info = m_x.Run("xwininfo -id " + id).text;
        const auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    }

    // Waits until what the screen shows at the place no longer changes (the fade-in has run).
    std::vector<uint8_t> SettledScreenshot(const Place& place)
    {
        std::vector<uint8_t> before = m_x.Screenshot(), now;
        const auto region = [&](const std::vector<uint8_t>& shot) {
            std::vector<uint32_t> pixels;
            for (int y = place.y; y < place.y + place.height; ++y)
                for (int x = place.x; x < place.x + place.width; ++x)
                    pixels.push_back(CXSession::PixelAt(shot, x, y));
            return pixels;
        };
        WaitFor(
            [&] {
                WaitFor([] { return false; }, 300ms);
                now = m_x.Screenshot();
                const bool settled = region(now) == region(before);
                before = now;
                return settled;
            },
            15s);
        return now;
    }

    // The headless dump of the now/next popup at the same moment, on a screen whose work area
    // is the desktop's: its place and its pixels as straight RGBA.
    void HeadlessPopup(const Place& desktop, Place& place, std::string& rgba)
    {
        const std::string screen =
            std::to_string(desktop.x + desktop.width) + "x" + std::to_string(desktop.y + desktop.height + 40);
        ASSERT_TRUE(RunsHeadless("tray left-click\nwait 1500\ndump now\nquit\n", screen));
        std::istringstream windows(m_folder.Read("dumps/now/windows.txt"));
        std::string handle;
        for (std::string line; std::getline(windows, line);) {
            std::vector<std::string> fields(1);
            for (char c : line) {
                if (c == '\t')
                    fields.emplace_back();
                else
                    fields.back().push_back(c);
            }
            if (fields.size() >= 12 && fields[3] == "popup-programme-list" && fields[8] == "1") {
                handle = fields[0];
                place = {std::stoi(fields[4]), std::stoi(fields[5]), std::stoi(fields[6]), std::stoi(fields[7])};
            }
        }
        ASSERT_FALSE(handle.empty()) << m_folder.Read("dumps/now/windows.txt");
        const std::string png = m_folder / ("dumps/now/window-" + handle + ".png");
        fs::copy_file(png, ::testing::TempDir() + "desktop-guide-headless.png", fs::copy_options::overwrite_existing);
        rgba = RunCommand("convert " + ShellQuoted(png) + " -depth 8 rgba:-").text;
        ASSERT_EQ(rgba.size(), size_t(place.width) * size_t(place.height) * 4);
    }

    // How many pixels of the popup's place on the screen differ by more than the tolerance
    // from the dump's picture shown over the screen as it was before: blended by its alpha
    // with a compositor, else opaque where the alpha is at least 128 and the screen elsewhere.
    static size_t DifferingPixels(const std::vector<uint8_t>& shot, const std::vector<uint8_t>& under,
                                  const Place& place, const std::string& rgba, bool compositor, int& largest)
    {
        size_t differing = 0;
        largest = 0;
        for (int y = 0; y < place.height; ++y) {
            for (int x = 0; x < place.width; ++x) {
                const auto* p =
                    reinterpret_cast<const uint8_t*>(&rgba[(size_t(y) * size_t(place.width) + size_t(x)) * 4]);
                const uint32_t seen = CXSession::PixelAt(shot, place.x + x, place.y + y);
                const uint32_t back = CXSession::PixelAt(under, place.x + x, place.y + y);
                int worst = 0;
                for (int c = 0; c < 3; ++c) {
                    const int b = int((back >> (16 - 8 * c)) & 0xFF);
                    const int expected =
                        compositor ? (p[c] * p[3] + b * (255 - p[3]) + 127) / 255 : (p[3] >= 128 ? p[c] : b);
                    worst = std::max(worst, std::abs(int((seen >> (16 - 8 * c)) & 0xFF) - expected));
                }
                largest = std::max(largest, worst);
                differing += worst > kTolerance;
            }
        }
        return differing;
    }

    CXSession m_x;
};

TEST_F(DesktopGuide, ATrayClickShowsTheHeadlessDumpsPopupNextToTheTray)
{
    Place expected;
    std::string rgba;
    for (bool compositor : {true, false}) {
        SCOPED_TRACE(compositor ? "with xcompmgr" : "without a compositor");
        if (compositor) {
            ASSERT_TRUE(m_x.StartCompositor());
        } else {
            m_x.StopCompositor();
        }
        const std::vector<uint8_t> emptyTray = m_x.Screenshot();
        ASSERT_NO_FATAL_FAILURE(StartOnDesktop());
        ASSERT_TRUE(WaitForTrayIcon(emptyTray)) << m_folder.Read(kLogPath);
        WaitFor([] { return false; }, 500ms);  // the icon painted
        const std::vector<uint8_t> under = m_x.Screenshot();

        m_x.Run("xdotool mousemove " + std::to_string(kIconX) + " " + std::to_string(kIconY) + " click 1");
        std::vector<std::string> popups;
        ASSERT_TRUE(WaitFor([&] { return !(popups = Popups()).empty(); }, 20s)) << m_folder.Read(kLogPath);
        ASSERT_EQ(popups.size(), 1u);
        const Place place = PlaceOf(popups[0]);
        const std::vector<uint8_t> shot = SettledScreenshot(place);
        m_x.SavePng(::testing::TempDir() + (compositor ? "desktop-guide-composited.png" : "desktop-guide-shaped.png"));

        // At the bottom-right, standing on the tray.
        EXPECT_EQ(place.x + place.width, CXSession::kWidth) << place;
        EXPECT_EQ(place.y + place.height, kIconTop) << place;
        EXPECT_GT(place.height, 200) << place;
        EXPECT_EQ(m_x.Run("xprop -id " + popups[0] + " WM_CLASS").text,
                  "WM_CLASS(STRING) = \"QuilvoLitePopup\", \"QuilvoLitePopup\"\n");

        if (rgba.empty()) {
            ASSERT_NO_FATAL_FAILURE(EndProgram());
            ASSERT_NO_FATAL_FAILURE(HeadlessPopup(place, expected, rgba));
        } else {
            EndProgram();
        }
        EXPECT_EQ(place, expected);
        if (!(place == expected))
            continue;
        int largest = 0;
        const size_t differing = DifferingPixels(shot, under, place, rgba, compositor, largest);
        EXPECT_EQ(differing, 0u) << "of " << place.width * place.height << " pixels; the largest difference "
                                 << largest;
        RecordProperty(compositor ? "largest-difference-composited" : "largest-difference-shaped", largest);
    }
}

// The default theme registers its what's-on-now hot key from the settings (Ctrl+Shift+W unless
// they say otherwise); the key reaches the program from anywhere, with Caps Lock on as well, and
// shows the popup next to the tray, while a key the settings no longer name does nothing.
TEST_F(DesktopGuide, TheWhatsOnNowHotKeyOfTheSettingsShowsThePopup)
{
    const struct {
        const char* pszCase;
        std::vector<std::string> settings;  // qvl settings set ...
        std::vector<std::string> presses;  // xdotool key ..., each showing the popup anew
        const char* pszIdle;  // a key that shows nothing, or null
    } cases[] = {
        {"by default", {}, {"ctrl+shift+w", "Caps_Lock ctrl+shift+w"}, nullptr},
        {"Ctrl+Alt+H in the settings",
         {"whatson-hotkey-mods 6 --type uint", "whatson-hotkey-vk 72 --type uint"},
         {"ctrl+alt+h"},
         "ctrl+shift+w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        for (const std::string& setting : c.settings)
            ASSERT_EQ(Qvl("settings set " + setting), 0) << m_folder.Read("qvl.out");
        const std::vector<uint8_t> emptyTray = m_x.Screenshot();
        ASSERT_NO_FATAL_FAILURE(StartOnDesktop());
        ASSERT_TRUE(WaitForTrayIcon(emptyTray)) << m_folder.Read(kLogPath);
        EXPECT_EQ(m_folder.Read(kLogPath).find("registerHotKey"), std::string::npos) << m_folder.Read(kLogPath);
        m_x.Run("xdotool mousemove 300 300");
        const std::vector<uint8_t> empty = m_x.Screenshot();
        if (c.pszIdle) {
            m_x.Run(std::string("xdotool key ") + c.pszIdle);
            EXPECT_FALSE(WaitFor([&] { return !Popups().empty(); }, 3s)) << c.pszIdle;
        }
        std::string shown;
        for (const std::string& keys : c.presses) {
            SCOPED_TRACE(keys);
            m_x.Run("xdotool key " + keys);
            std::vector<std::string> popups;
            ASSERT_TRUE(WaitFor([&] { return (popups = Popups()).size() == 1 && popups[0] != shown; }, 20s))
                << m_folder.Read(kLogPath);
            shown = popups[0];
            const Place place = PlaceOf(shown);
            EXPECT_EQ(place.x + place.width, CXSession::kWidth) << place;
            EXPECT_EQ(place.y + place.height, kIconTop) << place;
            // And it shows there: nearly all of its place differs from the empty screen.
            const std::vector<uint8_t> shot = SettledScreenshot(place);
            size_t changed = 0;
            for (int y = place.y; y < place.y + place.height; ++y)
                for (int x = place.x; x < place.x + place.width; ++x)
                    changed += CXSession::PixelAt(shot, x, y) != CXSession::PixelAt(empty, x, y);
            EXPECT_GT(changed, size_t(place.width) * size_t(place.height) * 9 / 10) << place;
            if (keys.rfind("Caps_Lock ", 0) == 0)
                m_x.Run("xdotool key Caps_Lock");
        }
        m_x.SavePng(::testing::TempDir() + "desktop-guide-hot-key.png");
        EndProgram();
    }
}

// A Wayland session with no X server: weston (headless) as the compositor, and on a session bus
// of the test's own fake_notifications as the desktop's notification service and tray watcher.
class WaylandGuide : public GuideRun {
protected:
    void SetUp() override
    {
        GuideRun::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(InstallWithListings());
        fs::permissions(m_folder / "run", fs::perms::owner_all, fs::perm_options::replace);
        const std::vector<std::string> env = EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="});
        m_bus = StartProgram({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + BusAddress()}, env,
                             m_folder / "bus.log");
        ASSERT_NE(m_bus, 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(m_folder / "bus"); }, 10s));
        std::vector<std::string> serviceEnv = EnvironmentWithout({"DBUS_", "DISPLAY=", "WAYLAND_DISPLAY="});
        serviceEnv.push_back("DBUS_SESSION_BUS_ADDRESS=" + BusAddress());
        m_service = StartProgram({QVL_FAKE_NOTIFICATIONS, m_folder / "notifications.txt"}, serviceEnv,
                                 m_folder / "notifications.log");
        ASSERT_NE(m_service, 0);
        ASSERT_TRUE(Reported("ready")) << m_folder.Read("notifications.txt");
        std::vector<std::string> westonEnv = env;
        westonEnv.push_back("XDG_RUNTIME_DIR=" + (m_folder / "run"));
        m_weston =
            StartProgram({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=wayland-qvl", "--idle-time=0"},
                         westonEnv, m_folder / "weston.log");
        if (m_weston == 0 || !WaitFor([&] { return fs::exists(m_folder / "run/wayland-qvl"); }, 15s))
            GTEST_SKIP() << "no Wayland compositor for the test (weston): " << m_folder.Read("weston.log");
    }
    void TearDown() override
    {
        GuideRun::TearDown();
        for (pid_t* helper : {&m_weston, &m_service, &m_bus}) {
            if (*helper) {
                kill(*helper, SIGTERM);
                WaitForExit(*helper, 5s);
            }
            *helper = 0;
        }
    }

    std::string BusAddress() const { return "unix:path=" + (m_folder / "bus"); }

    // Whether the service reported the line (count times at least) within the time.
    bool Reported(const std::string& line, size_t count = 1) const
    {
        return WaitFor([&] { return ReportedLines(line) >= count; }, 20s);
    }
    size_t ReportedLines(const std::string& line) const
    {
        std::istringstream in(m_folder.Read("notifications.txt"));
        size_t found = 0;
        for (std::string l; std::getline(in, l);)
            found += l == line;
        return found;
    }

    pid_t m_bus = 0, m_service = 0, m_weston = 0;
};

// Where windows cannot be placed, a click on the tray icon (over D-Bus, as a Wayland desktop's
// tray sends it) shows the now/next popup as a notification of its title lines, a second click
// replaces it with a new one, and hot keys are said once to be unavailable.
TEST_F(WaylandGuide, PopupsNextToTheTrayBecomeNotificationsOfTheirTitleLines)
{
    ASSERT_NO_FATAL_FAILURE(Start({"WAYLAND_DISPLAY=wayland-qvl", "DBUS_SESSION_BUS_ADDRESS=" + BusAddress()}));
    ASSERT_TRUE(WaitFor([&] { return Logged("\t\tDEBUG: Default theme running"); }, 30s)) << m_folder.Read(kLogPath);
    // Said before the log opens: on standard error.
    const std::string said = m_folder.Read("stderr");
    EXPECT_NE(said.find("desktop: Qt "), std::string::npos) << said;
    EXPECT_NE(said.find(" on wayland\n"), std::string::npos) << said;
    EXPECT_TRUE(WaitFor([&] { return m_folder.Read("notifications.txt").find("\nitem ") != std::string::npos; }, 20s))
        << m_folder.Read("notifications.txt") << m_folder.Read(kLogPath);

    // The numbers the service gave the notifications of that text, in order.
    const auto notified = [&](const std::string& text) {
        std::vector<std::string> ids;
        std::istringstream in(m_folder.Read("notifications.txt"));
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ', 7);
            if (line.rfind("notify ", 0) == 0 && space != std::string::npos && line.substr(space + 1) == text)
                ids.push_back(line.substr(7, space - 7));
        }
        return ids;
    };
    const std::string title = "What's On Now|Wednesday 14th January, 10:40";
    kill(m_service, SIGUSR1);
    EXPECT_TRUE(Reported("activated")) << m_folder.Read("notifications.txt");
    EXPECT_TRUE(WaitFor([&] { return notified(title).size() == 1; }, 20s))
        << m_folder.Read("notifications.txt") << m_folder.Read(kLogPath);
    // Another click: the popup there is closes, and so does its notification.
    kill(m_service, SIGUSR1);
    EXPECT_TRUE(Reported("activated", 2)) << m_folder.Read("notifications.txt");
    std::vector<std::string> ids;
    ASSERT_TRUE(WaitFor([&] { return (ids = notified(title)).size() == 2; }, 20s))
        << m_folder.Read("notifications.txt");
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(Reported("closed " + ids[0])) << m_folder.Read("notifications.txt");
    EXPECT_EQ(ReportedLines("closed " + ids[1]), 0u) << m_folder.Read("notifications.txt");

    const std::vector<std::string> texts = ReadLogTexts(m_folder / kLogPath);
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "desktop: hot keys are not available without an X server (a Wayland session)"),
              1)
        << m_folder.Read(kLogPath);
    EndProgram();
}

}  // namespace
