// The stacks of every thread at a crash: the crashed thread's from the fault's context, every
// other thread's read by the thread itself when a signal asks it to, each within a time limit.
// The frames are then named by platform/CrashSymbols.h. Everything here is async-signal-safe
// and uses no memory but the caller's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/CrashSignals.h"

namespace plat {

inline constexpr size_t kMaxCrashFrames = 30;  // frames kept of one stack, innermost first
inline constexpr size_t kMaxCrashThreads = 64;  // stacks kept, the crashed thread's included

struct CrashFrame {
    uintptr_t address = 0;  // the program counter of the frame
    bool isReturn = false;  // a return address: the call that made the frame lies before it
    // Named by DescribeCrashFrames:
    const char* module = nullptr;  // the path of the file mapped there; null when none is
    uintptr_t moduleOffset = 0;  // the address relative to where that file was loaded
    char function[192] = {};  // the function's symbol as the module spells it; "" unknown
    uintptr_t functionOffset = 0;  // the address relative to the function's start
};

struct CrashThreadStack {
    uint32_t threadId = 0;
    bool answered = false;  // false: the thread did not give its stack in time
    size_t frameCount = 0;
    CrashFrame frames[kMaxCrashFrames];
};

struct CrashStacks {
    size_t threadCount = 0;  // the crashed thread first, then the others as the system lists them
    size_t threadsLeftOut = 0;  // threads past kMaxCrashThreads
    CrashThreadStack threads[kMaxCrashThreads];
};

// Time limits for reading the other threads' stacks.
inline constexpr uint32_t kCrashStackWaitPerThreadMs = 200;
inline constexpr uint32_t kCrashStackWaitTotalMs = 2000;

// Fills the stacks: first the crashed thread's, from the context of its fault, then one for
// every other thread of the process, asked in turn with a signal and waited for at most
// perThreadMs each and totalMs for all of them; a thread that does not answer in time (it
// blocks the signal or is stuck) keeps an empty stack. Frames are not named yet.
void CaptureCrashStacks(const CrashContext& crash, CrashStacks& out, uint32_t perThreadMs = kCrashStackWaitPerThreadMs,
                        uint32_t totalMs = kCrashStackWaitTotalMs);

// The stack of the calling thread from here, innermost first (for tests of the walk).
size_t CaptureCurrentStack(CrashFrame* frames, size_t maxFrames);

// Installs the handler of the signal that asks a thread for its stack (a real-time signal of
// its own); InstallCrashSignals calls it. False when it cannot be installed.
bool InstallStackRequestSignal();
int StackRequestSignal();

}  // namespace plat
