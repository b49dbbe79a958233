// Telling a packaged installation from one that updates itself.
#include "foundation/PackagedInstall.h"

#include "platform/File.h"
#include "platform/FolderAccess.h"
#include "platform/Names.h"
#include "platform/PathText.h"

// The marker is checked before writability, so a writable folder that holds the marker still gives
// the marker reason. An empty folder name gives no reason.
std::string PackagedInstallReason(const std::string& appFolder)
{
    if (appFolder.empty())
        return {};
    if (plat::FileExists(appFolder + kPackagedMarkerName))
        return std::string("it holds the marker file '") + kPackagedMarkerName + "'";
    if (!plat::CanWriteFolder(appFolder))
        return "the folder is not writable";
    return {};
}

// The folder table is matched by its bare name, without regard to case.
bool IsPackageFile(const std::string& fileName)
{
    return plat::IsProgramFile(fileName) || NamesEqual(NameOf(fileName), "paths.dat");
}
