#include "platform/Sync.h"

#include "platform/Error.h"
#include "platform/Process.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;

TEST(Events, AutoResetReleasesOneWaitManualStaysSet)
{
    Event autoEvent(false), manual(true);
    EXPECT_FALSE(autoEvent.Wait(0));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.IsSet());
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0));

    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));
}

TEST(Events, WaitAnyPicksLowestAndConsumesOnlyAutoReset)
{
    Event a(false), b(true), c(false);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 10), kWaitTimeout);
    b.Set();
    c.Set();
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 1);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 1);  // manual: still set
    b.Reset();
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), kWaitTimeout);  // auto: consumed

    // A signal from another thread wakes a waiter.
    Thread setter([&] {
        Sleep(20);
        c.Set();
    });
    EXPECT_EQ(WaitAny({&a, &c}), 1);
}

TEST(Threads, IdsJoinAndTimedJoin)
{
    std::atomic<uint32_t> seen{0};
    Thread t([&] { seen = GetCurrentThreadId(); });
    t.Join();
    EXPECT_EQ(seen.load(), t.Id());
    EXPECT_NE(t.Id(), GetCurrentThreadId());
    EXPECT_FALSE(t.Joinable());

    auto release = std::make_shared<Event>(true);  // outlives the detached thread
    Thread slow([release] { release->Wait(); });
    EXPECT_FALSE(slow.JoinFor(20));  // left running, detached
    release->Set();
    Thread moved = std::move(slow);
    EXPECT_FALSE(moved.Joinable());
}

// Every item runs exactly once whatever the count; few items stay on the calling thread, and
// many are shared with another thread when the machine has a second core.
TEST(Threads, ShareAcrossCoresRunsEachItemOnce)
{
    for (size_t count : {0u, 1u, 7u, 15u, 16u, 1000u}) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex lock;
        std::set<uint32_t> threads;
        ShareAcrossCores(count, [&](size_t i) {
            runs[i].fetch_add(1);
            {
                std::lock_guard guard(lock);
                threads.insert(GetCurrentThreadId());
            }
            if (count == 1000)
                usleep(100);  // long enough that a helper thread gets items too
        });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "item " << i << " of " << count;
        if (count < 16) {
            EXPECT_EQ(threads, (count ? std::set<uint32_t>{GetCurrentThreadId()} : std::set<uint32_t>{})) << count;
        } else if (count == 1000 && std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(threads.size(), 1u);
        }
    }
}

// The helper threads stay between calls, and calls that find them busy (another thread's, or
// one made from inside an item) still run every item once; so does a child made by fork, which
// has no helpers of its parent and runs its items alone.
TEST(Threads, ShareAcrossCoresKeepsItsHelpersAndServesEveryCaller)
{
    const auto shareCounting = [](size_t count, std::set<uint32_t>* helpers) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex lock;
        const uint32_t caller = GetCurrentThreadId();
        ShareAcrossCores(count, [&](size_t i) {
            runs[i].fetch_add(1);
            if (helpers && GetCurrentThreadId() != caller) {
                std::lock_guard guard(lock);
                helpers->insert(GetCurrentThreadId());
            }
            usleep(50);
        });
        size_t once = 0;
        for (size_t i = 0; i < count; ++i)
            once += runs[i].load() == 1;
        return once;
    };

    std::set<uint32_t> helpers;
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(shareCounting(200, &helpers), 200u);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_LE(helpers.size(), cores - 1) << "a new thread for a call";
    if (cores > 1) {
        EXPECT_FALSE(helpers.empty());
    }

    // Two callers at once, each with items that make calls of their own.
    std::atomic<size_t> nestedOnce{0};
    const auto nesting = [&] { ShareAcrossCores(32, [&](size_t) { nestedOnce += shareCounting(16, nullptr) == 16; }); };
    std::thread other(nesting);
    nesting();
    other.join();
    EXPECT_EQ(nestedOnce.load(), 64u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // a child waiting for helpers it does not have fails rather than hangs
        _exit(shareCounting(200, nullptr) == 200 && shareCounting(200, nullptr) == 200 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Process, TicksEnvironmentAndErrors)
{
    const uint64_t start = GetTickCount64();
    Sleep(30);
    EXPECT_GE(GetTickCount64() - start, 30u);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid()));

    SetEnv("QVL_TEST_VARIABLE", "value");
    EXPECT_EQ(GetEnv("QVL_TEST_VARIABLE"), "value");
    EXPECT_FALSE(HasEnv("QVL_TEST_UNSET_VARIABLE"));
    EXPECT_EQ(GetEnv("QVL_TEST_UNSET_VARIABLE", "fallback"), "fallback");

    EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorMessage(0), "");
    EXPECT_EQ(SystemErrorMessage(99999), "");
    Thread([] { SetLastError(5); }).Join();
    SetLastError(7);
    EXPECT_EQ(GetLastError(), 7);

    EXPECT_EQ(ExecutableFolder() + "platform_tests", ExecutablePath());
}

TEST(Process, SpawnDetachedRunsInItsOwnSession)
{
    uint32_t pid = 0;
    ASSERT_TRUE(SpawnDetached("/bin/sh", {"-c", "sleep 0.3"}, &pid));
    EXPECT_TRUE(ProcessExists(pid));
    EXPECT_EQ(getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
    for (int i = 0; i < 100 && ProcessExists(pid); ++i)
        Sleep(20);
    EXPECT_FALSE(ProcessExists(pid));  // ended and reaped

    EXPECT_FALSE(SpawnDetached("/nonexistent/program", {}));
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_FALSE(ProcessExists(0));
}
