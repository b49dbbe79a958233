// The clock's time service: the desktop's timedate1 calls when registered, adjtimex for the
// kernel's view, and the fake clocks of tests and headless runs.
#include "platform/TimeService.h"

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"

#include <sys/timex.h>

#include <atomic>

namespace plat {

namespace {

std::atomic<const TimeServiceImpl*> g_desktop{nullptr};

// The kernel's word: synchronised unless its status says STA_UNSYNC.
bool KernelSaysSynchronised()
{
    timex tx{};
    if (adjtimex(&tx) < 0)
        return false;
    return (tx.status & STA_UNSYNC) == 0;
}

}  // namespace

bool IsClockSynchronised()
{
    if (CurrentBackend() == Backend::Headless)
        return GetEnv("QVL_HEADLESS_CLOCK_SYNCHRONISED") == "1";
    if (!IsSystemClockInForce())
        return false;  // no service keeps a clock of our own
    if (const TimeServiceImpl* impl = g_desktop.load(); impl && impl->isSynchronised) {
        bool synchronised = false;
        if (impl->isSynchronised(synchronised))
            return synchronised;
    }
    return KernelSaysSynchronised();
}

bool SetClockTime(int64_t unixSeconds, bool interactive, std::string& reason)
{
    if (!IsSystemClockInForce()) {
        if (!Clock().SetNowMicros(unixSeconds * 1000000)) {
            reason = "the clock refused the time";
            return false;
        }
        PostToThreadWindows(GetCurrentThreadId(), WM_TIMECHANGE, 0, 0);
        return true;
    }
    if (CurrentBackend() == Backend::Headless) {
        reason = "a headless run does not set the computer's clock";
        return false;
    }
    const TimeServiceImpl* impl = g_desktop.load();
    if (!impl || !impl->setTime) {
        reason = "no time service to set the clock";
        return false;
    }
    // The desktop's clock watcher tells the windows once the clock has moved.
    return impl->setTime(unixSeconds * 1000000, interactive, reason);
}

void SetDesktopTimeServiceImpl(const TimeServiceImpl* impl)
{
    g_desktop.store(impl);
}

}  // namespace plat
