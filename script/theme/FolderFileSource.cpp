/*
 * Serves package files straight from a folder on disk. Each request maps the name to a path
 * through PathOf, which keeps it inside the folder and falls back to a case-insensitive lookup,
 * then reads or inspects that path. Listing walks the tree recursively with a depth cap and gives
 * names relative to the folder with "/".
 */
#include <ctime>

#include "foundation/Exceptions.h"
#include "foundation/FileStore.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "script/theme/FileSource.h"
#include "script/theme/PackageNames.h"

namespace {

// Deeper folders than this are not listed (a link loop would otherwise never end).
constexpr int kMaxListDepth = 32;

// strFolder ends in "/", so appending "*" matches what it contains; strPrefix is the same folder
// relative to the package, so "b.png" inside "img/" is listed as "img/b.png". Depth 0 is the
// package folder, and folders down to depth 32 are listed.
void ListFolder(const std::string& strFolder, const std::string& strPrefix, int nDepth, std::vector<std::string>& names)
{
    if (nDepth > kMaxListDepth)
        return;
    for (const plat::FileInfo& info : plat::FindFiles(strFolder + "*")) {
        if (info.isDirectory)
            ListFolder(strFolder + info.name + "/", strPrefix + info.name + "/", nDepth + 1, names);
        else
            names.push_back(strPrefix + info.name);
    }
}

}  // namespace

CFolderFileSource::CFolderFileSource(std::string strFolder)
    : m_strFolder(WithSlash(ToForwardSlashes(std::move(strFolder))))
{}

std::string CFolderFileSource::PathOf(const std::string& strName) const
{
    std::string strRelative = ToForwardSlashes(strName);
    // Removes every leading slash, so "/a.png" and "//a.png" both mean "a.png" inside the folder
    // rather than an absolute path.
    strRelative.erase(0, strRelative.find_first_not_of('/'));
    if (!IsConfinedName(strRelative))
        return {};
    std::string strPath = m_strFolder + strRelative;
    // The exact path is tried first; the case-insensitive lookup is used only when that path is
    // missing.
    if (!plat::FileExists(strPath))
        strPath = plat::ResolveCaseInsensitive(strPath);
    // A name that resolves to a directory counts as no file.
    return plat::FileExists(strPath) && !plat::IsDirectory(strPath) ? strPath : std::string();
}

bool CFolderFileSource::HasFile(const std::string& strName) const
{
    return !PathOf(strName).empty();
}

bool CFolderFileSource::LoadFile(const std::string& strName, std::vector<uint8_t>& data) const
{
    const std::string strPath = PathOf(strName);
    if (strPath.empty())
        return false;
    // CFileStore failures arrive as CBaseException pointers, which are released with Delete and
    // reported as false.
    try {
        CFileStore store(strPath, storeRead);
        const uint32_t nLength = store.GetLength();
        // Files over the entry limit are refused, as archive entries are.
        if (nLength > kMaxPackageEntrySize)
            return false;
        std::vector<uint8_t> bytes(nLength);
        store.Read(bytes.data(), nLength);
        // data is replaced only after a full read, so the caller's vector keeps its old contents
        // on any failure.
        data = std::move(bytes);
        return true;
    } catch (CBaseException* e) {
        e->Delete();
        return false;
    }
}

bool CFolderFileSource::GetFileStamp(const std::string& strName, CFileStamp& stamp) const
{
    plat::FileInfo info;
    std::tm utc{};
    const std::string strPath = PathOf(strName);
    if (strPath.empty() || !plat::GetFileInfo(strPath, info) ||
        !plat::UtcToUtcTm(plat::FileTimeToUnix(info.lastWrite), utc))
        return false;
    // std::tm counts years from 1900 and months from 0.
    stamp = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    return true;
}

bool CFolderFileSource::ListFiles(std::vector<std::string>& names) const
{
    names.clear();
    ListFolder(m_strFolder, "", 0, names);
    return true;
}
