// The start of a child program shared by the spawning calls of the platform layer: default
// signal handling and no blocked signals in the child, standard input from /dev/null, and the
// child in a process group or a session of its own.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat::detail {

struct SChildSpawn {
    enum class EDetach { ProcessGroup, Session };
    EDetach detach = EDetach::ProcessGroup;
    bool bSearchPath = false;  // args[0] looked up on PATH when it has no "/"
    int nStandardOutput = -1;  // a descriptor that becomes the child's standard output, or ours
};

// Starts args[0] with args as its arguments and our environment; 0 with the child's id, else the
// error number. args must not be empty.
int SpawnChild(const std::vector<std::string>& args, const SChildSpawn& how, pid_t& child);

}  // namespace plat::detail
