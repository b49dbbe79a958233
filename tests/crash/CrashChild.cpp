// A program that fails on purpose, for the crash tests. It installs the crash handler with
// known report texts (the application's name "<b>x&"), starts three idle threads, writes the
// number of its threads into FOLDER/threads and then fails as MODE says:
//   crash_child MODE FOLDER
// The log goes to FOLDER/log. Modes:
//   segv, abort, fpe, ill, bus       the signal from a real fault (abort: abort())
//   worker-segv                      a memory fault on a worker thread
//   recurse                          a memory fault 100 calls deep
//   overflow                         the main thread's stack overflows
//   blocked-thread                   one more thread blocks every signal; then segv
//   wait-for-kill                    writes FOLDER/ready and waits for a signal from outside
//   malloc                           a memory fault inside the allocator; when the handler
//                                    then allocates, the program exits with status 97
//   filter-faults, filter-aborts,    the platform's crash signals with a filter of their own that
//   filter-hangs                     writes FOLDER/filter and then faults, aborts or never ends
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crash/CrashHandler.h"
#include "foundation/Log.h"
#include "platform/CrashSignals.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these after every allocation and before every release (its
// header does not come with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

constexpr int kAllocatedInHandler = 97;

std::atomic<int> g_mallocWatch{0};  // 0 off, 1 fault at the next allocation, 2 fail on any
int g_markerFile = -1;
volatile bool g_false = false;

}  // namespace

extern "C" {

__attribute__((noinline)) void CrashChildFault()
{
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 0;
}

__attribute__((noinline)) int CrashChildRecurse(int depth)
{
    if (depth == 0) {
        CrashChildFault();
        return 0;
    }
    volatile int kept = depth;
    return CrashChildRecurse(depth - 1) + kept;  // not a tail call: every level keeps a frame
}

__attribute__((noinline)) int CrashChildOverflow(int depth)
{
    volatile char block[512];
    block[0] = static_cast<char>(depth);
    if (g_false)
        return 0;
    return CrashChildOverflow(depth + 1) + block[0];
}

__attribute__((noinline)) void CrashChildIdle(std::atomic<int>* started)
{
    started->fetch_add(1);
    for (;;)
        pause();
}

__attribute__((noinline)) void CrashChildWorker()
{
    CrashChildFault();
    asm volatile("" ::: "memory");  // not a tail call: the worker keeps its frame when optimised
}

__attribute__((noinline)) void CrashChildBlocked(std::atomic<bool>* ready)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ready->store(true);
    for (;;)
        pause();
}

}  // extern "C"

namespace {

// Called by the allocator: the first allocation after arming faults (a crash inside malloc);
// any allocation after that comes from the crash handler.
void WatchAllocation()
{
    const int state = g_mallocWatch.load();
    if (state == 1) {
        g_mallocWatch.store(2);
        CrashChildFault();
    } else if (state == 2) {
        // The system call, not _exit: the sanitizer would allocate before a noreturn call.
        syscall(SYS_exit_group, kAllocatedInHandler);
    }
}

void WriteMarker(const char* text)
{
    if (g_markerFile >= 0 && write(g_markerFile, text, __builtin_strlen(text)) < 0)
        _exit(3);
}

void FaultingFilter(const plat::CrashContext&)
{
    WriteMarker("filter\n");
    CrashChildFault();
}

void AbortingFilter(const plat::CrashContext&)
{
    WriteMarker("filter\n");
    abort();
}

void HangingFilter(const plat::CrashContext&)
{
    WriteMarker("filter\n");
    for (;;)
        pause();
}

void WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        std::exit(4);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
static void OnAllocate(const volatile void*, size_t)
{
    WatchAllocation();
}
static void OnFree(const volatile void*) {}
}
#else
// Without the sanitizer's allocator the program's own malloc stands in front of the C library's.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t size)
{
    WatchAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    WatchAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    WatchAllocation();
    return __libc_realloc(block, size);
}
}
#endif

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    InitLogging("", "", folder + "/log", 1, false);

    if (mode.rfind("filter-", 0) == 0) {
        g_markerFile = open((folder + "/filter").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        plat::InstallCrashSignals(mode == "filter-faults"   ? FaultingFilter
                                  : mode == "filter-aborts" ? AbortingFilter
                                                            : HangingFilter);
        CrashChildFault();
        return 5;
    }

    SetCrashReportApplicationName("<b>x&");
    SetCrashReportVersion("9.8.7", "654");
    SetCrashReportEmail("someone@example.org");
    if (!InstallCrashHandler())
        return 6;

    // The threads are running their own code before anything fails (the sanitizer allocates
    // while a thread starts).
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i)
        std::thread(CrashChildIdle, &started).detach();
    while (started.load() < 3)
        usleep(1000);
    std::atomic<bool> blockedReady{false};
    if (mode == "blocked-thread") {
        std::thread(CrashChildBlocked, &blockedReady).detach();
        while (!blockedReady.load())
            usleep(1000);
    }
    size_t threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads += entry.is_directory() ? 1 : 0;
    WriteFile(folder + "/threads", std::to_string(threads));

    if (mode == "segv" || mode == "blocked-thread") {
        CrashChildFault();
    } else if (mode == "abort") {
        abort();
    } else if (mode == "fpe") {
#if defined(__x86_64__)
        int zero = 0;
        asm volatile("xor %%edx, %%edx\n\tmov $1, %%eax\n\tidivl %0" : : "r"(zero) : "eax", "edx");
#endif
    } else if (mode == "ill") {
#if defined(__x86_64__)
        asm volatile("ud2");
#elif defined(__aarch64__)
        asm volatile(".inst 0x00000000");
#endif
    } else if (mode == "bus") {
        const std::string path = folder + "/shrunk";
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, 4096) != 0)
            return 7;
        void* map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED || ftruncate(fd, 0) != 0)
            return 7;
        volatile char byte = *static_cast<volatile char*>(map);  // past the file's end now
        (void)byte;
    } else if (mode == "worker-segv") {
        std::thread(CrashChildWorker).detach();
        for (;;)
            pause();
    } else if (mode == "recurse") {
        CrashChildRecurse(100);
    } else if (mode == "overflow") {
        CrashChildOverflow(0);
    } else if (mode == "wait-for-kill") {
        WriteFile(folder + "/ready", "ready");
        for (;;)
            pause();
    } else if (mode == "malloc") {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
#endif
        g_mallocWatch.store(1);
        std::vector<int>* made = new std::vector<int>(100);
        delete made;
    }
    return 8;  // the failure did not end the program
}
