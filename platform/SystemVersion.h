// What the report of a crash says about the system: the kernel (uname) and the distribution
// (the os-release file).
#pragma once
#include <string>

namespace plat {

// "Linux 6.1.0-18-amd64 (#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1) x86_64; Debian GNU/Linux 12
// (bookworm)": the kernel's name, release, version and machine, then the distribution.
std::string SystemVersionText();

// The distribution's name from an os-release file: PRETTY_NAME, else NAME and VERSION; ""
// when the file cannot be read or names nothing. An empty path reads /etc/os-release, else
// /usr/lib/os-release.
std::string DistributionName(const std::string& osReleasePath = "");

}  // namespace plat
