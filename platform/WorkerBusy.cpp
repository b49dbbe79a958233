// The count of busy workers, which holds the virtual timer clock.
#include "platform/WorkerBusy.h"

#include "platform/WindowRecords.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<int> g_busyWorkers{0};
}

WorkerBusy::WorkerBusy()
{
    ++g_busyWorkers;
}

WorkerBusy::~WorkerBusy()
{
    if (--g_busyWorkers == 0)
        detail::WakeAllQueues();  // a loop waiting to move the clock may go on
}

bool IsAnyWorkerBusy()
{
    return g_busyWorkers.load() > 0;
}

}  // namespace plat
