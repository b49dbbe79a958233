/*
 * Picks the kind of package for a path, and keeps an in-memory package as a vector of named files
 * searched in the order they were added.
 */
#include "script/theme/FileSource.h"

#include "platform/File.h"

// A directory is accepted without further checks; a plain file must open as an archive. On every
// false return pSource is left as it was.
bool OpenFileSource(const std::string& strPath, CFileSourcePtr& pSource, bool bDecipher, const TeaKey& key)
{
    if (plat::IsDirectory(strPath)) {
        pSource = std::make_shared<CFolderFileSource>(strPath);
        return true;
    }
    if (!plat::FileExists(strPath))
        return false;
    auto pArchive = std::make_shared<CArchiveFileSource>(strPath, bDecipher, key);
    if (!pArchive->IsOpened())
        return false;
    pSource = std::move(pArchive);
    return true;
}

// ---- Files in memory ----

void CMemoryFileSource::AddFile(const std::string& strName, std::string_view contents)
{
    // Replaces the first file whose name matches by NamesEqual, keeping its place and its original
    // spelling of the name; otherwise the file is appended.
    std::vector<uint8_t> data(contents.begin(), contents.end());
    for (File& file : m_files)
        if (NamesEqual(file.name, strName)) {
            file.data = std::move(data);
            return;
        }
    m_files.push_back({strName, std::move(data)});
}

// Linear search in insertion order, so the first match wins.
const CMemoryFileSource::File* CMemoryFileSource::Find(const std::string& strName) const
{
    for (const File& file : m_files)
        if (NamesEqual(file.name, strName))
            return &file;
    return nullptr;
}

bool CMemoryFileSource::LoadFile(const std::string& strName, std::vector<uint8_t>& data) const
{
    const File* pFile = Find(strName);
    if (!pFile)
        return false;
    data = pFile->data;
    return true;
}

bool CMemoryFileSource::ListFiles(std::vector<std::string>& names) const
{
    names.clear();
    // Names come out in insertion order, unsorted, unlike the archive listing.
    for (const File& file : m_files)
        names.push_back(file.name);
    return true;
}
