// The clock check: the computer's clock against a time from outside it (a listings server's),
// and then, by the size of the difference, an explanation of a wrong time zone, the offer to
// correct the clock, or a quiet correction of a small difference. A clock that a time service
// keeps is left to it, and a remote time that cannot be right is not believed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/MessageQueue.h"

class CClockCheck {
public:
    // What the check shows its boxes with: the application's name as their caption, the main
    // window as the question's owner (0: none), and the application's OK box for the time-zone
    // explanation. earliestTime: no believable remote time is older (the program's build day).
    CClockCheck(std::string caption, plat::HWND owner, std::function<void(const std::string&)> showMessage,
                int64_t earliestTime);

    // Compares the clock in force with the remote time (seconds since 1970 UTC), logging each
    // step at level 1, and acts on the difference.
    void Run(int64_t remoteTime);

    // The texts of the boxes.
    static const char* const kTimeZoneText;
    static const char* const kQuestionText;
    // How long the question waits for an answer, in seconds.
    static constexpr uint32_t kQuestionSeconds = 10;

private:
    // The time-zone test: the difference lies within 10 minutes of the zone's offset from UTC,
    // standard or daylight-saving.
    bool LooksLikeTheTimeZone(int64_t minutesOut) const;

    std::string m_strCaption;
    plat::HWND m_hOwner = 0;
    std::function<void(const std::string&)> m_showMessage;
    int64_t m_nEarliestTime = 0;
};
