/*
 * Starts test programs with posix_spawnp and waits for them by polling. StartProgram copies the
 * arguments and environment into writable strings, builds argv and envp from them, and adds file
 * actions that redirect descriptors 1 and 2 and pass one descriptor on as 3. It answers the
 * child's pid, or 0. WaitForExit and WaitForStatus poll waitpid with WNOHANG through WaitFor. When
 * time runs out they kill the child with SIGKILL and reap it, so no zombie is left behind.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, and the condition is checked before the clock. A zero limit
    // still tries the condition once, and a 200 ms limit gives about ten tries, 20 ms apart.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> env;
    // environ is read at the moment of the call, so a variable set or unset afterwards does not
    // change the answer.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind at position 0 matches only at the start: "HOME=" drops "HOME=/x" but keeps
        // "MYHOME=/x". An empty prefix list keeps every entry.
        const auto dropped = [&](const std::string& prefix) { return entry.rfind(prefix, 0) == 0; };
        if (std::none_of(prefixes.begin(), prefixes.end(), dropped))
            env.push_back(entry);
    }
    return env;
}

pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& stderrPath)
{
    ProgramStreams streams;
    streams.stderrPath = stderrPath;
    return StartProgram(args, env, streams);
}

pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const ProgramStreams& streams)
{
    // The copies give the non-const char* that argv and envp need. The pointers point into these
    // strings, so the copies must outlive the posix_spawnp call.
    std::vector<std::string> argStore = args, envStore = env;
    std::vector<char*> argv, envp;
    for (std::string& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!streams.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!streams.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, streams.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child's descriptor 3 becomes a copy of passFd; -1 leaves descriptor 3 alone.
    if (streams.passFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.passFd, 3);
    pid_t pid = 0;
    // An empty args would leave argv[0] null, so it is refused with EINVAL and nothing is spawned.
    const int error = args.empty() ? EINVAL : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A pid of 0 never names a child, so 0 can mark failure.
    return error == 0 ? pid : 0;
}

int WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        // The blocking waitpid after SIGKILL reaps the killed child. A timeout and a death by
        // signal both answer -1.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int WaitForStatus(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}
