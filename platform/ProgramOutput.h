// A program run for its standard output: started without a shell, its output read through a
// pipe with time-outs, and ended when the reader is done with it. The listings server runs
// guide grabbers this way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class CProgramOutput {
public:
    CProgramOutput() = default;
    // Kills a program still running (with everything it started) and reaps it.
    ~CProgramOutput();
    CProgramOutput(const CProgramOutput&) = delete;
    CProgramOutput& operator=(const CProgramOutput&) = delete;

    // Starts args[0] (looked up on PATH when it has no "/") with the other arguments, in a
    // process group of its own, standard input from /dev/null, standard error shared with ours.
    // False, with the last error set, when it could not be started.
    bool Start(const std::vector<std::string>& args);

    enum class ERead { Data, End, TimedOut, Failed };
    // Waits up to the time given for output: Data with the bytes read, End once the program has
    // closed its output, TimedOut when nothing came.
    ERead Read(char* buffer, size_t size, uint32_t milliseconds, size_t& got);

    // Ends the program and everything it started (SIGKILL to its process group).
    void Kill();
    // Waits for the program to end: its exit code, or -1 when a signal ended it.
    int Wait();
    // The same within the time given; kStillRunning when it has not ended by then.
    static constexpr int kStillRunning = -2;
    int Wait(uint32_t milliseconds);

private:
    int m_nPid = 0;
    int m_nPipe = -1;
};

// SIGHUP sets a flag instead of ending the process; TakeHangUp answers and clears it.
void CatchHangUp();
bool TakeHangUp();

// Whether standard output is a terminal (progress lines are drawn over themselves there).
bool StandardOutputIsTerminal();

}  // namespace plat
