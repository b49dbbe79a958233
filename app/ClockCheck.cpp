// The clock check's steps, each logged at level 1.
#include "app/ClockCheck.h"

#include <cstdlib>
#include <set>
#include <utility>

#include "foundation/Log.h"
#include "listings/DateTime.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/TimeService.h"
#include "ui/VXMessageBox.h"

namespace {

// A remote time further than this from the local clock is not believed.
constexpr int64_t kYearSeconds = 366 * 86400;
// A difference within this many minutes of the zone's offset is taken for a wrong zone.
constexpr int64_t kZoneSlackMinutes = 10;
// Up to this many minutes out the clock is corrected without asking.
constexpr int64_t kQuietMinutes = 60;

long long AsLongLong(int64_t value)
{
    return static_cast<long long>(value);
}

}  // namespace

const char* const CClockCheck::kTimeZoneText = "Your clock and timezone seem to be set incorrectly.\n\n"
                                               "This problem would affect any time sensitive software installed\n"
                                               "on your computer system, and would cause Quilvo to show\n"
                                               "programmes at the wrong times.\n\n"
                                               "To correct this, open your desktop's Date & Time settings (in\n"
                                               "the system settings, or from the clock on your panel). Choose the\n"
                                               "right time zone for your country or region, so that daylight saving\n"
                                               "follows it, and turn on automatic date and time, or set the right\n"
                                               "date and time by hand.";

const char* const CClockCheck::kQuestionText = "The date and time on your computer is slightly wrong.\n"
                                               "Would you like me to automatically correct it for you?\n\n"
                                               "(This message will automatically close in <T> second(s).)";

CClockCheck::CClockCheck(std::string caption, plat::HWND owner, std::function<void(const std::string&)> showMessage,
                         int64_t earliestTime)
    : m_strCaption(std::move(caption)), m_hOwner(owner), m_showMessage(std::move(showMessage)),
      m_nEarliestTime(earliestTime)
{}

void CClockCheck::Run(int64_t remoteTime)
{
    const int64_t localTime = plat::NowUnix();
    LogInfo("** Automated time check against Internet Time");
    LogInfo("   Local time:  %s", CDateTime(localTime).GetInternetDate().c_str());
    LogInfo("   Remote time: %s", CDateTime(remoteTime).GetInternetDate().c_str());
    // Signed, in 64 bits: the remote time may be either side of the local one.
    const int64_t secondsOut = std::llabs(remoteTime - localTime);
    const int64_t minutesOut = secondsOut / 60;
    LogInfo("   Minutes out:  %lld", AsLongLong(minutesOut));
    LogInfo("   Seconds out:  %lld", AsLongLong(secondsOut));

    // Nobody has to prove who they are to answer with a Date: a time that cannot be right must
    // not move anyone's clock.
    if (remoteTime < m_nEarliestTime) {
        LogInfo("   Remote time ignored: it is before this program was built");
        return;
    }
    if (secondsOut > kYearSeconds) {
        LogInfo("   Remote time ignored: it is more than a year from the local clock");
        return;
    }
    if (plat::IsClockSynchronised()) {
        LogInfo("   Clock kept by the time service");
        return;
    }

    if (minutesOut > 1 && LooksLikeTheTimeZone(minutesOut)) {
        if (m_showMessage)
            m_showMessage(kTimeZoneText);
        return;
    }

    bool asked = false;
    if (minutesOut > kQuietMinutes) {
        VX_MSGBOX_PARAMS params;
        params.uFlags = VX_MSGBOX_TIMEOUT;
        params.uSeconds = kQuestionSeconds;
        const int answer =
            VXMessageBox(m_hOwner, kQuestionText, m_strCaption, plat::MB_YESNO | plat::MB_DEFBUTTON2, &params);
        if (answer != plat::IDYES)
            return;
        asked = true;
    } else if (secondsOut == 0) {
        return;
    }

    // The remote time as it is now: the question may have taken a while.
    const int64_t correct = remoteTime + (plat::NowUnix() - localTime);
    std::string reason;
    if (plat::SetClockTime(correct, asked, reason))
        LogInfo("   System time automatically changed");
    else
        LogInfo("   System time could not be changed: %s", reason.c_str());
}

bool CClockCheck::LooksLikeTheTimeZone(int64_t minutesOut) const
{
    plat::TimeZoneInfo zone;
    if (!plat::GetTimeZoneInfo(zone))
        return false;
    // The standard offset, and the one in daylight saving (a clock an hour out in a British
    // summer is more likely a zone set wrong than a clock).
    std::set<int64_t> offsets;
    for (const int64_t offset : {std::llabs(zone.bias), std::llabs(int64_t(zone.bias) + zone.daylightBias)})
        if (offset != 0)
            offsets.insert(offset);
    bool matches = false;
    for (const int64_t offset : offsets) {
        LogInfo("   Bias out:  %lld", AsLongLong(offset));
        matches = matches || (offset - kZoneSlackMinutes < minutesOut && minutesOut < offset + kZoneSlackMinutes);
    }
    return matches;
}
