// popup_bench: the default theme's now/next popup from a tray click, timed inside the program.
// It installs the demo listings (qvl-demo-content served by qvl-listings-server, fetched by
// qvl update, 20 channels, the clock fixed inside them), then runs the program several times as
// a child process of its own: the application core (CGuideApplication) with the shipped default
// theme on the headless screen, real timers. From the application's idle hook each run
//   - clicks the tray icon through the headless input script ("tray left-click"): the theme's
//     onTrayLeftClick asks the programme database for what is on now and next, makes the
//     programme list popup, lays it out, and the popup paints into its backing buffer; the time
//     runs until the loop is idle again with the popup painted (when the fade-in's first step
//     came due before that, its repaint is in the time too, and the summary counts such clicks).
//     The first click of a run is cold (database schedules not read yet, fonts and glyphs not
//     cached), the others are warm;
//   - lets the fade-in run (17 steps at the timers' 10 ms), measuring its processor time;
//   - paints the now/next popup again alone (the whole window invalidated and painted), and then
//     a 20-item list that the theme shows from the first ten channels' now and next.
// Processor time is the process's (every thread); wall time is the steady clock's.
// Usage: popup_bench [RUNS=3] [WARM_CLICKS=20] [PAINTS=50]
#include "app/GuideApplication.h"
#include "platform/HeadlessScreen.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "script/ScriptEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ListingsServer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"
#include "ui/PopupProgrammeList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNow = 1768348800 + 10 * 3600 + 40 * 60;  // Wednesday 14 January 2026, 10:40 UTC

// A moment: the steady clock and the process's processor time, in milliseconds.
struct Stamp {
    double wall = 0, cpu = 0;
    static Stamp Now()
    {
        using namespace std::chrono;
        return {duration<double, std::milli>(steady_clock::now().time_since_epoch()).count(),
                1000.0 * double(std::clock()) / CLOCKS_PER_SEC};
    }
    Stamp operator-(const Stamp& from) const { return {wall - from.wall, cpu - from.cpu}; }
};

// ---- The run inside the program -------------------------------------------------------------

// The application with a hook in its idle time, where the clicks are made and timed. Each
// figure goes to the output as "NAME WALL_MS CPU_MS [NOTE]".
class CBenchApplication : public CGuideApplication {
public:
    CBenchApplication(const std::string& folder, int warmClicks, int paints, std::ostream& out)
        : CGuideApplication(folder), m_nClicks(1 + warmClicks), m_nPaints(paints), m_out(out)
    {}

    bool OnIdle(uint32_t count) override
    {
        Step();
        return CGuideApplication::OnIdle(count);
    }

    // Whether a step found the program not doing what it should.
    bool Failed() const { return m_bFailed; }

private:
    enum class EState { Ready, Clicked, FadingIn, Closing, Done };

    void Fail(const std::string& why)
    {
        m_out << "error " << why << std::endl;
        m_bFailed = true;
        m_state = EState::Done;
        plat::PostQuitMessage(1);
    }

    void Report(const char* name, const Stamp& taken, const std::string& note = "")
    {
        m_out << name << " " << taken.wall << " " << taken.cpu << (note.empty() ? "" : " " + note) << std::endl;
    }

