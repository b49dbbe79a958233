// Reading XMLTV times.
#include "tools/common/XmltvTime.h"

#include <cstring>

namespace xmltv {

namespace {

// Zone names of older guides and their offsets in minutes east of UTC. Names that stand for
// more than one zone (IST, CST of China, ...) are left out: such a time is malformed.
struct ZoneName {
    const char* name;
    int minutes;
};
// ParseZone compares these names exactly, case included, after trimming spaces, so
// "20240101120000Z" is UTC. Values are minutes: NST at -210 is three and a half hours west.
constexpr ZoneName kZones[] = {
    {"UTC", 0},    {"UT", 0},     {"GMT", 0},     {"Z", 0},       {"WET", 0},    {"BST", 60},   {"WEST", 60},
    {"CET", 60},   {"MET", 60},   {"CEST", 120},  {"MEST", 120},  {"EET", 120},  {"EEST", 180}, {"MSK", 180},
    {"SAST", 120}, {"EST", -300}, {"EDT", -240},  {"CST", -360},  {"CDT", -300}, {"MST", -420}, {"MDT", -360},
    {"PST", -480}, {"PDT", -420}, {"AKST", -540}, {"AKDT", -480}, {"HST", -600}, {"AST", -240}, {"ADT", -180},
    {"NST", -210}, {"NDT", -150}, {"JST", 540},   {"KST", 540},   {"HKT", 480},  {"SGT", 480},  {"AWST", 480},
    {"ACST", 570}, {"ACDT", 630}, {"AEST", 600},  {"AEDT", 660},  {"NZST", 720}, {"NZDT", 780},
};

// Reads count decimal digits from position at into value, most significant first: "20240315" at 4,
// count 2 gives 3. False when the field runs past the end or holds a non-digit.
bool Digits(std::string_view text, size_t at, size_t count, unsigned& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + unsigned(text[i] - '0');
    }
    return true;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12 or kDays is read out of bounds; ParseTime's condition tests the month
    // before reaching this call.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The zone after the time: minutes east of UTC.
bool ParseZone(std::string_view zone, int& minutes)
{
    while (!zone.empty() && zone.front() == ' ')
        zone.remove_prefix(1);
    while (!zone.empty() && zone.back() == ' ')
        zone.remove_suffix(1);
    // No zone at all means UTC.
    if (zone.empty()) {
        minutes = 0;
        return true;
    }
    if (zone[0] == '+' || zone[0] == '-') {
        unsigned hours = 0, mins = 0;
        // Only "+hhmm" or "+hh:mm" are accepted; the empty branches just keep what Digits read.
        if (zone.size() == 5 && Digits(zone, 1, 2, hours) && Digits(zone, 3, 2, mins)) {
        } else if (zone.size() == 6 && zone[3] == ':' && Digits(zone, 1, 2, hours) && Digits(zone, 4, 2, mins)) {
        } else {
            return false;
        }
        // At most 18 hours: "+1800" passes, "+1801" and "+0960" fail.
        if (mins >= 60 || hours * 60 + mins > 18 * 60)
            return false;
        minutes = int(hours * 60 + mins) * (zone[0] == '-' ? -1 : 1);
        return true;
    }
    for (const ZoneName& z : kZones) {
        if (zone.size() == std::strlen(z.name) && zone == z.name) {
            minutes = z.minutes;
            return true;
        }
    }
    return false;
}

}  // namespace

int64_t CivilToUnix(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    // Days from civil: the year counted from March so that the leap day comes last.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    // Floor division, so years before 0 land in the era before: y = -1 gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March is 0 and February 11: month 1 gives 10, month 3 gives 0.
    const int64_t mp = (int64_t(month) + 9) % 12;
    // (153 * mp + 2) / 5 is the days of the months before mp counted from March: mp 1 gives 31, mp
    // 10 gives 306.
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and 4 * 146097 + 135080
    // - 719468 is day 0.
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

// The inverse of CivilToUnix for whole days: day 0 gives z 719468, doe 135080, yoe 369, doy 306,
// mp 10, so 1970, month 1, day 1.
void UnixDayToCivil(int64_t day, int64_t& year, unsigned& month, unsigned& dayOfMonth)
{
    const int64_t z = day + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    dayOfMonth = unsigned(doy - (153 * mp + 2) / 5 + 1);
    // mp 10 and 11 are January and February, which belong to the next civil year, hence the +1 to
    // year below.
    month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool ParseTime(std::string_view text, int64_t& utc)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // Whole fields only: YYYYMMDD, then optional hh, mm and ss; "2024031512" is 12:00 on 15 March.
    if (digits != 8 && digits != 10 && digits != 12 && digits != 14)
        return false;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The counted run already guarantees digits at these places, so these reads cannot fail.
    Digits(text, 0, 4, year);
    Digits(text, 4, 2, month);
    Digits(text, 6, 2, day);
    if (digits >= 10)
        Digits(text, 8, 2, hour);
    if (digits >= 12)
        Digits(text, 10, 2, minute);
    if (digits >= 14)
        Digits(text, 12, 2, second);
    // Year 0 fails, as does 29 February outside leap years ("20230229").
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    int offset = 0;
    if (!ParseZone(text.substr(digits), offset))
        return false;
    // Local time minus the offset: "20240101120000 +0100" gives 11:00 UTC.
    utc = CivilToUnix(year, month, day, hour, minute, second) - int64_t(offset) * 60;
    return true;
}

}  // namespace xmltv
