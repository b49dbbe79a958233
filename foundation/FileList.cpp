// Reading the update file list and checking the names it gives.
#include "foundation/FileList.h"

#include <algorithm>

#include "foundation/CompressedFile.h"
#include "foundation/Exceptions.h"
#include "foundation/LightXML.h"
#include "platform/PathText.h"

namespace {

// Bytes asked for per Read call. The limit kMaxFileListBytes applies to the running total, not to
// a single piece.
constexpr uint32_t kPiece = 32768;

std::string Attribute(const CLightElement* e, const char* name)
{
    const char* value = e->GetAttribute(name);
    return value ? value : "";
}

// The whole decompressed text; throws a foundation exception for anything but a whole gzip
// stream of at most kMaxFileListBytes.
std::string ReadCompressed(const std::string& path)
{
    // Checked first because CCompressedFile hands back a non-gzip file unchanged, which would
    // otherwise be parsed as though it were the list.
    if (!IsGzipFile(path))
        throw new CCompressedFileException(3, "'" + path + "' cannot be read or is not a gzip file");
    CCompressedFile file(path, storeRead);
    std::string text;
    std::string piece(kPiece, '\0');
    while (uint32_t n = file.Read(piece.data(), kPiece)) {
        // Checked before appending, so text never grows past kMaxFileListBytes; a list of exactly
        // that size is accepted.
        if (text.size() + n > kMaxFileListBytes)
            throw new CCompressedFileException(3, "'" + path + "' holds too large a file list");
        text.append(piece.data(), n);
    }
    return text;
}

}  // namespace

bool IsPlainName(std::string_view name)
{
    // The set is built with an explicit length of 3 so that it includes the NUL; built from the
    // literal alone, it would stop short of the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsUpdatesControlFile(std::string_view name)
{
    // These are case-folded prefix matches, so "CHECK.DAT.new" and "filelist.dat.tmp" are control
    // files too.
    return StartsWithFolded(name, "check.dat") || StartsWithFolded(name, "filelist.dat");
}

bool IsSafeHashname(std::string_view name)
{
    return IsPlainName(name) && !IsUpdatesControlFile(name);
}

bool IsSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    // A leading "/" makes an empty first component.
    for (size_t start = 0; start <= path.size();) {
        // Each pass takes one component, up to the next "/" or to the end. After a trailing "/",
        // start equals the size and the last component is empty, so "a/" is refused just as "/a"
        // and "a//b" are.
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool CFileListEntry::IsSafe() const
{
    return IsSafeHashname(m_strHashname) && IsSafeRelativePath(m_strExtractName);
}

bool CFileListEntry::InstalledPathIn(const std::string& strFolder, std::string& strPath) const
{
    // The folder must end in "/" so the join cannot fuse the folder's last component with the
    // extractname: "/opt/app" plus "x" would give "/opt/appx".
    if (strFolder.empty() || strFolder.back() != '/' || !IsSafeRelativePath(m_strExtractName))
        return false;
    strPath = strFolder + m_strExtractName;
    return true;
}

CFileList::LoadResult CFileList::Load(const std::string& strPath, UnsafeEntries unsafe)
{
    // Both are reset first, so a failed read leaves an empty list and the text of that one
    // failure.
    Clear();
    m_strFailure.clear();
    std::string xml;
    try {
        xml = ReadCompressed(strPath);
    } catch (CBaseException* e) {
        m_strFailure = e->GetText();
        e->Delete();
        return LoadResult::failed;
    }

    // A parse failure gives a null root, which is treated like a missing files element: an empty
    // list that counts as loaded.
    LightXML::CElementPtr root(LightXML::ParseText(xml.data(), xml.size()));
    const CLightElement* files = root ? root->FindPath("files") : nullptr;
    if (!files)
        return LoadResult::loaded;
    for (const CLightElement* e : files->GetChildren()) {
        CFileListEntry entry;
        entry.m_strHashname = Attribute(e, "hashname");
        entry.m_strExtractName = Attribute(e, "extractname");
        // Backslashes become "/" before the safety check, so "..\x" is caught as a ".." component.
        std::replace(entry.m_strExtractName.begin(), entry.m_strExtractName.end(), '\\', '/');
        entry.m_strExtractFolder = Attribute(e, "extractfolder");
        e->GetAttributeInt("bytes", entry.m_nBytes);
        e->GetAttributeInt("ft-high", entry.m_nFTHigh);
        e->GetAttributeInt("ft-low", entry.m_nFTLow);
        e->GetAttributeInt("CRC", entry.m_uCRC);
        // Only the first unsafe entry is named, but every entry is still read and stored, so a
        // caller that asks to keep them gets the full list.
        if (!entry.IsSafe() && m_strFailure.empty())
            m_strFailure =
                "entry '" + entry.m_strHashname + "' for '" + entry.m_strExtractName + "' would leave its folder";
        m_entries.push_back(std::move(entry));
    }
    if (m_strFailure.empty())
        return LoadResult::loaded;
    if (unsafe == UnsafeEntries::refuseList)
        Clear();
    return LoadResult::unsafe;
}

const CFileListEntry* CFileList::FindByHashname(std::string_view hashname) const
{
    for (const CFileListEntry& e : m_entries)
        if (NamesEqual(e.m_strHashname, hashname))
            return &e;
    return nullptr;
}

const CFileListEntry* CFileList::FindByExtract(std::string_view name, std::string_view folder) const
{
    for (const CFileListEntry& e : m_entries)
        if (NamesEqual(e.m_strExtractName, name) && NamesEqual(e.m_strExtractFolder, folder))
            return &e;
    return nullptr;
}
