// Process and thread identity, ticks, the executable's path, the environment and spawning.
#include "platform/Process.h"

#include "platform/ChildSpawn.h"
#include "platform/Error.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plat {

uint32_t GetCurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

uint32_t GetCurrentThreadId()
{
    // gettid gives the kernel's id for the thread, which for the main thread equals the process
    // id.
    return static_cast<uint32_t>(gettid());
}

uint64_t GetTickCount64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // CLOCK_MONOTONIC does not jump when the wall clock is set; seconds and nanoseconds are both
    // turned into milliseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount()
{
    // The truncation keeps the low 32 bits, so the count wraps about every 49.7 days.
    return static_cast<uint32_t>(GetTickCount64());
}

void Sleep(uint32_t milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still left into left, so after a signal the loop sleeps only the
    // rest; any other error ends the sleep early.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink does not add a terminating NUL, and a result that fills the whole buffer may have
    // been cut short, so it is treated as failure and the path is "".
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ExecutableFolder()
{
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> args;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reads to end of file, retrying after EINTR; any other read error stops with what was read so
    // far.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // The arguments each end in a NUL: "a\0b\0" gives "a" and "b", and the last NUL leaves start
    // at the text's size, so no empty argument follows.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return args;
}

std::string GetEnv(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // The fallback is used only for an unset variable; one set to "" answers "".
    return value ? value : fallback;
}

bool HasEnv(const char* name)
{
    return std::getenv(name) != nullptr;
}

void SetEnv(const char* name, const std::string& value)
{
    // The 1 replaces a value that is already set.
    setenv(name, value.c_str(), 1);
}

void UnsetEnv(const char* name)
{
    unsetenv(name);
}

bool SpawnDetached(const std::string& path, const std::vector<std::string>& args, uint32_t* pid)
{
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    detail::SChildSpawn how;
    how.detach = detail::SChildSpawn::EDetach::Session;
    pid_t child = 0;
    // A nonzero rc is an error number, which becomes the last error.
    const int rc = detail::SpawnChild(argv, how, child);
    if (rc != 0) {
        SetLastError(rc);
        return false;
    }
    // The child is ours until it ends; reap it so it never lingers as a zombie.
    std::thread([child] {
        // The thread holds its own copy of child because it outlives this call; waitpid is retried
        // after EINTR.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    }).detach();
    if (pid)
        *pid = static_cast<uint32_t>(child);
    return true;
}

std::string FindProgramOnPath(const std::string& name)
{
    if (name.empty())
        return {};
    auto runnable = [](const std::string& path) {
        struct stat st {};
        // stat follows links; S_ISREG is needed because a folder can pass the X_OK test too.
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : std::string();
    const std::string path = GetEnv("PATH", "/usr/local/bin:/usr/bin:/bin");
    // The <= also visits the empty entry after a trailing ":", and an empty entry is the current
    // folder as the shell reads it: "/usr/bin:" tries "/usr/bin" and then ".".
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + name;
        if (runnable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

bool ProcessExists(uint32_t pid)
{
    // A pid above INT_MAX would turn negative as a pid_t, and kill with 0 or a negative pid
    // signals a process group instead of one process.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return false;
    // Signal 0 only checks; EPERM means the process exists but may not be signalled by us.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // An ended process that nobody has reaped yet is not running.
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    // When /proc cannot tell, kill's answer stands.
    if (fd < 0)
        return true;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return true;
    buffer[n] = 0;
    const char* end = strrchr(buffer, ')');  // the command name may itself hold ") "
    // The state letter follows the last ") ": Z is a zombie and X dead; without a ")" the process
    // counts as running.
    return !(end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X'));
}

}  // namespace plat