    void Step()
    {
        switch (m_state) {
        case EState::Ready:
            Click();
            break;
        case EState::Clicked: {
            // The loop is idle again: the click was handled and the new popup painted.
            const Stamp taken = Stamp::Now() - m_clicked;
            CPopupProgrammeList* popup = CPopupProgrammeList::GetCurrent();
            if (!popup || !popup->GetHWND() || !plat::IsWindowVisible(popup->GetHWND()))
                return Fail("no programme list popup after the click");
            std::vector<uint8_t> rgba;
            plat::Size size;
            // The constant alpha is still the fade's first (0): the time holds one paint.
            const int alpha = plat::GetWindowAlpha(popup->GetHWND());
            if (!plat::GetWindowPixels(popup->GetHWND(), rgba, size) || size.cx <= 0 || size.cy <= 0)
                return Fail("the popup has no pixels");
            Report(m_nClicked == 1 ? "cold-click" : "warm-click", taken,
                   "alpha=" + std::to_string(alpha) + " items=" + std::to_string(popup->GetList().GetItems().size()) +
                       " size=" + std::to_string(size.cx) + "x" + std::to_string(size.cy));
            m_shown = Stamp::Now();
            m_state = EState::FadingIn;
            break;
        }
        case EState::FadingIn: {
            // Idle again after the button's release, or after a look 50 ms later; the fade-in
            // runs on its timer meanwhile.
            CPopupProgrammeList* popup = CPopupProgrammeList::GetCurrent();
            if (!popup)
                return Fail("the popup went before its fade-in ended");
            if (plat::GetWindowAlpha(popup->GetHWND()) != 255) {
                // The pointer moved over the tray icon: a message that wakes the idle hook.
                plat::StartInputScript({"wait 50", "tray mouse-move"});
                return;
            }
            Report("fade-in", Stamp::Now() - m_shown, "(wall time to within 50 ms)");
            if (m_nClicked == m_nClicks) {
                PaintAlone(*popup, "paint-now-next");
                // The theme's next list closes this one; that list is closed in its turn.
                if (!ShowTwentyItems())
                    return;
                popup = CPopupProgrammeList::GetCurrent();
            }
            m_hwndClosing = popup->GetHWND();
            popup->RequestClose();
            m_state = EState::Closing;
            break;
        }
        case EState::Closing:
            if (plat::IsWindow(m_hwndClosing))
                return;
            if (m_nClicked == m_nClicks) {
                m_state = EState::Done;
                plat::PostQuitMessage(0);
            } else {
                Click();
            }
            break;
        case EState::Done:
            break;
        }
    }

    void Click()
    {
        ++m_nClicked;
        m_state = EState::Clicked;
        plat::StartInputScript({"tray left-click"});
        m_clicked = Stamp::Now();
    }

    // The popup painted again, whole, the given number of times.
    void PaintAlone(CPopupProgrammeList& popup, const char* name)
    {
        popup.Update();  // once outside the timing
        const Stamp start = Stamp::Now();
        for (int i = 0; i < m_nPaints; ++i)
            popup.Update();
        const Stamp taken = Stamp::Now() - start;
        Report(name, {taken.wall / m_nPaints, taken.cpu / m_nPaints},
               "items=" + std::to_string(popup.GetList().GetItems().size()));
    }

    // The theme's programme list of the first ten channels' now and next, painted alone.
    bool ShowTwentyItems()
    {
        CScriptEngine* engine = GetScriptEngine();
        if (!engine || !engine->RunText("showProgrammes('Twenty', 'items', nowAndNext(new Date()).slice(0, 20), '');",
                                        "popup_bench"))
            return Fail("the theme's showProgrammes did not run"), false;
        CPopupProgrammeList* popup = CPopupProgrammeList::GetCurrent();
        if (!popup || popup->GetList().GetItems().size() != 20)
            return Fail("no popup of 20 items"), false;
        PaintAlone(*popup, "paint-20-items");
        return true;
    }

    EState m_state = EState::Ready;
    bool m_bFailed = false;
    const int m_nClicks;
    const int m_nPaints;
    int m_nClicked = 0;
    Stamp m_clicked, m_shown;
    plat::HWND m_hwndClosing = 0;
    std::ostream& m_out;
};

int RunInside(const std::string& output, int warmClicks, int paints)
{
    std::ofstream out(output);
    bool failed = true;
    {
        CBenchApplication application(QVL_APP_DIR "/", warmClicks, paints, out);
        failed = !application.Run() || application.Failed();
    }
    ShutDownScriptLibrary();
    return failed ? 1 : 0;
}

// ---- The installation and the runs ----------------------------------------------------------

