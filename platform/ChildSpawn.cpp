// The child start shared by SpawnDetached and CProgramOutput, over posix_spawn.
#include "platform/ChildSpawn.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Starts a child over posix_spawn: the child gets default signal handling, no blocked signals,
// standard input from /dev/null, and its own session or process group. It runs with our
// environment, which is declared here.
extern char** environ;

namespace plat::detail {

int SpawnChild(const std::vector<std::string>& args, const SChildSpawn& how, pid_t& child)
{
    std::vector<char*> argv;
    // The pointers point into args, so args must stay alive and unchanged until the spawn returns.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // Default signal handling and no blocked signals, whatever ours are.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (how.detach == SChildSpawn::EDetach::Session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Group 0 makes the child's own id its process group.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A negative descriptor leaves the child our standard output.
    if (how.nStandardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, how.nStandardOutput, STDOUT_FILENO);

    child = 0;
    const int rc = how.bSearchPath ? posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), environ)
                                   : posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // rc is the spawn call's error number, not errno. The attributes are destroyed whether or not
    // the spawn succeeded.
    return rc;
}

}  // namespace plat::detail
