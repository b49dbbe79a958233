// The update run's side of the file list (the reader and its name checks are
// foundation/FileList.h): where an entry is installed through the application's folders, loading
// the list the service sent with its failures logged, and the order in which files are fetched.
#pragma once
#include <string>
#include <vector>

#include "foundation/FileList.h"

// The folder of the entry's extractfolder followed by its extractname; empty when the
// application has no such folder or the extractname would leave it. An entry without a folder
// goes to "app-folder" when it is a program file or "paths.dat", else to "data-folder" (where
// downloaded data files live; "app-folder" when the table has no such key).
std::string InstalledPath(const CFileListEntry& entry);

// Loads the list the service sent (CFileList::Load, refusing a list with an unsafe entry as a
// whole) and logs why when it is refused.
CFileList::LoadResult LoadServedFileList(CFileList& list, const std::string& path);

// The order in which chosen files are fetched: the upgrader, the launcher, shared libraries,
// our other executables, themes, ".qvl" and ".h" files, "channels", "keywords", then the rest
// in their order, and listings files ("*.up") last by the number after the first "-".
std::vector<CFileListEntry> OrderForDownload(std::vector<CFileListEntry> chosen);