// The demo listings of the fixed day, served, fetched into a home of its own with the default
// theme, as the default theme's run test installs them.
class CInstallation {
public:
    bool Make()
    {
        const std::string app = QVL_APP_DIR;
        const std::string content = m_folder / "content";
        if (RunCommand("QVL_FAKE_NOW=" + std::to_string(kNow) + " " + ShellQuoted(app + "/qvl-demo-content") + " " +
                       ShellQuoted(content) + " > /dev/null")
                .code != 0)
            return Failed("qvl-demo-content");
        m_folder.Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
                       "<paths><folder name=\"themes-folder\" path=\"" + m_folder / "themes" +
                           "\" type=\"1\" /><folder name=\"default-theme-folder\" path=\"" +
                           m_folder / "themes/default" + "\" type=\"1\" /><folder name=\"app-folder\" path=\"" +
                           m_folder / "app" + "\" type=\"1\" /></paths>");
        m_folder.Write("home/.local/share/QuilvoLite/settings/settings.dat",
                       "<ApplicationSettings><setting name=\"user-selected-theme\" type=\"string\" value=\"default\"/>"
                       "<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>"
                       "</ApplicationSettings>");
        fs::create_directories(m_folder / "themes/default");
        fs::copy(app + "/themes/default", m_folder / "themes/default", fs::copy_options::recursive);
        fs::create_directories(m_folder / "app");
        fs::create_directories(m_folder / "run");
        CListingsServer server(app + "/qvl-listings-server", content, m_folder / "server.out");
        if (server.Address().empty())
            return Failed("qvl-listings-server");
        if (Qvl("settings set user-selected-region-id 1 --type uint") != 0 ||
            Qvl("update --server " + server.Address()) != 0)
            return Failed("qvl update (" + m_folder.Read("qvl.out") + ")");
        return true;
    }

    // The program's environment: the installation's home, the headless screen, the fixed clock.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> env =
            EnvironmentWithout({"HOME=", "XDG_", "QVL_", "DISPLAY=", "WAYLAND_DISPLAY=", "LC_", "LANG", "TZ="});
        for (const std::string& more :
             {"HOME=" + m_folder / "home", "XDG_RUNTIME_DIR=" + m_folder / "run", std::string("QVL_PLATFORM=headless"),
              "QVL_FAKE_NOW=" + std::to_string(kNow), std::string("TZ=UTC"), std::string("LC_ALL=C")})
            env.push_back(more);
        return env;
    }

    std::string Path(const std::string& relative) const { return m_folder / relative; }

private:
    int Qvl(const std::string& arguments) const
    {
        return RunCommand("HOME=" + ShellQuoted(m_folder / "home") +
                          " XDG_RUNTIME_DIR=" + ShellQuoted(m_folder / "run") +
                          " XDG_DATA_HOME= XDG_CONFIG_HOME= TZ=UTC QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                          ShellQuoted(std::string(QVL_APP_DIR) + "/qvl") + " " + arguments + " >> " +
                          ShellQuoted(m_folder / "qvl.out") + " 2>&1")
            .code;
    }
    static bool Failed(const std::string& what)
    {
        std::fprintf(stderr, "popup_bench: %s failed\n", what.c_str());
        return false;
    }

    CScratchFolder m_folder;
};

struct Figure {
    double wall = 0, cpu = 0;
    int count = 0;
    int faded = 0;  // clicks whose time holds fade-in steps as well (the first came due)
};

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--inside")
        return RunInside(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int warmClicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int paints = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;

    CInstallation installation;
    if (!installation.Make())
        return 1;
    std::printf("load average before: %s\n", LoadAverage().c_str());
    std::map<std::string, Figure> figures;
    std::vector<std::string> order;
    for (int run = 1; run <= runs; ++run) {
        const std::string output = installation.Path("run-" + std::to_string(run) + ".txt");
        const pid_t pid = StartProgram(
            {plat::ExecutablePath(), "--inside", output, std::to_string(warmClicks), std::to_string(paints)},
            installation.Environment(), installation.Path("stderr.txt"));
        const int code = pid ? WaitForExit(pid, std::chrono::minutes(2)) : -1;
        std::ifstream in(output);
        std::printf("run %d:\n", run);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string name;
            Figure one;
            fields >> name >> one.wall >> one.cpu;
            if (name != "warm-click" && name != "fade-in")
                std::printf("  %s\n", line.c_str());
            if (name == "error")
                continue;
            Figure& f = figures[name];
            if (f.count == 0)
                order.push_back(name);
            f.wall += one.wall;
            f.cpu += one.cpu;
            ++f.count;
            if (line.find(" alpha=") != std::string::npos && line.find(" alpha=0 ") == std::string::npos)
                ++f.faded;
        }
        if (code != 0) {
            std::ifstream errors(installation.Path("stderr.txt"));
            std::fprintf(stderr, "popup_bench: run %d ended with %d; it said:\n%s\n", run, code,
                         std::string(std::istreambuf_iterator<char>(errors), {}).c_str());
            return 1;
        }
    }
    std::printf("load average after: %s\n\nmeans (milliseconds):\n", LoadAverage().c_str());
    for (const std::string& name : order) {
        const Figure& f = figures[name];
        std::printf("  %-16s wall %8.2f  cpu %8.2f  (%d samples", name.c_str(), f.wall / f.count, f.cpu / f.count,
                    f.count);
        std::printf(f.faded ? ", %d with fade-in steps)\n" : ")\n", f.faded);
    }
    return 0;
}
