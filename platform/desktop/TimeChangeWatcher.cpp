// The clock and time-zone watch over timerfd and inotify.
#include "platform/desktop/TimeChangeWatcher.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace plat::desktop {

CTimeChangeWatcher::~CTimeChangeWatcher()
{
    Stop();
}

bool CTimeChangeWatcher::Start(const std::string& zoneFile)
{
    Stop();
    m_nClockFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_nClockFd >= 0 && !ArmClock()) {
        close(m_nClockFd);
        m_nClockFd = -1;
    }
    const size_t slash = zoneFile.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : zoneFile.substr(0, slash + 1);
    m_strZoneName = slash == std::string::npos ? zoneFile : zoneFile.substr(slash + 1);
    m_nZoneFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nZoneFd >= 0 && inotify_add_watch(m_nZoneFd, folder.c_str(),
                                            IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE) < 0) {
        close(m_nZoneFd);
        m_nZoneFd = -1;
    }
    return m_nClockFd >= 0 || m_nZoneFd >= 0;
}

void CTimeChangeWatcher::Stop()
{
    if (m_nClockFd >= 0)
        close(m_nClockFd);
    if (m_nZoneFd >= 0)
        close(m_nZoneFd);
    m_nClockFd = m_nZoneFd = -1;
}

// A timer far in the future that only a setting of the clock ends early.
bool CTimeChangeWatcher::ArmClock()
{
    itimerspec spec{};
    spec.it_value.tv_sec = std::time(nullptr) + 10LL * 365 * 24 * 3600;
    return timerfd_settime(m_nClockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

bool CTimeChangeWatcher::CheckClock()
{
    if (m_nClockFd < 0)
        return false;
    uint64_t expirations;
    const ssize_t n = read(m_nClockFd, &expirations, sizeof expirations);
    if (n < 0 && errno == ECANCELED) {
        ArmClock();
        return true;
    }
    if (n == ssize_t(sizeof expirations))
        ArmClock();  // ten years passed: keep watching
    return false;
}

bool CTimeChangeWatcher::CheckZone()
{
    if (m_nZoneFd < 0)
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_nZoneFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strncmp(event->name, m_strZoneName.c_str(), event->len) == 0 &&
                std::strlen(event->name) == m_strZoneName.size())
                changed = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (changed)
        tzset();
    return changed;
}

}  // namespace plat::desktop
