/*
 * Runs a private X server for desktop tests and the children that attach to it. Start launches
 * Xvfb and reads the display number it reports, which must succeed before anything else, because
 * Spawn gives every later child DISPLAY set to that number. The tray host and the compositor count
 * as ready only when they own their X selection, which SelectionOwned checks over a short-lived
 * xcb connection. Stop, also called by the destructor, ends the compositor, then the tray, then
 * Xvfb.
 */
#include "tests/desktop/XSession.h"

#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

CXSession::~CXSession()
{
    Stop();
}

// Removes inherited DISPLAY and WAYLAND_DISPLAY so a child cannot reach the runner's own desktop.
// It adds this server's display only once known, which is not yet the case while Xvfb itself is
// being spawned; passFd defaults to -1.
pid_t CXSession::Spawn(const std::vector<std::string>& args, int passFd) const
{
    std::vector<std::string> env = EnvironmentWithout({"DISPLAY=", "WAYLAND_DISPLAY="});
    if (!m_strDisplay.empty())
        env.push_back("DISPLAY=" + m_strDisplay);
    const ProgramStreams quiet{"/dev/null", "/dev/null", passFd};
    return StartProgram(args, env, quiet);
}

// Sends SIGTERM and waits up to 5 s, then uses SIGKILL and reaps the child if kill(pid, 0) shows
// it still exists. Resetting pid to 0 makes a second call, such as Stop followed by the
// destructor, do nothing, since pids of 0 or below are skipped.
void CXSession::End(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        if (WaitForExit(pid, 5s) == -1 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid = 0;
}

bool CXSession::Start(std::string& problem)
{
    int fds[2];
    // Both ends are close-on-exec, and the write end is handed to Xvfb explicitly. Closing it here
    // right after the spawn lets read return 0 if Xvfb exits without writing.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "no pipe";
        return false;
    }
    // Xvfb picks a free display number and writes it to descriptor 3.
    m_xvfb = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, fds[1]);
    close(fds[1]);
    std::string number;
    if (m_xvfb) {
        const auto end = std::chrono::steady_clock::now() + 15s;
        // Reads until a newline arrives or 15 s pass, polling in 100 ms steps, and stops early on
        // EOF or a read error. For example, "42\n" gives the display ":42".
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buffer[16];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                number.append(buffer, size_t(n));
            }
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        problem = m_xvfb ? "Xvfb did not start" : "Xvfb is not installed";
        End(m_xvfb);
        return false;
    }
    m_strDisplay = ":" + number.substr(0, number.find('\n'));
    return true;
}

void CXSession::Stop()
{
    End(m_compositor);
    End(m_tray);
    End(m_xvfb);
}

// Interns the atom with only_if_exists set to 0, so an unknown name still gets an atom, just with
// no owner. A failed connection or reply counts as not owned, and the malloc'd xcb replies are
// released with free.
bool CXSession::SelectionOwned(const std::string& name) const
{
    xcb_connection_t* c = xcb_connect(m_strDisplay.c_str(), nullptr);
    bool owned = false;
    if (c && !xcb_connection_has_error(c)) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    if (c)
        xcb_disconnect(c);
    return owned;
}

bool CXSession::StartTray()
{
    if (m_tray)
        return true;
    m_tray = Spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--heighttype", "pixel",
                    "--height", "24", "--transparent", "false"});
    // Fails if trayer cannot be spawned or does not take the tray selection within 10 s. m_tray
    // stays set either way, so a repeat call returns true until StopTray or Stop ends it.
    return m_tray && WaitFor([&] { return SelectionOwned("_NET_SYSTEM_TRAY_S0"); }, 10s);
}

void CXSession::StopTray()
{
    End(m_tray);
}

bool CXSession::StartCompositor()
{
    if (m_compositor)
        return true;
    m_compositor = Spawn({"xcompmgr"});
    return m_compositor && WaitFor([&] { return SelectionOwned("_NET_WM_CM_S0"); }, 10s);
}

void CXSession::StopCompositor()
{
    End(m_compositor);
    // Waits up to 5 s for the selection to be released, so that a following StartCompositor sees a
    // new owner and not the old one. The result is ignored.
    WaitFor([&] { return !SelectionOwned("_NET_WM_CM_S0"); }, 5s);
}

CommandOutput CXSession::Run(const std::string& command) const
{
    // The command is joined unquoted into one shell line with stderr discarded, so callers quote
    // their own arguments.
    return RunCommand("DISPLAY=" + m_strDisplay + " " + command + " 2>/dev/null");
}

std::vector<uint8_t> CXSession::Screenshot() const
{
    const CommandOutput shot = Run("import -window root -depth 8 rgb:-");
    // Anything but exactly 1280 × 800 × 3 = 3,072,000 bytes with exit code 0 gives an empty
    // result.
    if (shot.code != 0 || shot.text.size() != size_t(kWidth) * kHeight * 3)
        return {};
    return std::vector<uint8_t>(shot.text.begin(), shot.text.end());
}

uint32_t CXSession::PixelAt(const std::vector<uint8_t>& rgb, int x, int y)
{
    // Out-of-range coordinates or a wrongly sized buffer give 0xFFFFFFFF, which no 0xRRGGBB value
    // can equal. For example, (1, 0) reads bytes 3 to 5.
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || rgb.size() != size_t(kWidth) * kHeight * 3)
        return 0xFFFFFFFF;
    const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

void CXSession::SavePng(const std::string& path) const
{
    // The path is wrapped in single quotes, and the command's result is not checked.
    Run("import -window root '" + path + "'");
}
