// The update file list "filelist.dat": every file the program should have, as the listings
// service lists it (gzip-compressed XML), with the name it has on the server and in the updates
// folder (hashname), where it is installed (extractname inside the folder of extractfolder) and
// what it must hold. The update run reads the list it downloads, the upgrader the copy the run
// left in the updates folder. Names from a list are untrusted: the checks below are the only
// ones, and both readers go through them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/File.h"

struct CFileListEntry {
    // ft-high and ft-low as one file time.
    plat::FileTime Time() const { return (uint64_t(m_nFTHigh) << 32) | m_nFTLow; }
    // Both names may be used: the hashname as a file name in the updates folder, the extractname
    // as a path inside the folder it is installed in.
    bool IsSafe() const;
    // The installed path inside a folder (a text ending in "/"): the folder followed by the
    // extractname. False, leaving strPath alone, when the folder does not end in "/" or the
    // extractname could lead out of it.
    bool InstalledPathIn(const std::string& strFolder, std::string& strPath) const;

    std::string m_strHashname;  // the file's name on the server and in the updates folder
    std::string m_strExtractName;  // the file's path when installed, "/"-separated
    std::string m_strExtractFolder;  // folder key of the installed file; empty means "app-folder"
    uint32_t m_nBytes = 0;  // the installed file's size; 0: none listed
    uint32_t m_uCRC = 0;  // CalculateCRC of the installed file; 0: none listed
    uint32_t m_nFTLow = 0;
    uint32_t m_nFTHigh = 0;
};

class CFileList {
public:
    enum class LoadResult { loaded, failed, unsafe };
    // What a list with an unsafe entry leaves behind: nothing (the update run uses nothing of
    // a hostile list), or every entry, for a caller that checks each entry where it uses it
    // (IsSafe, InstalledPathIn) and names the bad ones (the upgrader).
    enum class UnsafeEntries { refuseList, keep };

    // Replaces the list with the one in the file. failed: the file is missing, is not gzip, is
    // damaged or truncated, or holds more than kMaxFileListBytes; unsafe: an entry's names are
    // not safe. The list is empty after failed, and after unsafe unless asked to keep the
    // entries. A file without a "files" element is an empty list. Failure() says what went wrong.
    LoadResult Load(const std::string& strPath, UnsafeEntries unsafe = UnsafeEntries::refuseList);
    // Why the last Load answered failed or unsafe; empty after loaded.
    const std::string& Failure() const { return m_strFailure; }
    void Clear() { m_entries.clear(); }

    bool IsEmpty() const { return m_entries.empty(); }
    const std::vector<CFileListEntry>& Entries() const { return m_entries; }
    // Look-ups compare without regard to ASCII case; the first match wins.
    const CFileListEntry* FindByHashname(std::string_view hashname) const;
    const CFileListEntry* FindByExtract(std::string_view name, std::string_view folder) const;

private:
    std::vector<CFileListEntry> m_entries;
    std::string m_strFailure;
};

inline constexpr size_t kMaxFileListBytes = 16u << 20;  // decompressed

// One ordinary path component: not empty, not "." or "..", no "/", "\" or NUL.
bool IsPlainName(std::string_view name);
// The control files of the updates folder: the list itself and the marker "check.dat" that says
// a download is complete (with any suffix, such as a ".new" being written).
bool IsUpdatesControlFile(std::string_view name);
// A hashname may be used as a file name in the updates folder: a plain name that is not one of
// the folder's control files.
bool IsSafeHashname(std::string_view name);
// A relative path of ordinary components: not empty, not absolute, no empty, "." or ".."
// component, no NUL.
bool IsSafeRelativePath(std::string_view path);
