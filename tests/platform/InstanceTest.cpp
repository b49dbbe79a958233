/*
 * Tests the single-instance lock and the broadcasts between processes. The lock tests check three
 * things: a held name refuses a second lock, waiting for the name times out or succeeds once it is
 * released, and the name comes free when the holding process is killed. The broadcast tests check
 * the range and case rules of registered message numbers. They also check that a broadcast reaches
 * listeners in this process and in a forked child, and that socket files left by dead processes
 * are deleted.
 */
#include "platform/Instance.h"

#include "platform/File.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ScratchFolder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;

namespace {
std::string UniqueLockName()
{
    // The process id keeps parallel test runs from sharing names, and each test appends its own
    // letter.
    return "QvlTestLock" + std::to_string(getpid()) + "-";
}
}  // namespace

TEST(SingleInstance, HeldFreeAndWait)
{
    const std::string name = UniqueLockName() + "a";
    EXPECT_FALSE(SingleInstanceLock::IsTaken(name));
    SingleInstanceLock first, second;
    ASSERT_TRUE(first.Acquire(name));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.Acquire(name));
    EXPECT_TRUE(SingleInstanceLock::IsTaken(name));
    EXPECT_FALSE(SingleInstanceLock::IsTaken(UniqueLockName() + "b"));
    // The first lock is still held, so a short wait has to time out.
    EXPECT_FALSE(SingleInstanceLock::WaitUntilFree(name, 50));

    // The release comes after the wait below has started, so WaitUntilFree has to notice the
    // change while it waits.
    Thread releaser([&] {
        Sleep(50);
        first.Release();
    });
    EXPECT_TRUE(SingleInstanceLock::WaitUntilFree(name, 5000));
    EXPECT_TRUE(second.Acquire(name));
}

TEST(SingleInstance, ReleasedWhenTheHolderDies)
{
    const std::string name = UniqueLockName() + "c";
    int ready[2];
    // The pipe makes the parent wait until the child has tried to take the lock before it checks
    // IsTaken.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceLock lock;
        const char ok = lock.Acquire(name) ? 1 : 0;
        [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
        // SIGKILL gives the child no chance to release, so the name can only come free because the
        // process ended.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(SingleInstanceLock::IsTaken(name));
    kill(child, SIGKILL);
    // Reaping the child makes sure it is gone before the name is checked again.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(SingleInstanceLock::IsTaken(name));
    close(ready[0]);
    close(ready[1]);
}

TEST(Broadcast, RegisteredMessageNumbers)
{
    const uint32_t exitMessage = RegisterWindowMessage("QVL_Exit");
    EXPECT_GE(exitMessage, 0xC000u);
    EXPECT_LE(exitMessage, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("qvl_exit"), exitMessage);
    EXPECT_NE(RegisterWindowMessage("TaskbarCreated"), exitMessage);
}

TEST(Broadcast, ReachesListenersInThisAndOtherProcessesAndRemovesStaleSockets)
{
    CScratchFolder runtime;
    CEnvironmentGuard environment;
    environment.Set("XDG_RUNTIME_DIR", runtime.Path());

    // A socket left by a process that is gone.
    ASSERT_TRUE(CreateDirectory(runtime / "quilvolite"));
    const std::string stale = runtime / "quilvolite/999999999-0";
    {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        // The socket is bound and then closed without unlinking, which leaves a socket file that
        // nobody reads.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }

    MSG msg;
    // Drains earlier messages so that GetMessage below sees only the broadcast.
    while (PeekMessage(msg, 0, 0, 0, PM_REMOVE)) {}
    BroadcastListener listener;
    ASSERT_TRUE(PostBroadcastsToThreadWindows(listener, GetCurrentThreadId()));  // no windows: the thread
    // Only the live listener counts, and the broadcast deletes the stale socket.
    EXPECT_EQ(BroadcastMessage("QVL_Exit"), 1);
    EXPECT_FALSE(FileExists(stale));
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, RegisterWindowMessage("QVL_Exit"));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(BroadcastMessage("Other") == 1 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(GetMessage(msg));
    EXPECT_EQ(msg.message, RegisterWindowMessage("Other"));

    listener.Stop();
    // Once stopped, the listener is no longer reached and its socket file is gone.
    EXPECT_EQ(BroadcastMessage("QVL_Exit"), 0);
    EXPECT_TRUE(FindFiles(runtime / "quilvolite/*").empty());
}
