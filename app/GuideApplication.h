// The application object of Quilvo Lite: start-up, the run, shut-down, and whether the
// computer is on the Internet.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/InternetConnectionWatcher.h"
#include "app/ScriptApplication.h"
#include "platform/Instance.h"
#include "platform/Process.h"

class CGuideApplication : public CScriptApplication {
public:
    explicit CGuideApplication(const std::string& applicationFolder = plat::ExecutableFolder());
    ~CGuideApplication() override;

    // Start-up, then the theme's main script "theme.velasc", which normally enters the message
    // loop through app.run(). False when start-up failed and no script ran.
    bool Initialise() override;
    // The shut-down sequence; saves the settings.
    bool Shutdown() override;

    // False when the user turned detection off ("connection-allow-detection"); otherwise the
    // connection watcher's state, making the watcher when there is none.
    bool IsInternetAvailable() override;
    void StopConnectionWatcher() override { m_pConnectionWatcher.reset(); }
    // Writes the text to the log at level 2.
    void ReportText(const std::string& text) override;
    // Keeps the crash report's copy of the name.
    void NameChanged(const std::string& name) override;

    // Compares the clock with a time from outside the computer (Coordinated Universal Time),
    // and explains, offers or makes a correction (CClockCheck). On the thread of the windows.
    void CheckClock(int64_t remoteTime);
    // An update run heard a listings server's time: the windows' thread checks the clock against
    // it once its loop is idle again. From the update worker.
    void OnServerTime(int64_t serverTime, int64_t localTime) override;
    // The clock check that a server's time asked for, then the script's idle call.
    bool OnIdle(uint32_t count) override;

protected:
    // The theme engine, with the objects `system` and `theme`.
    CScriptEngine* CreateScriptEngine() override;

private:
    bool StartUp();
    void RunTheme();
    void LogTimeZone();
    void MigrateHotKeySettings();

    std::unique_ptr<CInternetConnectionWatcher> m_pConnectionWatcher;
    uint32_t m_nWindowsThread = plat::GetCurrentThreadId();  // where CheckClock runs
    // A server's time waiting for the clock check, and the local clock when it arrived.
    std::mutex m_serverTimeLock;
    bool m_bServerTimePending = false;
    int64_t m_nServerTime = 0;
    int64_t m_nServerTimeLocal = 0;
    plat::BroadcastListener m_broadcasts;
};
