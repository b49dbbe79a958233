// The fatal signals of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): caught on an
// alternate stack, handed to one filter that reports them, and then given their default action,
// so that the process ends as the signal says. What the filter learns of the fault comes as a
// CrashContext: the signal, its reason and the registers at the fault.
#pragma once
#include <cstdint>

#include "platform/SignalSafe.h"

namespace plat {

// The fault as the handler received it; valid while the filter runs. Every call is
// async-signal-safe.
class CrashContext {
public:
    // signalInfo is a siginfo_t, machineContext a ucontext_t (may be null); threadId the thread
    // that received the signal.
    CrashContext(const void* signalInfo, const void* machineContext, uint32_t threadId);

    int Signal() const;
    int Code() const;  // si_code
    uintptr_t FaultAddress() const;  // si_addr
    uintptr_t InstructionAddress() const;  // the program counter at the fault; 0 without a context
    uint32_t ThreadId() const { return m_nThreadId; }
    const void* MachineContext() const { return m_pContext; }

    // The signal, what happened and where, e.g. "SIGSEGV: address not mapped at
    // 0x0000000000000010", "SIGFPE: integer divide by zero at 0x...", "SIGSEGV: sent by process
    // 4242 (user 1000)", "SIGABRT: raised by the program itself".
    void DescribeReason(TextBuffer& out) const;
    // The general registers at the fault, four to a line ("RAX=0000000000000000 RBX=..." on
    // x86-64, "X0=... X1=..." on aarch64), lines ended by CR LF.
    void DescribeRegisters(TextBuffer& out) const;

private:
    const void* m_pInfo = nullptr;
    const void* m_pContext = nullptr;
    uint32_t m_nThreadId = 0;
};

// The registers a stack walk starts from, read from a ucontext_t (all 0 for a null one). lr is
// the link register where the machine has one (aarch64), else 0.
struct WalkRegisters {
    uintptr_t pc = 0, sp = 0, fp = 0, lr = 0;
};
WalkRegisters ReadWalkRegisters(const void* machineContext);

// Called once, on the thread that received the first fatal signal. Any thread that faults
// while it runs waits for the end; a fault of the filter itself ends the process at once.
using CrashFilter = void (*)(const CrashContext& crash);

// The filter has this long; then the process ends with the signal's default action anyway.
inline constexpr unsigned kCrashFilterLimitSeconds = 8;

// Installs the handler of the five signals with the filter, gives the calling thread an
// alternate stack (so that even a stack overflow of that thread is reported; other threads
// handle their faults on their own stacks) and prepares the stacks of the other threads to be
// read (platform/CrashStacks.h). Replaces the handlers installed before, a sanitizer's
// included. Installing again only changes the filter. False with the last error set when a
// handler could not be installed.
bool InstallCrashSignals(CrashFilter filter);

// "SIGSEGV", "SIGBUS", ... for the five signals; null for others.
const char* CrashSignalName(int signal);

}  // namespace plat
