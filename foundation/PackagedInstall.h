// A copy of Quilvo Lite that the system's package manager installed: its program files are the
// package's to replace, so neither the update run nor the upgrader writes them. A copy built
// from source, in a folder its user owns, keeps updating itself.
#pragma once
#include <string>

// The marker file the package puts in the program's folder.
inline constexpr const char* kPackagedMarkerName = "packaged";

// Why the program's folder (ending in "/") belongs to a package: "it holds the marker file
// 'packaged'" or "the folder is not writable"; empty for a copy that updates itself.
std::string PackagedInstallReason(const std::string& appFolder);

// True when the file of the list goes with the program and so with its package: the program
// files (executables, libraries, theme archives) and the folder table "paths.dat".
bool IsPackageFile(const std::string& fileName);
