/*
 * Reads a zip archive whole when constructed and keeps each entry's bytes and stored date in a
 * map, under a normalised name. The constructor walks the entries in archive order and skips
 * folder entries. It also skips, and logs, entries with an overlong or unconfined name, an
 * oversized body, or a failed read, and it deciphers each kept entry when asked. A later entry
 * with the same normalised name replaces the earlier one, and the running total counts only the
 * data that is kept. Every lookup goes through Find, which finds nothing unless the constructor
 * got the archive open.
 */
#include <unzip.h>

#include <algorithm>

#include "foundation/Log.h"
#include "platform/PathText.h"
#include "script/theme/FileSource.h"
#include "script/theme/PackageNames.h"
#include "script/theme/ZipFiles.h"

namespace {

// Entry names longer than this (with the terminating zero) are left out rather than cut.
constexpr size_t kNameBufferSize = 520;

// Turns backslashes into slashes, takes the name part, then drops everything from the last dot:
// "themes/default.qvltheme" gives "default", and a name without a dot is kept whole.
std::string BaseNameOf(const std::string& strPath)
{
    std::string strName = NameOf(ToForwardSlashes(strPath));
    const size_t dot = strName.rfind('.');
    if (dot != std::string::npos)
        strName.erase(dot);
    return strName;
}

// Reads the current entry whole: exactly the size the archive gives, with a good checksum.
// On failure pWhy says why, or stays null for an entry that cannot even be opened.
bool ReadCurrentEntry(unzFile zip, uint64_t nSize, std::vector<uint8_t>& data, const char*& pWhy)
{
    // Returning false with pWhy still null tells the caller to skip the entry without logging it.
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    // The buffer is sized to the stated size up front; the loop is needed because one read may
    // return fewer bytes than asked, and a zero or negative return ends it.
    data.assign(nSize, 0);
    uint64_t nRead = 0;
    while (nRead < nSize) {
        const int n = unzReadCurrentFile(zip, data.data() + nRead, static_cast<unsigned>(nSize - nRead));
        if (n <= 0)
            break;
        nRead += static_cast<uint64_t>(n);
    }
    // The entry is closed on every path after opening; the close result carries the checksum
    // verdict, which exists only once the data has been read.
    const int nClose = unzCloseCurrentFile(zip);
    // The length test comes first, so a short entry is reported as short even when closing also
    // failed.
    if (nRead != nSize) {
        pWhy = "its data is shorter than the archive says";
        return false;
    }
    if (nClose != UNZ_OK) {
        pWhy = nClose == UNZ_CRCERROR ? "its checksum does not match" : "it cannot be read";
        return false;
    }
    return true;
}

}  // namespace

// Drops a leading "<base>/" or "<base>\" only when a separator follows the base and the prefix
// matches by NamesEqual. With base "default", "default/theme.velasc" becomes "/theme.velasc" and
// then "theme.velasc", while "defaultx/a" is kept as it is. Only one leading slash is removed
// afterwards.
std::string CArchiveFileSource::NormaliseEntryName(std::string strName, const std::string& strBaseName)
{
    const size_t nBase = strBaseName.size();
    if (strName.size() > nBase && (strName[nBase] == '/' || strName[nBase] == '\\') &&
        NamesEqual(std::string_view(strName).substr(0, nBase), strBaseName))
        strName.erase(0, nBase);
    strName = ToForwardSlashes(std::move(strName));
    if (!strName.empty() && strName.front() == '/')
        strName.erase(0, 1);
    return strName;
}

