// The registry behind CommandRegistration.
#include "tools/qvl/Command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qvl {

namespace {

// A function-local list, so registration works whatever the order of static initialisation.
std::vector<const Command*>& Registry()
{
    // Built on first use, so a CommandRegistration in any file can push before main runs.
    static std::vector<const Command*> commands;
    return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command)
{
    // Stores the address, so the Command must outlive all lookups; a name registered twice keeps
    // both entries, and FindCommand answers the first registered.
    Registry().push_back(&command);
}

std::vector<const Command*> Commands()
{
    // Sorts a copy, so the registry keeps registration order for FindCommand.
    std::vector<const Command*> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
    return sorted;
}

const Command* FindCommand(const std::string& name)
{
    // Linear search in registration order; the match is exact and case-sensitive, and no match
    // gives nullptr.
    for (const Command* command : Registry())
        if (name == command->name)
            return command;
    return nullptr;
}

int UsageError(const Command& command)
{
    std::fprintf(stderr, "usage: qvl %s %s\n", command.name, command.usage);
    return kExitUsage;
}

}  // namespace qvl
