// A time zone in force for one scope: when the scope ends, however a test leaves it, the zone
// before comes back (the TZ it had, or the system's zone when TZ was not set). Like every
// change of the zone, only while no other thread reads local times.
#pragma once
#include <optional>
#include <string>

class CScopedTimeZone {
public:
    explicit CScopedTimeZone(const std::string& strZone);  // a TZ value, e.g. "Europe/London"
    ~CScopedTimeZone();
    CScopedTimeZone(const CScopedTimeZone&) = delete;
    CScopedTimeZone& operator=(const CScopedTimeZone&) = delete;

    // Another zone, until the scope ends or the next change.
    void Set(const std::string& strZone);

private:
    std::optional<std::string> m_strBefore;  // TZ before the scope; none: it was not set
};
