// Child programs with piped output, the hang-up flag and the terminal check.
#include "platform/ProgramOutput.h"

#include "platform/ChildSpawn.h"
#include "platform/Error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat {

CProgramOutput::~CProgramOutput()
{
    // Killing before waiting keeps the destructor from blocking on a program that is still
    // writing.
    if (m_nPid > 0) {
        Kill();
        Wait();
    }
    if (m_nPipe >= 0)
        close(m_nPipe);
}

bool CProgramOutput::Start(const std::vector<std::string>& args)
{
    // A running child must be waited for first; starting another would lose its pid and pipe.
    if (args.empty() || m_nPid > 0) {
        SetLastError(EINVAL);
        return false;
    }
    int fds[2];
    // Both ends are close-on-exec so neither leaks into other children; the write end reaches this
    // child as its standard output through nStandardOutput.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(errno);
        return false;
    }
    detail::SChildSpawn how;
    how.bSearchPath = true;
    how.nStandardOutput = fds[1];
    pid_t child = 0;
    const int rc = detail::SpawnChild(args, how, child);
    // Our copy of the write end is closed whether or not the spawn worked: while it stayed open,
    // reads would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        SetLastError(rc);
        return false;
    }
    m_nPid = child;
    m_nPipe = fds[0];
    return true;
}

CProgramOutput::ERead CProgramOutput::Read(char* buffer, size_t size, uint32_t milliseconds, size_t& got)
{
    got = 0;
    if (m_nPipe < 0)
        return ERead::End;
    pollfd p{m_nPipe, POLLIN, 0};
    int ready;
    // The time-out is in milliseconds and poll is retried after a signal.
    while ((ready = poll(&p, 1, int(milliseconds))) < 0 && errno == EINTR) {}
    if (ready < 0) {
        SetLastError(errno);
        return ERead::Failed;
    }
    if (ready == 0)
        return ERead::TimedOut;
    ssize_t n;
    while ((n = read(m_nPipe, buffer, size)) < 0 && errno == EINTR) {}
    if (n < 0) {
        SetLastError(errno);
        return ERead::Failed;
    }
    // A read of 0 bytes is end of file; the pipe is closed and marked -1 so later calls answer End
    // at once.
    if (n == 0) {
        close(m_nPipe);
        m_nPipe = -1;
        return ERead::End;
    }
    got = size_t(n);
    return ERead::Data;
}

void CProgramOutput::Kill()
{
    if (m_nPid > 0)
        kill(-m_nPid, SIGKILL);
}

int CProgramOutput::Wait()
{
    if (m_nPid <= 0)
        return -1;
    int status = 0;
    pid_t rc;
    while ((rc = waitpid(m_nPid, &status, 0)) < 0 && errno == EINTR) {}
    // The pid is forgotten even on failure, so a later Kill cannot signal a reused id.
    m_nPid = 0;
    if (rc < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int CProgramOutput::Wait(uint32_t milliseconds)
{
    if (m_nPid <= 0)
        return -1;
    // Checks every 10 ms counting sleeps, not clock time: for 25 ms it checks at 0, 10, 20 and 30
    // before answering kStillRunning; 0 checks only once.
    for (uint32_t waited = 0;; waited += 10) {
        int status = 0;
        // WNOHANG makes waitpid answer 0 while the child still runs.
        const pid_t rc = waitpid(m_nPid, &status, WNOHANG);
        if (rc == m_nPid) {
            m_nPid = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (rc < 0 && errno != EINTR) {
            m_nPid = 0;
            return -1;
        }
        if (waited >= milliseconds)
            return kStillRunning;
        usleep(10000);
    }
}

namespace {

// Atomic so the signal handler and the thread calling TakeHangUp share it without a lock.
std::atomic<bool> g_bHangUp{false};

void OnHangUp(int)
{
    g_bHangUp.store(true);
}

}  // namespace

void CatchHangUp()
{
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

bool TakeHangUp()
{
    // exchange reads and clears in one step, so a hang-up arriving between a read and a clear is
    // not lost.
    return g_bHangUp.exchange(false);
}

bool StandardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

}  // namespace plat
