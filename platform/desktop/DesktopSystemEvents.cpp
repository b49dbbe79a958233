// Session end, suspend and resume, and time changes on the desktop.
#include "platform/desktop/DesktopSystemEvents.h"

#include "platform/MessageQueue.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRecords.h"
#include "platform/desktop/DesktopBackend.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QSessionManager>
#include <QSocketNotifier>

namespace plat::desktop {

namespace {
const char* const kLogin1 = "org.freedesktop.login1";
const char* const kLogin1Path = "/org/freedesktop/login1";
const char* const kLogin1Manager = "org.freedesktop.login1.Manager";
}  // namespace

// m_pInhibitor starts as an empty descriptor, so no suspend is held back until
// TakeSleepInhibitor's reply arrives. The commit handler is connected before the sleep and time
// watches are set up.
CDesktopSystemEvents::CDesktopSystemEvents(CDesktopBackend& backend)
    : m_backend(backend), m_pInhibitor(std::make_unique<QDBusUnixFileDescriptor>())
{
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp,
                     [this](QSessionManager& manager) { OnCommitData(manager); });
    WatchSleep();
    WatchTime();
}

CDesktopSystemEvents::~CDesktopSystemEvents() = default;

// The session manager asks whether the session may end: the windows answer as on the system
// they were made for, and the program quits when they all agree.
void CDesktopSystemEvents::OnCommitData(QSessionManager& manager)
{
    // Interaction is asked for before the windows answer. A refusal can then cancel the end of the
    // session only when the session manager granted interaction, and release hands that
    // interaction back on both paths.
    const bool interact = manager.allowsInteraction();
    if (detail::EndSession()) {
        m_backend.Log("desktop: every window let the session end; the program quits");
        // The quit is posted rather than done here, so the commit handler returns to the session
        // manager first.
        PostQuitMessage(0);
    } else {
        m_backend.Log("desktop: a window refused the end of the session");
        if (interact)
            manager.cancel();
    }
    if (interact)
        manager.release();
}

void CDesktopSystemEvents::WatchSleep()
{
    // logind's Manager lives on the system bus, not the session bus. Without it, neither the sleep
    // signal nor the inhibitor is set up.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        m_backend.Log("desktop: no system bus: suspend and resume are not reported");
        return;
    }
    // A checkable action emits toggled only when its state changes. PrepareForSleep(true) followed
    // by PrepareForSleep(false) flips it each time and reaches OnPrepareForSleep with the same
    // bool.
    m_sleepSignal.setCheckable(true);
    QObject::connect(&m_sleepSignal, &QAction::toggled, [this](bool sleeping) { OnPrepareForSleep(sleeping); });
    if (!bus.connect(kLogin1, kLogin1Path, kLogin1Manager, "PrepareForSleep", &m_sleepSignal, SLOT(setChecked(bool))))
        m_backend.Log("desktop: cannot watch logind's PrepareForSleep: suspend and resume are not reported");
    // An inhibitor is taken at start-up, so the very first suspend also waits for the windows.
    TakeSleepInhibitor();
}

// A delay inhibitor holds the suspend back (a few seconds at most) until we let it go.
void CDesktopSystemEvents::TakeSleepInhibitor()
{
    // Inhibit takes what, who, why and mode, and answers with a file descriptor. The lock lasts
    // while that descriptor is held open.
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, "Inhibit");
    call << QString("sleep") << QString("Quilvo Lite") << QString("Saving the settings before the computer sleeps")
         << QString("delay");
    // The call is asynchronous, so the constructor never waits on logind. Parenting the watcher to
    // m_sleepSignal, and using it as the connection's context, ties both to this object's
    // lifetime.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), &m_sleepSignal);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_sleepSignal, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError())
            m_backend.Log("desktop: logind gave no sleep inhibitor: " + reply.error().message().toStdString());
        else
            *m_pInhibitor = reply.value();
        w->deleteLater();
    });
}

void CDesktopSystemEvents::OnPrepareForSleep(bool sleeping)
{
    if (sleeping) {
        m_backend.Log("desktop: the computer is going to sleep");
        // The release runs inside the posted task, after BroadcastPower. The suspend therefore
        // stays delayed until the windows have handled PBT_APMSUSPEND.
        m_backend.Post([this] {
            detail::BroadcastPower(PBT_APMSUSPEND);
            *m_pInhibitor = QDBusUnixFileDescriptor();  // the windows are done: sleep may go on
        });
    } else {
        m_backend.Log("desktop: the computer woke up");
        m_backend.Post([] { detail::BroadcastPower(PBT_APMRESUMESUSPEND); });
        // The previous inhibitor was dropped before sleeping, so a new one is needed for the next
        // suspend.
        TakeSleepInhibitor();
    }
}

void CDesktopSystemEvents::WatchTime()
{
    if (!m_timeWatcher.Start()) {
        m_backend.Log("desktop: clock and time-zone changes are not watched");
        return;
    }
    // Both notifiers share this lambda. Each one posts the same WM_TIMECHANGE to the windows of
    // the display thread.
    const auto changed = [this](const char* what) {
        m_backend.Log(std::string("desktop: the ") + what + " changed");
        PostToThreadWindows(m_backend.DisplayThreadId(), WM_TIMECHANGE, 0, 0);
    };
    // A negative descriptor means that kind of change cannot be watched. The other notifier is
    // still set up.
    if (m_timeWatcher.ClockDescriptor() >= 0) {
        m_pClockNotifier = std::make_unique<QSocketNotifier>(m_timeWatcher.ClockDescriptor(), QSocketNotifier::Read);
        QObject::connect(m_pClockNotifier.get(), &QSocketNotifier::activated, [this, changed] {
            // A readable descriptor alone sends nothing; the message is posted only when
            // CheckClock reports a change.
            if (m_timeWatcher.CheckClock())
                changed("clock");
        });
    }
    if (m_timeWatcher.ZoneDescriptor() >= 0) {
        m_pZoneNotifier = std::make_unique<QSocketNotifier>(m_timeWatcher.ZoneDescriptor(), QSocketNotifier::Read);
        QObject::connect(m_pZoneNotifier.get(), &QSocketNotifier::activated, [this, changed] {
            if (m_timeWatcher.CheckZone())
                changed("time zone");
        });
    }
}

}  // namespace plat::desktop
