// The time service that keeps the computer's clock: whether it keeps the clock synchronised,
// and setting the clock through it. A clock put in force by a test or by QVL_FAKE_NOW is kept
// by no service and is moved itself; a headless run never sets the computer's clock.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// True when a time service keeps the clock in force synchronised: on the desktop the system
// clock as org.freedesktop.timedate1's NTPSynchronized says, else as adjtimex says (not
// STA_UNSYNC). Headless, QVL_HEADLESS_CLOCK_SYNCHRONISED=1 says so for the clock in force, so
// that tests can play a synchronised computer; nothing else headless is synchronised.
bool IsClockSynchronised();

// Sets the clock in force to the time (seconds since 1970 UTC). A clock of a test or of
// QVL_FAKE_NOW moves, and the windows of the calling thread hear WM_TIMECHANGE. The system
// clock is set only on the desktop, through timedate1's SetTime; with interactive the time
// service may ask the user to authorise it. False with the reason when the clock stays.
bool SetClockTime(int64_t unixSeconds, bool interactive, std::string& reason);

// The desktop registers its time-service calls here while it runs.
struct TimeServiceImpl {
    // True when the service answered; synchronised is then its answer.
    bool (*isSynchronised)(bool& synchronised) = nullptr;
    // Sets the system clock; false with the reason when the service refused or failed.
    bool (*setTime)(int64_t unixMicros, bool interactive, std::string& reason) = nullptr;
};
void SetDesktopTimeServiceImpl(const TimeServiceImpl* impl);

}  // namespace plat
