// The handler of the fatal signals, the fault's reason and registers, and the ending.
//
// The handler runs on an alternate stack with the five signals blocked, so a fault inside it is
// fatal at once (the kernel gives a blocked fault its default action). abort() unblocks SIGABRT
// before raising it: the handler notices that it is running already on this thread and ends
// the process. A watchdog alarm bounds the filter; when it rings, the process ends with the
// crash's signal too.
#include "platform/CrashSignals.h"

#include "platform/CrashStacks.h"
#include "platform/Error.h"
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAlternateStackBytes = 256 * 1024;
constexpr uint32_t kWaitForOtherCrashMs = (kCrashFilterLimitSeconds + 2) * 1000;

std::atomic<CrashFilter> g_filter{nullptr};
std::atomic<uint32_t> g_handlingThread{0};  // the thread in the filter, 0 while none is
std::atomic<int> g_crashSignal{0};

uint32_t ThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Gives the signal its default action and sends it to this thread again; a fatal one ends the
// process here. The exit status is the fallback for a signal whose default does not end it.
// Not declared noreturn and ending by the system call itself: the address sanitizer runs code
// of its own before every call of a noreturn function, and that code allocates.
void EndWithDefaultAction(int signal)
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    syscall(SYS_exit_group, 128 + signal);
}

void OnWatchdog(int)
{
    EndWithDefaultAction(g_crashSignal.load());
}

void OnFatalSignal(int signal, siginfo_t* info, void* machineContext)
{
    const uint32_t self = ThreadId();
    uint32_t handling = 0;
    if (!g_handlingThread.compare_exchange_strong(handling, self)) {
        // This thread failed again inside the filter (abort), or another thread is reporting
        // its own crash: then wait for it to end the process, answering stack requests.
        if (handling != self) {
            const uint64_t start = GetTickCount64();
            while (GetTickCount64() - start < kWaitForOtherCrashMs)
                Sleep(50);
        }
        EndWithDefaultAction(signal);
    }
    g_crashSignal.store(signal);
    struct sigaction watchdog = {};
    watchdog.sa_handler = OnWatchdog;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &watchdog, nullptr);
    alarm(kCrashFilterLimitSeconds);

    if (CrashFilter filter = g_filter.load()) {
        const int savedErrno = errno;
        filter(CrashContext(info, machineContext, self));
        errno = savedErrno;
    }
    EndWithDefaultAction(signal);
}

bool InstallAlternateStack()
{
    void* stack = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        SetLastErrorFromErrno();
        return false;
    }
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackBytes;
    if (sigaltstack(&alternate, nullptr) != 0) {
        SetLastErrorFromErrno();
        munmap(stack, kAlternateStackBytes);
        return false;
    }
    return true;
}

// "at 0x0000000000000010" for faults at an address.
void AppendAddress(TextBuffer& out, uintptr_t address)
{
    out.Append(" at 0x").AppendHex(address, 16);
}

const char* FaultText(int signal, int code)
{
    switch (signal) {
    case SIGSEGV:
        switch (code) {
        case SEGV_MAPERR:
            return "address not mapped";
        case SEGV_ACCERR:
            return "access not permitted";
        case 3:
            return "address bounds check failed";  // SEGV_BNDERR
        case 4:
            return "access denied by protection keys";  // SEGV_PKUERR
        }
        break;
    case SIGBUS:
        switch (code) {
        case BUS_ADRALN:
            return "invalid address alignment";
        case BUS_ADRERR:
            return "address beyond the object";
        case BUS_OBJERR:
            return "hardware error of the object";
        case 4:
        case 5:
            return "hardware memory error";  // BUS_MCEERR_AR, _AO
        }
        break;
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC:
            return "illegal opcode";
        case ILL_ILLOPN:
            return "illegal operand";
        case ILL_ILLADR:
            return "illegal addressing mode";
        case ILL_ILLTRP:
            return "illegal trap";
        case ILL_PRVOPC:
            return "privileged opcode";
        case ILL_PRVREG:
            return "privileged register";
        case ILL_COPROC:
            return "coprocessor error";
        case ILL_BADSTK:
            return "internal stack error";
        }
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "integer divide by zero";
        case FPE_INTOVF:
            return "integer overflow";
        case FPE_FLTDIV:
            return "floating-point divide by zero";
        case FPE_FLTOVF:
            return "floating-point overflow";
        case FPE_FLTUND:
            return "floating-point underflow";
        case FPE_FLTRES:
            return "floating-point inexact result";
        case FPE_FLTINV:
            return "invalid floating-point operation";
        case FPE_FLTSUB:
            return "subscript out of range";
        }
        break;
    }
    return nullptr;
}

