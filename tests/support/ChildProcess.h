// The programs a test starts: their environment, their start, and waiting for them (or for
// anything else a test polls for).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Tries the condition every 20 ms until it holds (true) or the time is up (false); it is tried
// at least once.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// This process's environment as "NAME=value" entries, less those that start with one of the
// prefixes (for example "HOME=" or "XDG_").
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);

// Where a started program's output goes, and a descriptor passed on to it.
struct ProgramStreams {
    std::string stdoutPath;  // a file made or emptied for standard output; "" shares ours
    std::string stderrPath;  // the same for standard error
    int passFd = -1;  // a descriptor of ours that the program gets as its descriptor 3
};

// Starts a program: args[0] is its path (a name without "/" is looked up on PATH), env its whole
// environment. Answers its process id, or 0 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const ProgramStreams& streams);
// The same with standard error going to the file stderrPath (made or emptied) when one is given.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& stderrPath = "");

// The exit code of a child, or -1 when it did not end in time (it is then killed) or was ended
// by a signal.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// The wait status of a child (for WIFSIGNALED, WTERMSIG, ...), or -1 when it did not end in time
// (it is then killed).
int WaitForStatus(pid_t pid, std::chrono::milliseconds limit);
