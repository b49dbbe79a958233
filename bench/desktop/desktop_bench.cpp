// desktop_bench: the program on a desktop, timed from outside. On an Xvfb of its own with trayer
// docked at the bottom-right, it starts QuilvoLite from an app folder on an installation (a
// home folder, such as the demo one scripts/run makes) several times and measures
//   - start to tray icon: from the start of the process until its icon window is docked in the
//     tray, mapped and painted;
//   - idle memory: the resident set (VmRSS) and proportional set (Pss) some seconds after the
//     icon showed, with nothing happening.
// The icon counts as visible from the moment the tray's pixel under its centre took the value it
// then keeps.
// Usage: desktop_bench APP_FOLDER HOME_FOLDER [RUNS=5] [IDLE_SECONDS=10]
#include "platform/Instance.h"
#include "platform/Names.h"
#include "tests/desktop/XSession.h"
#include "tests/support/ChildProcess.h"

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// What the X server tells about the tray: whether a window of class QuilvoLite is docked and
// viewable inside trayer's panel, and the root's pixel at a point.
class CTrayWatch {
public:
    explicit CTrayWatch(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~CTrayWatch() { xcb_disconnect(m_c); }

    // The docked, viewable icon window's centre on the screen; false while there is none.
    bool DockedIcon(int& x, int& y) { return Find(m_root, 0, x, y); }

    uint32_t Pixel(int x, int y)
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        uint32_t pixel = 0;
        if (image && xcb_get_image_data_length(image) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(image), 4);
        std::free(image);
        return pixel & 0xFFFFFF;
    }

private:
    std::string ClassOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        std::string value;
        if (reply)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }
    bool Find(xcb_window_t window, int depth, int& x, int& y)
    {
        if (depth > 4)
            return false;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        bool found = false;
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t child = children[i];
            if (depth > 0 && ClassOf(child).rfind("QuilvoLite", 0) == 0) {
                xcb_get_window_attributes_reply_t* attributes =
                    xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, child), nullptr);
                xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, child), nullptr);
                xcb_translate_coordinates_reply_t* at =
                    xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, child, m_root, 0, 0), nullptr);
                if (attributes && geometry && at && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                    x = at->dst_x + geometry->width / 2;
                    y = at->dst_y + geometry->height / 2;
                    found = true;
                }
                std::free(attributes);
                std::free(geometry);
                std::free(at);
            } else if (depth > 0 || ClassOf(child).find("trayer") != std::string::npos) {
                found = Find(child, depth + 1, x, y);  // inside the tray host's windows only
            }
        }
        std::free(tree);
        return found;
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

// "VmRSS" or "Pss" of a process, in kilobytes, from /proc.
long MemoryKb(pid_t pid, const char* file, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_bench APP_FOLDER HOME_FOLDER [RUNS=5] [IDLE_SECONDS=10]\n");
        return 2;
    }
    const std::string app = std::filesystem::absolute(argv[1]).string(),
                      home = std::filesystem::absolute(argv[2]).string();
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const int idleSeconds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 10;

    CXSession x;
    std::string problem;
    if (!x.Start(problem) || !x.StartTray()) {
        std::fprintf(stderr, "desktop_bench: no X server with a tray: %s\n", problem.c_str());
        return 1;
    }
    CTrayWatch tray(x.Display());
    const std::string runtime = "/tmp/desktop_bench-" + std::to_string(getpid());
    std::vector<double> startMs, rssMb, pssMb;
    for (int run = 0; run < runs; ++run) {
        RunCommand("rm -rf '" + runtime + "'; mkdir -m 700 -p '" + runtime + "'");
        std::vector<std::string> env =
            EnvironmentWithout({"HOME=", "XDG_", "QVL_", "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_"});
        env.insert(env.end(), {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "QVL_PLATFORM=desktop",
                               "DISPLAY=" + x.Display(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session"});
        // One copy runs per user: wait while another (a test's, say) runs.
        if (!WaitFor([] { return !plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName); },
                     std::chrono::minutes(5))) {
            std::fprintf(stderr, "desktop_bench: another copy of QuilvoLite keeps running\n");
            return 1;
        }
        const Clock::time_point start = Clock::now();
        const pid_t pid = StartProgram({app + "/QuilvoLite"}, env, runtime + "/stderr");
        if (!pid) {
            std::fprintf(stderr, "desktop_bench: cannot start %s/QuilvoLite\n", app.c_str());
            return 1;
        }
        const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
        int ix = 0, iy = 0;
        bool docked = false;
        while (!docked && Clock::now() - start < std::chrono::seconds(30)) {
            docked = tray.DockedIcon(ix, iy);
            if (!docked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!docked) {
            std::fprintf(stderr, "desktop_bench: run %d: no tray icon within 30 s\n", run + 1);
            kill(pid, SIGTERM);
            WaitForExit(pid, std::chrono::seconds(30));
            RunCommand("rm -rf '" + runtime + "'");
            return 1;
        }
        const double dockedMs = since();
        // The icon shows from the moment its pixel took the value it keeps: sample it for two
        // seconds, then find where the last change happened.
        std::vector<std::pair<double, uint32_t>> samples;
        while (since() < dockedMs + 2000) {
            samples.emplace_back(since(), tray.Pixel(ix, iy));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        double ms = samples.front().first;
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i].second != samples[i - 1].second)
                ms = samples[i].first;
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const long rss = MemoryKb(pid, "status", "VmRSS:"), pss = MemoryKb(pid, "smaps_rollup", "Pss:");
        kill(pid, SIGTERM);
        const int code = WaitForExit(pid, std::chrono::seconds(30));
        std::printf(
            "run %d: icon docked after %.0f ms, painted after %.0f ms; idle VmRSS %.1f MiB, Pss %.1f MiB; exit %d\n",
            run + 1, dockedMs, ms, rss / 1024.0, pss / 1024.0, code);
        startMs.push_back(ms);
        rssMb.push_back(rss / 1024.0);
        pssMb.push_back(pss / 1024.0);
    }
    RunCommand("rm -rf '" + runtime + "'");
    std::printf("median of %d: start to tray icon %.0f ms (min %.0f, max %.0f); idle VmRSS %.1f MiB, Pss %.1f MiB\n",
                runs, Median(startMs), *std::min_element(startMs.begin(), startMs.end()),
                *std::max_element(startMs.begin(), startMs.end()), Median(rssMb), Median(pssMb));
    return 0;
}
