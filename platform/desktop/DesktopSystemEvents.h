// The desktop's system events as the windows' messages: the end of the session (the session
// manager's commit request: WM_QUERYENDSESSION, then WM_ENDSESSION), suspend and resume
// (logind's PrepareForSleep on the system bus, held up by a delay inhibitor until the windows
// have heard WM_POWERBROADCAST), and a change of the clock or the time zone (WM_TIMECHANGE).
#pragma once
#include <memory>

#include <QAction>

#include "platform/desktop/TimeChangeWatcher.h"

class QDBusUnixFileDescriptor;
class QSessionManager;
class QSocketNotifier;

namespace plat::desktop {

class CDesktopBackend;

class CDesktopSystemEvents {
public:
    explicit CDesktopSystemEvents(CDesktopBackend& backend);
    ~CDesktopSystemEvents();

private:
    void OnCommitData(QSessionManager& manager);
    void WatchSleep();
    void TakeSleepInhibitor();
    void OnPrepareForSleep(bool sleeping);
    void WatchTime();

    CDesktopBackend& m_backend;
    // Qt's D-Bus delivers a bus signal only to a slot; QAction::setChecked(bool) takes
    // PrepareForSleep's argument, and its toggled signal reaches our handler.
    QAction m_sleepSignal;
    std::unique_ptr<QDBusUnixFileDescriptor> m_pInhibitor;
    CTimeChangeWatcher m_timeWatcher;
    std::unique_ptr<QSocketNotifier> m_pClockNotifier, m_pZoneNotifier;
};

}  // namespace plat::desktop
