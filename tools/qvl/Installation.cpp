// Loading the user's installation for qvl's commands.
#include "tools/qvl/Installation.h"

#include <cstdio>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "platform/Process.h"

namespace qvl {

bool LoadFolders(CFolderPaths& paths)
{
    // Set first, because the folder table is read from beside the executable.
    paths.SetApplicationFolder(plat::ExecutableFolder());
    const std::string table = paths.GetApplicationFolder() + "paths.dat";
    if (!paths.Load(table)) {
        std::fprintf(stderr, "qvl: cannot read the folder table %s\n", table.c_str());
        return false;
    }
    // An empty user settings folder fails the whole load; FolderOfKey has already said why.
    const std::string userSettings = FolderOfKey(paths, "user-settings");
    if (userSettings.empty())
        return false;
    // The user table is optional: its Load result is not checked, so a missing user-paths.dat
    // leaves the shared table as it is.
    paths.Load(userSettings + "user-paths.dat");
    return true;
}

std::string FolderOfKey(CFolderPaths& paths, const std::string& key)
{
    try {
        std::string folder = paths.GetFolder(key);
        if (folder.empty())
            std::fprintf(stderr, "qvl: no folder '%s' in the folder table\n", key.c_str());
        return folder;
    } catch (CBaseException* e) {
        std::fprintf(stderr, "qvl: %s\n", e->GetText());
        e->Delete();
        return std::string();
    }
}

}  // namespace qvl