#if defined(__x86_64__)
void AppendRegisters(TextBuffer& out, const ucontext_t& context)
{
    struct Named {
        const char* name;
        int index;
    };
    static constexpr Named kRegisters[] = {
        {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX},    {"RDX", REG_RDX},       {"RSI", REG_RSI},
        {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP},    {"R8", REG_R8},         {"R9", REG_R9},
        {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12},    {"R13", REG_R13},       {"R14", REG_R14},
        {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFLAGS", REG_EFL}, {"TRAPNO", REG_TRAPNO}, {"ERR", REG_ERR},
    };
    size_t n = 0;
    for (const Named& r : kRegisters) {
        if (n)
            out.Append(n % 4 ? " " : "\r\n");
        out.Append(r.name).Append('=').AppendHex(static_cast<uint64_t>(context.uc_mcontext.gregs[r.index]), 16);
        ++n;
    }
}
#elif defined(__aarch64__)
void AppendRegisters(TextBuffer& out, const ucontext_t& context)
{
    const mcontext_t& m = context.uc_mcontext;
    for (int i = 0; i < 31; ++i) {
        if (i)
            out.Append(i % 4 ? " " : "\r\n");
        out.Append('X').AppendUnsigned(static_cast<uint64_t>(i)).Append('=').AppendHex(m.regs[i], 16);
    }
    out.Append(" SP=").AppendHex(m.sp, 16);
    out.Append("\r\nPC=").AppendHex(m.pc, 16).Append(" PSTATE=").AppendHex(m.pstate, 16);
    out.Append(" FAULT=").AppendHex(m.fault_address, 16);
}
#else
void AppendRegisters(TextBuffer& out, const ucontext_t&)
{
    out.Append("the registers of this machine are not known");
}
#endif

}  // namespace

WalkRegisters ReadWalkRegisters(const void* machineContext)
{
    WalkRegisters r;
    if (!machineContext)
        return r;
    const ucontext_t& context = *static_cast<const ucontext_t*>(machineContext);
#if defined(__x86_64__)
    r.pc = static_cast<uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
    r.sp = static_cast<uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
    r.fp = static_cast<uintptr_t>(context.uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    r.pc = context.uc_mcontext.pc;
    r.sp = context.uc_mcontext.sp;
    r.fp = context.uc_mcontext.regs[29];
    r.lr = context.uc_mcontext.regs[30];
#else
    (void)context;
#endif
    return r;
}

CrashContext::CrashContext(const void* signalInfo, const void* machineContext, uint32_t threadId)
    : m_pInfo(signalInfo), m_pContext(machineContext), m_nThreadId(threadId)
{}

int CrashContext::Signal() const
{
    return static_cast<const siginfo_t*>(m_pInfo)->si_signo;
}

int CrashContext::Code() const
{
    return static_cast<const siginfo_t*>(m_pInfo)->si_code;
}

uintptr_t CrashContext::FaultAddress() const
{
    return reinterpret_cast<uintptr_t>(static_cast<const siginfo_t*>(m_pInfo)->si_addr);
}

uintptr_t CrashContext::InstructionAddress() const
{
    return ReadWalkRegisters(m_pContext).pc;
}

void CrashContext::DescribeReason(TextBuffer& out) const
{
    const siginfo_t& info = *static_cast<const siginfo_t*>(m_pInfo);
    const char* name = CrashSignalName(info.si_signo);
    if (name)
        out.Append(name);
    else
        out.Append("signal ").AppendDecimal(info.si_signo);
    out.Append(": ");
    if (info.si_code == SI_KERNEL) {
        // A fault the processor reports without an address, such as a general protection
        // fault from a non-canonical address on x86-64.
        out.Append(info.si_signo == SIGSEGV ? "general protection fault" : "sent by the kernel");
        if (m_pContext)
            AppendAddress(out.Append(", instruction"), InstructionAddress());
        return;
    }
    if (info.si_code <= 0) {
        // Sent by kill, tgkill, sigqueue or raise rather than by a fault.
        if (info.si_pid == getpid())
            out.Append("raised by the program itself");
        else
            out.Append("sent by process ")
                .AppendDecimal(info.si_pid)
                .Append(" (user ")
                .AppendUnsigned(info.si_uid)
                .Append(')');
        return;
    }
    if (const char* text = FaultText(info.si_signo, info.si_code))
        out.Append(text);
    else
        out.Append("code ").AppendDecimal(info.si_code);
    AppendAddress(out, FaultAddress());
}

void CrashContext::DescribeRegisters(TextBuffer& out) const
{
    if (!m_pContext) {
        out.Append("no registers");
        return;
    }
    AppendRegisters(out, *static_cast<const ucontext_t*>(m_pContext));
}

bool InstallCrashSignals(CrashFilter filter)
{
    static std::atomic<bool> installed{false};
    g_filter.store(filter);
    if (installed.load())
        return true;
    if (!InstallAlternateStack() || !InstallStackRequestSignal())
        return false;
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kCrashSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
    }
    installed.store(true);
    return true;
}

const char* CrashSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return nullptr;
}

}  // namespace plat
