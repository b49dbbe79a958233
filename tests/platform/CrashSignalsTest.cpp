// What the crash filter learns: the reason for each signal and code, the registers of the
// machine, and the stacks and names of the frames read from the process itself.
#include "platform/CrashSignals.h"
#include "platform/CrashStacks.h"
#include "platform/CrashSymbols.h"

#include "platform/Process.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {

// noinline and the volatile local give the probe a real body at a fixed address, so offsets 1 and
// 4 below fall inside it.
__attribute__((noinline)) int CrashSignalsProbe(int value)
{
    volatile int kept = value;
    return kept * 3 + 1;
}

// noinline keeps this function as its own frame, so it appears as frame 0 of the stack it
// captures.
__attribute__((noinline)) size_t CrashSignalsCapture(plat::CrashFrame* frames, size_t count)
{
    const size_t got = plat::CaptureCurrentStack(frames, count);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return got;
}

// Publishes its thread id, then polls every millisecond until told to stop, so it is inside this
// function when the stacks are gathered.
__attribute__((noinline)) void CrashSignalsWaiting(std::atomic<bool>* stop, std::atomic<uint32_t>* threadId)
{
    threadId->store(plat::GetCurrentThreadId());
    while (!stop->load())
        usleep(1000);
}

}  // extern "C"

namespace {

// Builds a siginfo as the kernel would. Positive codes other than SI_KERNEL come from faults and
// carry the address; the rest carry the sending process and user. No register context is given,
// and the thread id is 1.
std::string Reason(int signal, int code, uintptr_t address, pid_t pid = 0, uid_t uid = 0)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = signal;
    info.si_code = code;
    if (code > 0 && code != SI_KERNEL) {
        info.si_addr = reinterpret_cast<void*>(address);
    } else {
        info.si_pid = pid;
        info.si_uid = uid;
    }
    plat::CrashContext crash(&info, nullptr, 1);
    plat::FixedText<256> text;
    crash.DescribeReason(text);
    return text.Text();
}

