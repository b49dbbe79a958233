// Runs a shell command for a test and collects what it prints on standard output, with its exit
// code; tests of the command-line programs use it.
#pragma once
#include <string>

struct CommandOutput {
    int code = -1;  // the exit code, or -1 when the command did not exit normally
    std::string text;  // standard output
};

CommandOutput RunCommand(const std::string& command);

// The text as one word of a shell command: in single quotes, each quote in it written as '\''.
std::string ShellQuoted(const std::string& text);
