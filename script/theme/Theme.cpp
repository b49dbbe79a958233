/*
 * Holds the process-wide theme. LoadTheme opens and checks a package, then swaps it in under the
 * lock and drops any downloads. LoadNamedTheme may then attach a downloads folder for the default
 * theme. Readers copy both pointers under the lock and read outside it, so a load that runs during
 * a read leaves the reader's package alive.
 */
#include "script/theme/Theme.h"

#include "foundation/DeploymentKeys.h"
#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "platform/File.h"
#include "platform/PathText.h"

CTheme& CTheme::Instance()
{
    // Function-local static, created on the first call.
    static CTheme theme;
    return theme;
}

bool CTheme::LoadTheme(const std::string& strPath)
{
    LogInfo("Loading theme '%s'", strPath.c_str());
    CFileSourcePtr pPackage;
    // The plain path is tried first (a folder or an archive file), then the same path with
    // ".qvltheme"; both tries decipher with the theme key. Exceptions are thrown as pointers made
    // with new.
    if (!OpenFileSource(strPath, pPackage, true, kThemeArchiveKey) &&
        !OpenFileSource(strPath + ".qvltheme", pPackage, true, kThemeArchiveKey))
        throw new CExtraInfoException(14, "Theme does not exist");
    if (!pPackage->HasFile("theme.velasc"))
        throw new CExtraInfoException(14, "Theme.velasc does not exist in the theme");
    // The lock is held only for the swap; the checks above run without it, and a failure there
    // leaves the old package in place.
    std::lock_guard<std::mutex> lock(m_lock);
    m_pPackage = std::move(pPackage);
    // The downloads went with the previous theme, so they are cleared.
    m_pDownloads.reset();
    return true;
}

bool CTheme::LoadNamedTheme(const CFolderPaths& paths, const std::string& strName)
{
    const std::string strPath = paths.GetFolder("themes-folder") + strName;
    // LoadTheme throws on failure, so the downloads step runs only after a successful load.
    LoadTheme(strPath);
    if (NamesEqual(strName, "default")) {
        std::string strDownloads;
        // Skipped when the downloads folder is missing or is the theme's own path, so the same
        // files are not read twice.
        if (paths.FindFolder("default-theme-folder", strDownloads) && !plat::IsSameFile(strDownloads, strPath)) {
            LogInfo("Reading the default theme's downloaded files from '%s' first", strDownloads.c_str());
            SetDownloads(std::make_shared<CFolderFileSource>(strDownloads));
        }
    }
    return true;
}

void CTheme::SetDownloads(CFileSourcePtr pDownloads)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pDownloads = std::move(pDownloads);
}

bool CTheme::ReadText(const std::string& strName, std::string& strText) const
{
    CFileSourcePtr pPackage, pDownloads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        pPackage = m_pPackage;
        pDownloads = m_pDownloads;
    }
    std::vector<uint8_t> data;
    // Downloads are tried first; a miss or read failure there falls back to the package. Without a
    // package the answer is false even if the downloads hold the file.
    if (!pPackage || (!(pDownloads && pDownloads->LoadFile(strName, data)) && !pPackage->LoadFile(strName, data)))
        return false;
    // The bytes are copied as they are, with no change of encoding.
    strText.assign(data.begin(), data.end());
    return true;
}

CFileSourcePtr CTheme::GetPackage() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pPackage;
}
