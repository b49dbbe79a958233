// An X server of a desktop test's own: Xvfb at 1280 x 800 on a display number it picks itself,
// with the tray host (trayer, docked at the bottom-right, 24 pixels high) and the compositor
// (xcompmgr) on request. Everything it starts is stopped with it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RunCommand.h"

class CXSession {
public:
    CXSession() = default;
    ~CXSession();
    CXSession(const CXSession&) = delete;
    CXSession& operator=(const CXSession&) = delete;

    // Starts Xvfb; false, with the reason, when it cannot (the test is then skipped).
    bool Start(std::string& problem);
    void Stop();
    // ":N".
    const std::string& Display() const { return m_strDisplay; }

    // The tray host and the compositor; each start waits until it owns its selection.
    bool StartTray();
    void StopTray();
    bool StartCompositor();
    void StopCompositor();
    // Whether some client owns the X selection (such as "_NET_SYSTEM_TRAY_S0").
    bool SelectionOwned(const std::string& name) const;

    // Runs a command line (xdotool, xprop, ...) with DISPLAY set to this server.
    CommandOutput Run(const std::string& command) const;
    // The whole screen as R, G, B bytes, row by row; empty when it could not be read.
    std::vector<uint8_t> Screenshot() const;
    // A pixel of a screenshot as 0xRRGGBB.
    static uint32_t PixelAt(const std::vector<uint8_t>& rgb, int x, int y);
    // Saves a screenshot as a PNG (to look at when a test fails).
    void SavePng(const std::string& path) const;

    static constexpr int kWidth = 1280, kHeight = 800;

private:
    pid_t Spawn(const std::vector<std::string>& args, int passFd = -1) const;
    static void End(pid_t& pid);

    pid_t m_xvfb = 0, m_tray = 0, m_compositor = 0;
    std::string m_strDisplay;
};
