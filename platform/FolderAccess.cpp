// Folder write access through access(2), which answers for the real user and honours read-only
// mounts as well as permission bits.
#include "platform/FolderAccess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool CanWriteFolder(const std::string& folder)
{
    struct stat st {};
    return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace plat
