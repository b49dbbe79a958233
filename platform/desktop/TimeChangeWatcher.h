// Notices that the wall clock was set or the time zone changed: a timer descriptor on the
// real-time clock that the kernel cancels whenever the clock is set (TFD_TIMER_CANCEL_ON_SET),
// and an inotify watch on the folder of the zone file ("/etc/localtime" is usually replaced by
// renaming a new link over it). The owner watches both descriptors and asks Check... when
// one is readable.
#pragma once
#include <string>

namespace plat::desktop {

class CTimeChangeWatcher {
public:
    CTimeChangeWatcher() = default;
    ~CTimeChangeWatcher();
    CTimeChangeWatcher(const CTimeChangeWatcher&) = delete;
    CTimeChangeWatcher& operator=(const CTimeChangeWatcher&) = delete;

    // Starts watching the clock and the zone file; false when neither could be watched.
    bool Start(const std::string& zoneFile = "/etc/localtime");
    void Stop();

    int ClockDescriptor() const { return m_nClockFd; }
    int ZoneDescriptor() const { return m_nZoneFd; }

    // Reads the clock's descriptor: true when the clock was set (the timer is armed again).
    bool CheckClock();
    // Reads the zone watch's events: true when the zone file changed (the C library then
    // reads the zone again).
    bool CheckZone();

private:
    bool ArmClock();

    int m_nClockFd = -1;
    int m_nZoneFd = -1;
    std::string m_strZoneName;  // the zone file's name inside the watched folder
};

}  // namespace plat::desktop
