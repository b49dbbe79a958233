// Walking the stacks of a crash. A thread's stack is walked with the unwinder of the C++
// runtime from inside a signal handler, through the signal's frame, and kept from the frame
// that was interrupted on; where the unwinder cannot go on (no unwind information, a call
// through a bad pointer) the chain of frame pointers is followed instead, reading memory with
// a system call so that a bad pointer cannot fault.
//
// Other threads are asked one at a time: the asking thread publishes a ticket (a serial number
// and a state) and the thread's id, and signals the thread; the thread walks its own stack and
// hands the frames over only while the ticket is still the one it saw, so an answer that comes
// after the asker gave up is dropped.
#include "platform/CrashStacks.h"

#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

namespace plat {

namespace {

constexpr size_t kMaxSkippedFrames = 64;  // frames of the handler itself before the fault's
constexpr uint32_t kFillingGraceMs = 100;  // for an answer that is being handed over

enum TicketState : uint32_t { kAsked = 0, kFilling = 1, kAnswered = 2, kAbandoned = 3 };

struct RawFrame {
    uintptr_t address = 0;
    bool isReturn = false;
};

int g_requestSignal = 0;
std::atomic<uint32_t> g_ticket{kAbandoned};  // serial << 2 | state
std::atomic<uint32_t> g_askedThread{0};
RawFrame g_answer[kMaxCrashFrames];
size_t g_answerCount = 0;
char g_taskEntries[16384];  // only the crashed thread reads the thread list

uint32_t ThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

struct UnwindWalk {
    RawFrame* frames = nullptr;
    size_t maxFrames = 0;
    size_t count = 0;
    uintptr_t startAddress = 0;  // frames before the one at this address are the handler's
    bool started = false;
    size_t skipped = 0;
};

_Unwind_Reason_Code OnUnwindFrame(_Unwind_Context* context, void* argument)
{
    UnwindWalk& walk = *static_cast<UnwindWalk*>(argument);
    int beforeInstruction = 0;
    const uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!walk.started) {
        if (address != walk.startAddress)
            return ++walk.skipped < kMaxSkippedFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
        walk.started = true;
    } else if (!address) {
        return _URC_END_OF_STACK;  // past the thread's first frame
    }
    walk.frames[walk.count++] = {address, beforeInstruction == 0};
    return walk.count < walk.maxFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Reads one word of this process's memory; false where nothing readable is mapped.
bool ReadWord(uintptr_t address, uintptr_t& value)
{
    iovec local = {&value, sizeof value};
    iovec remote = {reinterpret_cast<void*>(address), sizeof value};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) == static_cast<long>(sizeof value);
}

size_t WalkFramePointers(const WalkRegisters& registers, RawFrame* frames, size_t maxFrames)
{
    size_t count = 0;
    frames[count++] = {registers.pc, false};
    // A call through a bad pointer faults before the callee makes a frame: the caller's return
    // address is then on top of the stack (x86-64) or in the link register (aarch64).
    uintptr_t word = 0;
    if (count < maxFrames && !ReadWord(registers.pc, word)) {
        uintptr_t returnAddress = registers.lr;
        if (!returnAddress)
            ReadWord(registers.sp, returnAddress);
        if (returnAddress)
            frames[count++] = {returnAddress, true};
    }
    uintptr_t frame = registers.fp;
    while (count < maxFrames && frame && frame % sizeof(uintptr_t) == 0) {
        uintptr_t next = 0, returnAddress = 0;
        if (!ReadWord(frame, next) || !ReadWord(frame + sizeof(uintptr_t), returnAddress) || !returnAddress)
            break;
        frames[count++] = {returnAddress, true};
        if (next <= frame)
            break;
        frame = next;
    }
    return count;
}

// The stack from the frame that the signal interrupted (machineContext) or, without one, from
// the caller skipFrames above this function.
__attribute__((noinline)) size_t WalkStack(const void* machineContext, RawFrame* frames, size_t maxFrames,
                                           size_t skipFrames)
{
    const WalkRegisters registers = ReadWalkRegisters(machineContext);
    UnwindWalk walk;
    walk.frames = frames;
    walk.maxFrames = maxFrames;
    walk.startAddress = registers.pc;
    if (!machineContext) {
        // The first frames are this function's and those of the callers to be left out.
        RawFrame all[kMaxCrashFrames + 8];
        UnwindWalk full;
        full.frames = all;
        full.maxFrames = maxFrames + skipFrames + 1;
        if (full.maxFrames > kMaxCrashFrames + 8)
            full.maxFrames = kMaxCrashFrames + 8;
        full.started = true;
        _Unwind_Backtrace(OnUnwindFrame, &full);
        size_t count = 0;
        for (size_t i = skipFrames + 1; i < full.count && count < maxFrames; ++i)
            frames[count++] = all[i];
        return count;
    }
    _Unwind_Backtrace(OnUnwindFrame, &walk);
    if (walk.started && walk.count > 1)
        return walk.count;
    // The unwinder did not get past the fault's frame: follow the frame pointers.
    RawFrame chain[kMaxCrashFrames];
    const size_t chained =
        WalkFramePointers(registers, chain, maxFrames < kMaxCrashFrames ? maxFrames : kMaxCrashFrames);
    if (walk.started && walk.count >= chained)
        return walk.count;
    for (size_t i = 0; i < chained; ++i)
        frames[i] = chain[i];
    return chained;
}

void StoreFrames(CrashThreadStack& stack, const RawFrame* frames, size_t count)
{
    stack.frameCount = count;
    for (size_t i = 0; i < count; ++i) {
        CrashFrame& frame = stack.frames[i];
        frame.address = frames[i].address;
        frame.isReturn = frames[i].isReturn;
        frame.module = nullptr;
        frame.moduleOffset = 0;
        frame.function[0] = '\0';
        frame.functionOffset = 0;
    }
}

void OnStackRequest(int, siginfo_t*, void* machineContext)
{
    const int savedErrno = errno;
    uint32_t ticket = g_ticket.load();
    if ((ticket & 3) == kAsked && g_askedThread.load() == ThreadId()) {
        RawFrame frames[kMaxCrashFrames];
        const size_t count = WalkStack(machineContext, frames, kMaxCrashFrames, 0);
        const uint32_t asked = ticket;
        if (g_ticket.compare_exchange_strong(ticket, asked | kFilling)) {
            for (size_t i = 0; i < count; ++i)
                g_answer[i] = frames[i];
            g_answerCount = count;
            uint32_t filling = asked | kFilling;
            g_ticket.compare_exchange_strong(filling, asked | kAnswered);
        }
    }
    errno = savedErrno;
}

// Asks one thread for its stack and waits at most waitMs. False when the thread no longer
// exists; true otherwise, with stack.answered telling whether it answered.
bool AskThread(uint32_t threadId, CrashThreadStack& stack, uint32_t waitMs)
{
    static uint32_t serial = 0;
    stack.threadId = threadId;
    stack.answered = false;
    stack.frameCount = 0;
    const uint32_t ticket = ++serial << 2;
    g_askedThread.store(threadId);
    g_ticket.store(ticket | kAsked);
    if (syscall(SYS_tgkill, getpid(), threadId, g_requestSignal) != 0) {
        g_ticket.store(ticket | kAbandoned);
        return errno != ESRCH;
    }
    const uint64_t start = GetTickCount64();
    for (;;) {
        const uint32_t state = g_ticket.load();
        if (state == (ticket | kAnswered)) {
            StoreFrames(stack, g_answer, g_answerCount);
            stack.answered = true;
            return true;
        }
        const uint64_t waited = GetTickCount64() - start;
        if (waited >= waitMs) {
            uint32_t asked = ticket | kAsked;
            if (g_ticket.compare_exchange_strong(asked, ticket | kAbandoned))
                return true;
            // The thread is handing its frames over right now: give it a moment more.
            if (waited >= waitMs + kFillingGraceMs) {
                g_ticket.store(ticket | kAbandoned);
                return true;
            }
        }
        Sleep(1);
    }
}

// The thread id of a /proc/self/task entry; 0 for "." and "..".
uint32_t ParseThreadId(const char* name)
{
    uint32_t id = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return 0;
        id = id * 10 + static_cast<uint32_t>(*name - '0');
    }
    return id;
}

}  // namespace

