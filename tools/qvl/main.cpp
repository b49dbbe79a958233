// qvl: the command-line companion of Quilvo Lite. "qvl COMMAND ARGS..." runs one command;
// "qvl help [COMMAND]" lists the commands or explains one.
#include "app/BuildInfo.h"
#include "tools/qvl/Command.h"

#include <cstdio>
#include <cstring>

namespace {

// Commands() answers the registered commands sorted; help is not registered, so it is added by
// hand at the end.
void PrintCommandList(FILE* out)
{
    std::fprintf(out, "usage: qvl COMMAND [ARGS...]\n\ncommands:\n");
    for (const qvl::Command* command : qvl::Commands())
        std::fprintf(out, "  %-10s %s\n", command->name, command->summary);
    std::fprintf(out, "  %-10s %s\n", "help", "lists the commands, or explains one: help COMMAND");
    std::fprintf(out, "\noptions:\n  --help     the same as help\n  --version  shows the version and build number\n");
}

// args are the words after "help"; only the first names a command, and the rest are ignored.
int Help(const qvl::Arguments& args)
{
    if (args.empty()) {
        PrintCommandList(stdout);
        return qvl::kExitOk;
    }
    const qvl::Command* command = qvl::FindCommand(args[0]);
    if (!command) {
        std::fprintf(stderr, "qvl: no command '%s'\n", args[0].c_str());
        return qvl::kExitUsage;
    }
    std::printf("usage: qvl %s %s\n\n%s\n", command->name, command->usage, command->summary);
    // A help text that is null or empty skips the extra paragraph.
    if (command->help && *command->help)
        std::printf("\n%s\n", command->help);
    return qvl::kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    // A bare "qvl" is a usage error, so the list goes to standard error with exit code 2.
    if (argc < 2) {
        PrintCommandList(stderr);
        return qvl::kExitUsage;
    }
    // --version is recognised only as the first argument.
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("qvl (Quilvo Lite) %s (build %s)\n", ProductVersion(), BuildNumber());
        return qvl::kExitOk;
    }
    // The command's arguments start after its name; with argc of 2 this is empty.
    qvl::Arguments args(argv + 2, argv + argc);
    // Help is handled before the registry, so a registered command named help, --help or -h would
    // never run.
    if (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        return Help(args);
    const qvl::Command* command = qvl::FindCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "qvl: no command '%s'; try 'qvl help'\n", argv[1]);
        return qvl::kExitUsage;
    }
    return command->run(args);
}
