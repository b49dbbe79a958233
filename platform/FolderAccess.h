// Whether this process may change what a folder holds: the test a packaged installation's
// read-only program folder fails.
#pragma once
#include <string>

namespace plat {

// True when the folder exists and this process may create, rename and delete files in it.
bool CanWriteFolder(const std::string& folder);

}  // namespace plat
