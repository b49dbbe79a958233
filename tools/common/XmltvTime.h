// Times as XMLTV guides write them: "YYYYMMDDhhmmss +hhmm", where the seconds, minutes and
// hours may be left off, and the zone is a numeric offset, one of the zone names that older
// guides use ("GMT", "BST", "CET", "EST", ...), or missing (UTC).
#pragma once
#include <cstdint>
#include <string_view>

namespace xmltv {

// The time in seconds since 1970 UTC. False for anything malformed: a date or time of day that
// does not exist ("0000", month 13, 25 o'clock), an offset beyond 18 hours or with 60 minutes
// or more ("+9999"), a zone name it does not know, or text after the zone.
bool ParseTime(std::string_view text, int64_t& utc);

// Seconds since 1970 of a civil date and time in UTC (proleptic Gregorian calendar).
int64_t CivilToUnix(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// The civil date of a day number (days since 1970-01-01).
void UnixDayToCivil(int64_t day, int64_t& year, unsigned& month, unsigned& dayOfMonth);

}  // namespace xmltv
