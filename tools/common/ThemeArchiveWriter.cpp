/*
 * Builds zip archives through minizip. The constructor opens a temporary file beside the target.
 * AddEntry optionally enciphers each entry's bytes with TEA, stamps the entry and writes it. Close
 * finishes the zip and moves the temporary file over the target. Every failure stores a message
 * that GetError returns. A writer destroyed without a successful Close deletes its temporary file.
 * PackThemeFolder drives one writer over all of a theme folder's files and stops at the first
 * failure.
 */
#include "tools/common/ThemeArchiveWriter.h"

#include <zip.h>

#include <ctime>

#include "foundation/DeploymentKeys.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "script/theme/ZipFiles.h"

namespace {

// Turns Unix seconds into the local calendar fields a zip entry's date holds. tm counts years from
// 1900 and months from 0, so the year is made four-digit and the month 1-12.
CFileStamp LocalStamp(int64_t unixSeconds)
{
    std::tm local{};
    plat::UtcToLocal(unixSeconds, local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace

CThemeArchiveWriter::CThemeArchiveWriter(std::string strPath, const TeaKey* pKey)
    : m_strPath(std::move(strPath)), m_strTempPath(m_strPath + ".tmp")
{
    // The key is copied, so the caller's key need not outlive the writer.
    if (pKey) {
        m_key = *pKey;
        m_bEncipher = true;
    }
    zlib_filefunc64_def functions;
    FillPlatformZipFunctions(functions);
    // APPEND_STATUS_CREATE starts a new zip at the temporary path, and the target path is not
    // touched until Close.
    m_zip = zipOpen2_64(m_strTempPath.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    // This message is what each later AddEntry or Close reports, since m_zip stays null.
    if (!m_zip)
        m_strError = "cannot create " + m_strTempPath;
}

CThemeArchiveWriter::~CThemeArchiveWriter()
{
    // Close sets m_zip to null, so only an archive that was never closed reaches this branch, and
    // its temporary file is deleted.
    if (m_zip) {
        zipClose(m_zip, nullptr);
        plat::DeleteFile(m_strTempPath);
    }
}

// Lets each failure path store its message and return false in one statement.
bool CThemeArchiveWriter::Fail(std::string strError)
{
    m_strError = std::move(strError);
    return false;
}

bool CThemeArchiveWriter::AddEntry(const std::string& strName, std::vector<uint8_t> data, bool bCompress,
                                   const CFileStamp* pStamp)
{
    // After a failed constructor this repeats the creation error. After Close it repeats Close's
    // error, or says the archive is closed.
    if (!m_zip)
        return Fail(m_strError.empty() ? "the archive is closed" : m_strError);
    if (data.size() > kMaxPackageEntrySize)
        return Fail(strName + " is larger than 32 MiB");
    // The whole buffer is enciphered in place before minizip compresses it, so compression works
    // on the enciphered bytes.
    if (m_bEncipher)
        TeaEncipherBuffer(data.data(), data.size(), m_key);
    // Without a stamp, the entry takes the current local time.
    const CFileStamp stamp = pStamp ? *pStamp : LocalStamp(plat::NowUnix());
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<uInt>(stamp.nYear);
    // zip's tm_mon counts from 0, while CFileStamp months run 1-12. For example, March, 3, is
    // stored as 2.
    info.tmz_date.tm_mon = static_cast<uInt>(stamp.nMonth - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(stamp.nDay);
    info.tmz_date.tm_hour = static_cast<uInt>(stamp.nHour);
    info.tmz_date.tm_min = static_cast<uInt>(stamp.nMinute);
    info.tmz_date.tm_sec = static_cast<uInt>(stamp.nSecond);
    // With bCompress false, method 0 stores the bytes as they are, at level 0.
    const int method = bCompress ? Z_DEFLATED : 0;
    const int level = bCompress ? Z_BEST_COMPRESSION : 0;
    if (zipOpenNewFileInZip64(m_zip, strName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0) !=
        ZIP_OK)
        return Fail("cannot add " + strName);
    // An empty entry writes no data but is still opened and closed, so it appears in the archive.
    const bool bWritten =
        data.empty() || zipWriteInFileInZip(m_zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    // The entry is closed before the write result is checked, and either failure gives the same
    // message.
    if (zipCloseFileInZip(m_zip) != ZIP_OK || !bWritten)
        return Fail("cannot write " + strName);
    return true;
}

bool CThemeArchiveWriter::Close()
{
    if (!m_zip)
        return Fail(m_strError.empty() ? "the archive is closed" : m_strError);
    const int rc = zipClose(m_zip, nullptr);
    // m_zip is cleared whatever zipClose answers, so the destructor never closes it again.
    m_zip = nullptr;
    if (rc != ZIP_OK) {
        plat::DeleteFile(m_strTempPath);
        return Fail("cannot finish " + m_strTempPath);
    }
    // Only a finished archive is moved over m_strPath. On either failure, the temporary file is
    // deleted instead.
    if (!plat::MoveFileReplacing(m_strTempPath, m_strPath)) {
        plat::DeleteFile(m_strTempPath);
        return Fail("cannot put the archive in place at " + m_strPath);
    }
    return true;
}

bool PackThemeFolder(const std::string& strFolder, const std::string& strArchive, size_t& nFiles, std::string& strError)
{
    // nFiles counts only entries actually added, so after a failure it tells how many went in
    // before the stop.
    nFiles = 0;
    CFolderFileSource folder(strFolder);
    // A folder without theme.velasc is refused before the writer, and so any temporary file, is
    // created.
    if (!folder.HasFile("theme.velasc")) {
        strError = strFolder + " holds no theme.velasc";
        return false;
    }
    std::vector<std::string> names;
    folder.ListFiles(names);
    const std::string strFolderSlash = WithSlash(strFolder);
    CThemeArchiveWriter writer(strArchive, &kThemeArchiveKey);
    uint64_t nTotal = 0;
    for (const std::string& strName : names) {
        const std::string strPath = strFolderSlash + strName;
        // When the archive path lies inside the folder, the archive and its temporary file are
        // skipped. The check compares the joined path text.
        if (strPath == strArchive || strPath == strArchive + ".tmp")
            continue;
        std::vector<uint8_t> data;
        plat::FileInfo info;
        if (!folder.LoadFile(strName, data) || !plat::GetFileInfo(strPath, info)) {
            strError = "cannot read " + strPath + " (files over 32 MiB cannot be packed)";
            return false;
        }
        // nTotal sums sizes before compression and encipherment, so the package limit applies to
        // the theme's own bytes.
        nTotal += data.size();
        if (nTotal > kMaxPackageSize) {
            strError = "the theme is larger than 256 MiB";
            return false;
        }
        // Each entry keeps the local form of its file's last write time.
        const CFileStamp stamp = LocalStamp(plat::FileTimeToUnix(info.lastWrite));
        if (!writer.AddEntry(strName, std::move(data), true, &stamp)) {
            strError = writer.GetError();
            return false;
        }
        ++nFiles;
    }
    // An early return above leaves the writer unclosed, and its destructor deletes the temporary
    // file. Here Close does that cleanup itself on failure.
    if (!writer.Close()) {
        strError = writer.GetError();
        return false;
    }
    return true;
}