void CaptureCrashStacks(const CrashContext& crash, CrashStacks& out, uint32_t perThreadMs, uint32_t totalMs)
{
    out.threadCount = 1;
    out.threadsLeftOut = 0;
    CrashThreadStack& crashed = out.threads[0];
    crashed.threadId = crash.ThreadId();
    crashed.answered = true;
    RawFrame frames[kMaxCrashFrames];
    StoreFrames(crashed, frames, WalkStack(crash.MachineContext(), frames, kMaxCrashFrames, 0));

    if (!g_requestSignal)
        return;
    const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    const uint64_t start = GetTickCount64();
    for (;;) {
        const long got = syscall(SYS_getdents64, folder, g_taskEntries, sizeof g_taskEntries);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            const char* entry = g_taskEntries + at;
            unsigned short length = 0;
            __builtin_memcpy(&length, entry + 16, sizeof length);
            at += length;
            const uint32_t threadId = ParseThreadId(entry + 19);
            if (!threadId || threadId == crashed.threadId)
                continue;
            if (out.threadCount == kMaxCrashThreads) {
                ++out.threadsLeftOut;
                continue;
            }
            const uint64_t spent = GetTickCount64() - start;
            const uint32_t left = spent < totalMs ? static_cast<uint32_t>(totalMs - spent) : 0;
            CrashThreadStack& stack = out.threads[out.threadCount];
            if (!left) {
                stack.threadId = threadId;
                stack.answered = false;
                stack.frameCount = 0;
                ++out.threadCount;
            } else if (AskThread(threadId, stack, left < perThreadMs ? left : perThreadMs)) {
                ++out.threadCount;
            }
        }
    }
    close(folder);
}

__attribute__((noinline)) size_t CaptureCurrentStack(CrashFrame* frames, size_t maxFrames)
{
    RawFrame raw[kMaxCrashFrames];
    if (maxFrames > kMaxCrashFrames)
        maxFrames = kMaxCrashFrames;
    const size_t count = WalkStack(nullptr, raw, maxFrames, 1);
    for (size_t i = 0; i < count; ++i) {
        frames[i] = CrashFrame{};
        frames[i].address = raw[i].address;
        frames[i].isReturn = raw[i].isReturn;
    }
    return count;
}

bool InstallStackRequestSignal()
{
    if (g_requestSignal)
        return true;
    struct sigaction action = {};
    action.sa_sigaction = OnStackRequest;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int signal = SIGRTMAX - 2;
    if (sigaction(signal, &action, nullptr) != 0)
        return false;
    g_requestSignal = signal;
    return true;
}

int StackRequestSignal()
{
    return g_requestSignal;
}

}  // namespace plat
