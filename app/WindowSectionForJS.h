// The window section behind a script `Window`. Besides the window's own events (its script
// timers, tray clicks and hot keys, which call the window object's functions) it answers the
// events that concern the whole program by calling functions of the script object `app`: the
// taskbar restarting, the end of the user's logon, power changes, the exit message and the
// reports that other threads send to the main window.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "foundation/MainWindowMessages.h"
#include "ui/WindowSection.h"

class CJSWindow;

class CWindowSectionForJS : public CWindowSection {
public:
    explicit CWindowSectionForJS(CJSWindow& window);
    ~CWindowSectionForJS() override;

    void OnDestroy() override;
    void OnTimer(uintptr_t uTimerId) override;
    plat::LRESULT OnQueryEndSession() override;
    plat::LRESULT OnPowerChange(uint32_t uEvent) override;
    void OnTaskBarRestart() override;
    void OnHotKey(int nHotKeyId) override;
    void OnTrayLeftDoubleClick() override;
    void OnTrayMouseMove() override;
    void OnTrayRightClick() override;
    void OnTrayLeftClick() override;
    void OnTrayBalloonClick() override;
    void OnTrayBalloonTimeout() override;
    plat::LRESULT OnUnhandledMessage(uint32_t uMessage, plat::WPARAM wParam, plat::LPARAM lParam) override;
    // A section inside applies its cursor; elsewhere the window's own cursor kind shows.
    bool OnSetCursor(const plat::Point& pt) override;

    // The close query of the main window (CWindowSection::SetMainWindowCloseQuery): a close
    // asked of the main window from outside (the window manager, another program) is logged
    // and ignored, since the program lives in the notification area and ends only by its own
    // Exit, the end of the logon or the upgrade. Other windows close as asked.
    static bool KeepMainWindowOpen(CWindowSection& window);

private:
    // A report another thread sent, kept until the queue hands it to the script.
    struct PendingReport {
        uint32_t uMessage = 0;  // MSG_UPDATE_ERROR, MSG_ERROR_MESSAGE or MSG_BALLOON_MESSAGE
        int32_t nCode = 0;
        std::string strText;
        std::string strAddress;
    };

    void CallWindowFunction(const char* pszName);
    // Copies the report out of the sender's record and posts its delivery: the sender is
    // answered at once, so the script may stop the sending thread from its callback.
    void QueueReport(PendingReport report);
    // Hands the oldest queued report to its app callback.
    void DeliverReport();

    CJSWindow& m_window;
    std::deque<PendingReport> m_pendingReports;
};
