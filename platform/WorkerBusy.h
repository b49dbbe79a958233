// Marks a worker thread of ours busy for the life of the object (an update run, the absorber,
// a fetch): the virtual timer clock does not advance while any worker is busy, so a headless
// run with virtual timers waits for the work instead of racing ahead of it.
#pragma once

namespace plat {

class WorkerBusy {
public:
    WorkerBusy();
    ~WorkerBusy();  // the last one to end wakes the message loops
    WorkerBusy(const WorkerBusy&) = delete;
    WorkerBusy& operator=(const WorkerBusy&) = delete;
};

// Whether some worker is busy now.
bool IsAnyWorkerBusy();

}  // namespace plat
