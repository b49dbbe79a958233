// The window section behind a script `Window`. Besides the window's own events (its script
// timers, tray clicks and hot keys, which call the window object's functions) it answers the
// events that concern the whole program by calling functions of the script object `app`: the
// taskbar restarting, the end of the user's logon, power changes, the exit message and the
// reports that other threads send to the main window.
#pragma once
#include <cstdint>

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

private:
    void CallWindowFunction(const char* pszName);

    CJSWindow& m_window;
};