TEST(CrashContext, ReasonNamesSignalCodeAndAddress)
{
    struct Case {
        int signal, code;
        uintptr_t address;
        std::string text;
    };
    // An unknown code such as 99 is reported by number, and SI_KERNEL's general protection fault
    // is given without an address.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, "SIGSEGV: address not mapped at 0x0000000000000010"},
        {SIGSEGV, SEGV_ACCERR, 0x7f0012345678, "SIGSEGV: access not permitted at 0x00007f0012345678"},
        {SIGSEGV, SI_KERNEL, 0, "SIGSEGV: general protection fault"},
        {SIGBUS, BUS_ADRALN, 0x1001, "SIGBUS: invalid address alignment at 0x0000000000001001"},
        {SIGBUS, BUS_ADRERR, 0x2000, "SIGBUS: address beyond the object at 0x0000000000002000"},
        {SIGILL, ILL_ILLOPC, 0x400000, "SIGILL: illegal opcode at 0x0000000000400000"},
        {SIGILL, ILL_ILLOPN, 0x400000, "SIGILL: illegal operand at 0x0000000000400000"},
        {SIGILL, ILL_PRVOPC, 0x400000, "SIGILL: privileged opcode at 0x0000000000400000"},
        {SIGFPE, FPE_INTDIV, 0x401000, "SIGFPE: integer divide by zero at 0x0000000000401000"},
        {SIGFPE, FPE_FLTINV, 0x401000, "SIGFPE: invalid floating-point operation at 0x0000000000401000"},
        {SIGFPE, 99, 0x1, "SIGFPE: code 99 at 0x0000000000000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reason(c.signal, c.code, c.address), c.text);
    EXPECT_EQ(Reason(SIGSEGV, SI_USER, 0, 4242, 1000), "SIGSEGV: sent by process 4242 (user 1000)");
    // SI_TKILL from this process's own pid and uid counts as the program raising the signal.
    EXPECT_EQ(Reason(SIGABRT, SI_TKILL, 0, getpid(), getuid()), "SIGABRT: raised by the program itself");
    // A signal with no name of its own, here 15, is shown by number.
    EXPECT_EQ(Reason(SIGTERM, SI_USER, 0, 7, 0), "signal 15: sent by process 7 (user 0)");
}

TEST(CrashContext, RegistersOfTheContext)
{
    ucontext_t context;
    // getcontext supplies a real set of this thread's registers to describe.
    ASSERT_EQ(getcontext(&context), 0);
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = SIGSEGV;
    plat::CrashContext crash(&info, &context, plat::GetCurrentThreadId());
    plat::FixedText<2048> text;
    crash.DescribeRegisters(text);
    const std::string registers = text.Text();
    const plat::WalkRegisters walk = plat::ReadWalkRegisters(&context);
    plat::FixedText<32> pc, sp;
    pc.AppendHex(walk.pc, 16);
    sp.AppendHex(walk.sp, 16);
    EXPECT_EQ(crash.InstructionAddress(), walk.pc);
#if defined(__x86_64__)
    // On x86-64 the dump is twenty name=value pairs over lines split by four newlines, starting
    // with RAX. The pc and sp that ReadWalkRegisters finds appear as RIP and RSP.
    EXPECT_EQ(std::count(registers.begin(), registers.end(), '='), 20) << registers;
    EXPECT_EQ(std::count(registers.begin(), registers.end(), '\n'), 4) << registers;
    EXPECT_EQ(registers.rfind("RAX=", 0), 0u) << registers;
    EXPECT_NE(registers.find(std::string("RIP=") + pc.Text()), std::string::npos) << registers;
    EXPECT_NE(registers.find(std::string("RSP=") + sp.Text()), std::string::npos) << registers;
#elif defined(__aarch64__)
    EXPECT_NE(registers.find(std::string("PC=") + pc.Text()), std::string::npos) << registers;
    EXPECT_NE(registers.find(std::string("SP=") + sp.Text()), std::string::npos) << registers;
#endif
    // Without a context there is nothing to print, and the instruction address is 0.
    plat::CrashContext bare(&info, nullptr, 1);
    plat::FixedText<64> none;
    bare.DescribeRegisters(none);
    EXPECT_STREQ(none.Text(), "no registers");
    EXPECT_EQ(bare.InstructionAddress(), 0u);
}

TEST(CrashSymbols, NamesModuleOffsetAndFunction)
{
    const uintptr_t probe = reinterpret_cast<uintptr_t>(&CrashSignalsProbe);
    plat::CrashFrame frames[4];
    frames[0].address = probe + 4;
    frames[1].address = probe + 1;  // a return address: the call is just before it
    frames[1].isReturn = true;
    // 0x10 lies in no loaded file, so no module and an empty function name are expected.
    frames[2].address = 0x10;
    // getppid resolves inside the C library.
    frames[3].address = reinterpret_cast<uintptr_t>(&getppid);
    plat::DescribeCrashFrames(frames, 4);

    ASSERT_NE(frames[0].module, nullptr);
    EXPECT_EQ(std::string(frames[0].module), plat::ExecutablePath());
    EXPECT_STREQ(frames[0].function, "CrashSignalsProbe");
    // functionOffset is the distance from the probe's start.
    EXPECT_EQ(frames[0].functionOffset, 4u);
    // The offset is from where the file was loaded, which is page aligned.
    EXPECT_EQ((frames[0].address - frames[0].moduleOffset) % 4096, 0u);
    EXPECT_STREQ(frames[1].function, "CrashSignalsProbe");
    EXPECT_EQ(frames[1].functionOffset, 1u);
    // Module offsets follow the addresses: frame 1 sits 3 bytes before frame 0, since 4 - 1 = 3.
    EXPECT_EQ(frames[1].moduleOffset, frames[0].moduleOffset - 3);

    EXPECT_EQ(frames[2].module, nullptr);
    EXPECT_STREQ(frames[2].function, "");

    ASSERT_NE(frames[3].module, nullptr);
    EXPECT_NE(std::string(frames[3].module).find("libc"), std::string::npos) << frames[3].module;
    EXPECT_NE(std::string(frames[3].function), "");
}

TEST(CrashStacks, WalksTheCallersOfTheCurrentFrame)
{
    plat::CrashFrame frames[plat::kMaxCrashFrames];
    // Frame 0 is the return address inside CrashSignalsCapture, just after its call to
    // CaptureCurrentStack.
    const size_t count = CrashSignalsCapture(frames, plat::kMaxCrashFrames);
    ASSERT_GE(count, 2u);
    plat::DescribeCrashFrames(frames, count);
    EXPECT_STREQ(frames[0].function, "CrashSignalsCapture");
    EXPECT_TRUE(frames[0].isReturn);
    EXPECT_EQ(std::string(frames[0].module), plat::ExecutablePath());

    // The count caps the frames written: asking for 3 gives 3.
    EXPECT_EQ(CrashSignalsCapture(frames, 3), 3u);
}

// Other threads answer the request signal with their own stacks, within the time limit; the
// thread that gathers comes first. Under ThreadSanitizer the process also holds the sanitizer's
// own background thread, which blocks every signal and so can never answer: there only the
// test's threads are held to answering.
TEST(CrashStacks, OtherThreadsGiveTheirStacks)
{
    // The handler for the request signal is installed before any stack is requested.
    ASSERT_TRUE(plat::InstallStackRequestSignal());
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> waitingIds[2] = {0, 0};
    std::vector<std::thread> threads;
    for (std::atomic<uint32_t>& id : waitingIds)
        threads.emplace_back(CrashSignalsWaiting, &stop, &id);
    // Wait until both threads have published their ids, then 20 ms more so they are sitting in the
    // polling loop.
    while (!waitingIds[0].load() || !waitingIds[1].load())
        usleep(1000);
    usleep(20000);

    ucontext_t context;
    ASSERT_EQ(getcontext(&context), 0);
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = SIGSEGV;
    plat::CrashContext crash(&info, &context, plat::GetCurrentThreadId());
    // static keeps the stacks object out of this function's own stack frame.
    static plat::CrashStacks stacks;
    plat::CaptureCrashStacks(crash, stacks);
    plat::DescribeCrashFrames(stacks);
    // The threads are released only after the capture, so they are still waiting when asked.
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();

    // At least this thread and the two waiting ones.
    ASSERT_GE(stacks.threadCount, 3u);
    EXPECT_EQ(stacks.threads[0].threadId, plat::GetCurrentThreadId());
    size_t waiting = 0;
    for (size_t t = 1; t < stacks.threadCount; ++t) {
        const plat::CrashThreadStack& stack = stacks.threads[t];
        EXPECT_NE(stack.threadId, plat::GetCurrentThreadId());
        const bool ours = stack.threadId == waitingIds[0].load() || stack.threadId == waitingIds[1].load();
        if (ours || !kThreadSanitizer) {
            EXPECT_TRUE(stack.answered) << stack.threadId;
        }
        // Counts the threads whose stack passes through CrashSignalsWaiting; each of the two
        // waiting threads should give one.
        for (size_t f = 0; f < stack.frameCount; ++f)
            if (std::string(stack.frames[f].function) == "CrashSignalsWaiting") {
                ++waiting;
                break;
            }
    }
    EXPECT_EQ(waiting, 2u);
}

}  // namespace