CArchiveFileSource::CArchiveFileSource(const std::string& strPath, bool bDecipher, const TeaKey& key)
    : m_strPath(strPath)
{
    // Worked out once, for stripping the archive-named top folder from every entry.
    const std::string strBaseName = BaseNameOf(strPath);
    zlib_filefunc64_def functions;
    FillPlatformZipFunctions(functions);
    // A null handle leaves m_bOpened false, so OpenFileSource reports failure.
    unzFile zip = unzOpen2_64(strPath.c_str(), &functions);
    if (!zip)
        return;

    // Bytes now kept in m_entries, checked against kMaxPackageSize.
    uint64_t nTotal = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[kNameBufferSize];
        // An entry whose info cannot be read is skipped without a warning.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        // size_filename is the full name length even when the buffer cut the name, so a length at
        // or above the buffer size means the copy was truncated.
        if (info.size_filename >= sizeof name) {
            LogWarning("Theme archive %s: an entry with a name of %lu bytes is left out", strPath.c_str(),
                       info.size_filename);
            continue;
        }
        const std::string strRawName(name, info.size_filename);
        if (!strRawName.empty() && (strRawName.back() == '/' || strRawName.back() == '\\'))
            continue;  // a folder entry
        const std::string strName = NormaliseEntryName(strRawName, strBaseName);
        const char* pWhy = nullptr;
        // A duplicate name replaces the earlier entry, so the earlier size is left out of the
        // check and the update. Example: with 200 MiB kept, including a 10 MiB "a.png", a second
        // 40 MiB "a.png" gives 200 - 10 + 40 = 230 MiB and is accepted.
        const auto earlier = m_entries.find(strName);
        const uint64_t nEarlier = earlier != m_entries.end() ? earlier->second.data.size() : 0;
        Entry entry;
        // The checks run in this order and the first failure gives the reason; ReadCurrentEntry is
        // reached only when the name and both sizes pass.
        if (!IsConfinedName(strName))
            pWhy = "its name leads outside the theme";
        else if (info.uncompressed_size > kMaxPackageEntrySize)
            pWhy = "it is larger than 32 MiB";
        else if (nTotal - nEarlier + info.uncompressed_size > kMaxPackageSize)
            pWhy = "the theme would pass 256 MiB";
        else if (!ReadCurrentEntry(zip, info.uncompressed_size, entry.data, pWhy) && !pWhy)
            continue;
        if (pWhy) {
            LogWarning("Theme archive %s: entry '%s' is left out because %s", strPath.c_str(), strRawName.c_str(),
                       pWhy);
            continue;
        }

        // Deciphering runs after the checksum test, so the checksum covers the bytes as stored.
        if (bDecipher)
            TeaDecipherBuffer(entry.data.data(), entry.data.size(), key);
        const tm_unz& t = info.tmu_date;
        // tm_unz counts months from 0, hence the +1; the year is used as given.
        entry.stamp = {static_cast<int>(t.tm_year), static_cast<int>(t.tm_mon) + 1, static_cast<int>(t.tm_mday),
                       static_cast<int>(t.tm_hour), static_cast<int>(t.tm_min),     static_cast<int>(t.tm_sec)};
        // The total is updated before the old entry is erased, which keeps nTotal equal to the sum
        // of the kept entries.
        nTotal = nTotal - nEarlier + entry.data.size();
        if (earlier != m_entries.end())
            m_entries.erase(earlier);
        m_entries.emplace(strName, std::move(entry));
    }
    unzClose(zip);
    // Set only after the walk, even when no entry was kept.
    m_bOpened = true;
}

const CArchiveFileSource::Entry* CArchiveFileSource::Find(const std::string& strName) const
{
    if (!m_bOpened)
        return nullptr;
    // The query is only turned to forward slashes; whether case matters follows the map's
    // NameEqualFn.
    const auto it = m_entries.find(ToForwardSlashes(strName));
    return it != m_entries.end() ? &it->second : nullptr;
}

bool CArchiveFileSource::HasFile(const std::string& strName) const
{
    return Find(strName) != nullptr;
}

bool CArchiveFileSource::LoadFile(const std::string& strName, std::vector<uint8_t>& data) const
{
    const Entry* pEntry = Find(strName);
    if (!pEntry)
        return false;
    data = pEntry->data;
    return true;
}

bool CArchiveFileSource::GetFileStamp(const std::string& strName, CFileStamp& stamp) const
{
    const Entry* pEntry = Find(strName);
    if (!pEntry)
        return false;
    stamp = pEntry->stamp;
    return true;
}

bool CArchiveFileSource::ListFiles(std::vector<std::string>& names) const
{
    names.clear();
    for (const auto& [strName, entry] : m_entries)
        names.push_back(strName);
    // Sorted because the unordered map gives no stable order.
    std::sort(names.begin(), names.end());
    return true;
}
