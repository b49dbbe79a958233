// The loaded theme: the package holding "theme.velasc", the scripts it includes, the colour
// scheme, images and data files such as "region.dat". One per process, loaded at start-up.
#pragma once
#include <mutex>
#include <string>

#include "script/theme/FileSource.h"

class CFolderPaths;

class CTheme {
public:
    // The process's theme.
    static CTheme& Instance();

    // Opens the theme at the path: a folder, or an archive at the path or at the path with
    // ".qvltheme" (so a folder of the theme's name wins over an archive of that name).
    // Throws CExtraInfoException (code 14) with "Theme does not exist" or "Theme.velasc does
    // not exist in the theme"; the theme loaded before, if any, then stays.
    bool LoadTheme(const std::string& strPath);
    // Opens the theme of that name in "themes-folder" (LoadTheme). For the default theme, files
    // that updates installed in "default-theme-folder" (such as "region.dat") are read before
    // the theme's own when that folder is not the theme's folder itself, as in a packaged
    // installation, where the theme is the package's and downloads go to the user's folder.
    bool LoadNamedTheme(const CFolderPaths& paths, const std::string& strName);

    // Files read before the package's own (a folder package); null for none.
    void SetDownloads(CFileSourcePtr pDownloads);

    // All the bytes of a file of the theme, from the downloads when they hold it; false when
    // there is no theme or no such file.
    bool ReadText(const std::string& strName, std::string& strText) const;

    // The package of the loaded theme; null before the first load.
    CFileSourcePtr GetPackage() const;

private:
    mutable std::mutex m_lock;  // guards the package and downloads pointers
    CFileSourcePtr m_pPackage;
    CFileSourcePtr m_pDownloads;
};
