/*
 * Reads and rewrites one channel's listings file, which holds a header, an index of fixed-size
 * entries sorted by start time, and a data area of records, each framed by 0xFF 0xFF pairs.
 * Queries call LoadIndex first. LoadIndex rereads the header and index only when the file's
 * last-write time has changed, and it puts back a ".old" file left by an interrupted rewrite. A
 * record is copied from the first read of the file, from one span read that covers the wanted
 * records, or read alone, and may be kept in a cache keyed by assignment and start time. A rewrite
 * builds ".new" in one buffer, renames the current file to ".old" and ".new" to current, then
 * deletes ".old"; the three steps are also callable one by one. GetProgrammeList and
 * GetNextProgrammes list a time window and can fill gaps and empty stretches with placeholder
 * programmes.
 */
#include "listings/ChannelSchedule.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"
#include "foundation/FileStore.h"
#include "foundation/Log.h"
#include "platform/Error.h"
#include "platform/Process.h"

namespace {

// OpenChannelFile tries this many times while the file exists but cannot be opened. That allows at
// most 100 pauses of kRetryDelayMs between the tries.
constexpr int kOpenAttempts = 101;
// MoveWithRetries makes one first try and then up to this many retries, so 101 tries in all.
constexpr int kRenameRetries = 100;
// Pause between two open tries or two rename tries.
constexpr uint32_t kRetryDelayMs = 50;
// Widens a no-listings placeholder on both sides of the asked window. A window of 10000 to 20000
// gives a placeholder from 8200 to 21800, clamped at 0 and at UINT32_MAX.
constexpr uint32_t kNoListingsMargin = 1800;
// Category id given to every placeholder programme.
constexpr uint32_t kPlaceholderCategory = 33;
// The first read of a file takes this much, which holds the header and the index of two weeks of
// listings, so most loads read the index in one piece; the records wanted are read after it.
constexpr uint32_t kFirstReadSize = 8192;
// Records wanted together are read in one piece when they lie this close together.
constexpr uint64_t kMostSpanSlack = 65536;

// Joins the parts with nothing between them, so the folder must already end with its separator.
// Channel 42 with ".dat" gives the folder followed by "42.dat".
std::string ChannelFile(const std::string& folder, uint32_t channelID, const char* extension)
{
    return folder + std::to_string(channelID) + extension;
}

// Reads exactly the bytes asked for, or throws as the file stores do (code 2), so that every
// failure to read is reported alike.
void ReadExactly(plat::ReadOnlyFile& file, uint64_t uOffset, void* pBuffer, size_t nLength)
{
    // A negative count is an error from the system; a smaller count is a short read. Both throw.
    const int64_t got = file.ReadAt(uOffset, pBuffer, nLength);
    if (got < 0)
        throw new CFileStoreLockedException(2, plat::SystemErrorMessage(plat::GetLastError()));
    // Asking for 100 bytes at a place only 60 bytes from the end gives 60, and this throws.
    if (uint64_t(got) < nLength)
        throw new CFileStoreLockedException(2, "File read failed to read the required size");
}

// Stops unsigned wrap-around: SubtractClamped(1000, 1800) gives 0, not a huge time.
uint32_t SubtractClamped(uint32_t t, uint32_t n)
{
    return t >= n ? t - n : 0;
}
// Adding 1800 to UINT32_MAX - 100 gives UINT32_MAX instead of wrapping to a small time.
uint32_t AddClamped(uint32_t t, uint32_t n)
{
    return t <= UINT32_MAX - n ? t + n : UINT32_MAX;
}

}  // namespace

// The path is fixed here. m_pOwnAssignment, with id 0, is the assignment for programmes read by
// GetAllProgrammes. Because cache keys hold the assignment pointer, its entries never mix with
// those of callers' assignments.
CChannelSchedule::CChannelSchedule(std::string strScheduleFolder, uint32_t uChannelID, bool bCaching,
                                   std::function<bool()> isUpdating)
    : m_uChannelID(uChannelID), m_strFolder(std::move(strScheduleFolder)),
      m_strPath(ChannelFile(m_strFolder, uChannelID, ".dat")), m_bCaching(bCaching),
      m_isUpdating(std::move(isUpdating)),
      m_pOwnAssignment(std::make_shared<CChannelAssignment>(0, uChannelID, std::string(), std::string()))
{}

// ---- Reading the index ----

bool CChannelSchedule::Load()
{
    const COperation operation(*this);
    return LoadIndex();
}

// Makes the channel read as empty. m_bReportedOutside is reset so that the first record outside
// the data of a new index is again logged as a warning. The cache and the recorded write time are
// left for LoadIndex to handle.
void CChannelSchedule::ClearIndex()
{
    m_bReportedOutside = false;
    m_index.clear();
    m_uDataOffset = 0;
    m_uDataSize = 0;
    m_header = ScheduleHeader{};
}

// A rewrite that stopped between its two renames leaves the previous listings in ".old" and no
// ".dat": put them back rather than read the channel as empty. The move never replaces a ".dat"
// that another object's rewrite has put in place meanwhile.
bool CChannelSchedule::RestoreInterruptedRewrite()
{
    // A ".dat" that exists wins even when a ".old" remains, for example after a finished rewrite
    // whose DeleteOld failed.
    if (plat::FileExists(m_strPath))
        return true;
    const std::string old = ChannelFile(m_strFolder, m_uChannelID, ".old");
    if (!plat::FileExists(old))
        return true;
    // This move fails rather than overwrite a ".dat" that has appeared since the check above.
    if (plat::MoveFileNoReplace(old, m_strPath)) {
        LogWarning("CChannelSchedule::Load channel %u - restored %s from an interrupted rewrite", m_uChannelID,
                   m_strPath.c_str());
        return true;
    }
    // Taken before the next FileExists call, which could change the last error.
    const std::string reason = FormatLastError();
    if (plat::FileExists(m_strPath))
        return true;  // a rewrite finished first
    LogWarning("CChannelSchedule::Load channel %u - failed to restore %s because: %s", m_uChannelID, old.c_str(),
               reason.c_str());
    // False means the listings sit in ".old" and cannot be read; LoadIndex then fails rather than
    // show an empty channel.
    return false;
}

bool CChannelSchedule::LoadIndex()
{
    LogTrace("CChannelSchedule::Load channel %u", m_uChannelID);
    // An index read at a known write time stands while the file keeps that time: one look at the
    // file, without opening it.
    if (m_bHaveWriteTime) {
        plat::FileInfo info;
        // If the look fails, the code falls through to a full reload rather than trust the old
        // index.
        if (plat::GetFileInfo(m_strPath, info) && info.lastWrite == m_lastWrite) {
            LogTrace("CChannelSchedule::Load channel %u - finished", m_uChannelID);
            return true;
        }
    }
    // Otherwise the file is opened at once: the open answers whether it is there and gives the
    // size and time of the very file it reads. Only when it is missing can a rewrite wait to be
    // restored.
    LogTrace("CChannelSchedule::Load channel %u - Loading...", m_uChannelID);
    // Cleared first so that any failure below leaves no stale write time; the next call then loads
    // again.
    m_bHaveWriteTime = false;
    ClearIndex();
    // The cached programmes came from the earlier contents of the file.
    m_cache.clear();
    m_file.Close();  // opened before the file changed
    bool bMissing = false;
    // The flag tells an absent file (an empty channel) from one that exists but stayed unopenable
    // after every retry (null pointer, flag false).
    plat::ReadOnlyFile* pFile = OpenChannelFile(&bMissing);
    if (bMissing) {
        if (!RestoreInterruptedRewrite())
            return false;  // the listings exist but cannot be read until ".old" is back: not an empty channel
        // A second open after the restore. If the file is still missing, the channel reads as
        // empty; the write time stays unknown, so the next call looks again.
        pFile = OpenChannelFile(&bMissing);
        if (bMissing) {
            LogTrace("CChannelSchedule::Load channel %u - finished", m_uChannelID);
            return true;
        }
    }
    if (!pFile) {
        LogWarning("CChannelSchedule::Load channel %u - could not open %s", m_uChannelID, m_strPath.c_str());
        return false;  // tried again next time
    }
    LogTrace("CChannelSchedule::Load channel %u - opened...", m_uChannelID);
    // The file stays open for the rest of the operation, which reads its records from it.
    if (!ReadIndex(*pFile)) {
        ClearIndex();
        m_file.Close();  // tried again next time
        return false;
    }
    // A later change to the file gives it a different write time, which makes the next LoadIndex
    // read it again.
    m_lastWrite = pFile->Info().lastWrite;
    m_bHaveWriteTime = true;
    LogTrace("CChannelSchedule::Load channel %u - closed...", m_uChannelID);
    LogTrace("CChannelSchedule::Load channel %u - finished", m_uChannelID);
    return true;
}

// Reads the header and index. False only when the file could not be read; a file whose content
// does not hold together reads as empty.
bool CChannelSchedule::ReadIndex(plat::ReadOnlyFile& file)
{
    // Records how far reading got, so that the catch below can say which part failed.
    enum { kHeader, kIndex, kAfter } stage = kHeader;
    const char* path = m_strPath.c_str();
    try {
        const uint64_t size = file.Info().size;
        // Returning true with an empty index makes the file read as empty. Its write time is then
        // recorded, so it is not read again until it changes.
        if (size < kScheduleHeaderSize) {
            LogWarning("Failed to read header information from '%s' because '%s'", path,
                       "the file is shorter than its header");
            return true;
        }
        // The header, and with it as much of the index as the first read takes.
        m_head.Resize(size_t(std::min<uint64_t>(size, kFirstReadSize)));
        // m_head keeps these bytes. LoadProgramme copies any record that lies inside them straight
        // from memory, so a file of 5000 bytes needs only this one read.
        ReadExactly(file, 0, m_head.p.get(), m_head.n);
        m_header = DecodeScheduleHeader(m_head.p.get());
        LogTrace("CChannelSchedule::Read header - Load last update ID %u", m_header.lastUpdateId);
        // An old-version file reads as empty, with an all-zero header, so its last update ID and
        // time read as 0.
        if (m_header.version == kScheduleOldVersion) {
            m_header = ScheduleHeader{};
            LogInfo("CChannelSchedule::Old version schedule file '%s' - ignoring...will be overwritten", path);
            return true;
        }
        // A newer version cannot be decoded, so the header is cleared as well.
        if (m_header.version > kScheduleVersion) {
            LogWarning("CChannelSchedule::Load '%s' has schedule version %u, which this program cannot read; "
                       "read as empty",
                       path, m_header.version);
            ClearIndex();
            return true;
        }
        const uint32_t count = m_header.entryCount;
        LogTrace("CChannelSchedule::Reading data file structure %s [%u items]", path, count);
        // With no entries there is no data area, and m_uDataOffset stays 0.
        if (count == 0) {
            // Written without programmes, the file is its header alone.
            if (size > kScheduleHeaderSize)
                LogWarning("CChannelSchedule::Load '%s' lists no programmes but holds %llu bytes more; read as empty",
                           path, static_cast<unsigned long long>(size - kScheduleHeaderSize));
            return true;
        }
        // Computed in 64 bits, so a count near UINT32_MAX cannot overflow before the comparison
        // with the size.
        const uint64_t dataOffset = kScheduleHeaderSize + uint64_t(count) * kScheduleIndexEntrySize;
        if (dataOffset > size) {
            LogWarning("CChannelSchedule::Load '%s' lists more programmes than it holds; read as empty", path);
            ClearIndex();
            return true;
        }

        stage = kIndex;
        const size_t have = m_head.n;
        // When the index runs past the first read, Resize keeps the bytes already read and only
        // the rest is fetched. With 8192 bytes read and a data offset of 10000, 1808 bytes are
        // read at offset 8192, and m_head then holds no records.
        if (dataOffset > have) {
            m_head.Resize(size_t(dataOffset));
            ReadExactly(file, have, m_head.p.get() + have, size_t(dataOffset - have));
        }
        const uint8_t* bytes = m_head.p.get() + kScheduleHeaderSize;
        const size_t length = size_t(count) * kScheduleIndexEntrySize;
        // A checksum that does not match is only reported, so it is worked out only for the log.
        if (IsLogLevelOn(1) && ScheduleIndexChecksum(m_header.version, bytes, length) != m_header.indexCrc)
            LogWarning("CChannelSchedule::CRC failure when reading data file %s", path);
        // The index is used even when the checksum does not match.
        m_index = DecodeScheduleIndex(bytes, count);
        LogTrace("CChannelSchedule::Read %u index items from %s", count, path);
        // LoadProgramme treats a zero data offset as no index loaded.
        m_uDataOffset = static_cast<uint32_t>(dataOffset);
        // Bytes from the end of the index to the end of the file; RecordInData checks every entry
        // against this.
        m_uDataSize = size - dataOffset;

        stage = kAfter;
        return true;
    } catch (CBaseException* e) {
        if (stage == kHeader)
            LogWarning("Failed to read header information from '%s' because '%s'", path, e->GetText());
        else if (stage == kIndex)
            LogWarning("Failed to read index from '%s' because '%s'", path, e->GetText());
        else
            LogWarning("Failed to read file %s because: %s", path, e->GetText());
        e->Delete();
        return false;
    }
}

// Opens the live file for reading with writers shut out, waiting while a writer holds it; the
// file the operation already opened is used again.
plat::ReadOnlyFile* CChannelSchedule::OpenChannelFile(bool* pbMissing)
{
    if (pbMissing)
        *pbMissing = false;
    // Reusing the handle means that the records are read from the same file whose index LoadIndex
    // read.
    if (m_file.IsOpen())
        return &m_file;
    for (int attempt = 1;; ++attempt) {
        // While this handle is open, writers are shut out. When a writer already holds the file,
        // the open fails and is retried below.
        if (m_file.Open(m_strPath, plat::Share::DenyWrite))
            return &m_file;
        const int error = plat::GetLastError();
        // Either the error code says the file is not found, or a check of the path shows it is
        // gone; in both cases nothing waits.
        if (error == plat::kErrorFileNotFound || !plat::FileExists(m_strPath)) {
            if (pbMissing)
                *pbMissing = true;
            return nullptr;  // missing: nothing to wait for
        }
        // Logged only at detail level, because short waits on a writer are expected.
        const std::string reason = "Failed to open file '" + m_strPath + "': \r\nReason:\r\n" + FormatLastError(error);
        LogDetail("CChannelSchedule::OpenChannelFile Failed to read open file %s - reason:%s, retrying (normal)",
                  m_strPath.c_str(), reason.c_str());
        // Giving up leaves the missing flag false, so callers know the file exists but could not
        // be opened.
        if (attempt == kOpenAttempts)
            return nullptr;
        plat::Sleep(kRetryDelayMs);
    }
}

// Keeps the first min(old, new) bytes; any added bytes are left uninitialised. Growing from 8192
// to 10000 keeps 8192 bytes, and the same size returns the buffer unchanged.
uint8_t* CChannelSchedule::Bytes::Resize(size_t nSize)
{
    if (nSize != n) {
        std::unique_ptr<uint8_t[]> bigger = std::make_unique_for_overwrite<uint8_t[]>(nSize);
        if (n)
            std::memcpy(bigger.get(), p.get(), std::min(n, nSize));
        p = std::move(bigger);
        n = nSize;
    }
    return p.get();
}

// Releases what one operation holds: the handle and both read buffers. The index and the cache
// stay, and LoadIndex checks them by write time the next time.
void CChannelSchedule::EndOperation()
{
    m_file.Close();
    m_head.Free();
    m_span.Free();
    m_uSpanStart = 0;
}

// Always false when caching is off. The key is the assignment pointer plus the start time, so one
// programme under two assignments takes two entries.
bool CChannelSchedule::IsCached(const ScheduleIndexEntry& entry, const CChannelAssignmentPtr& pAssignment) const
{
    return m_bCaching && m_cache.count(CacheKey{pAssignment.get(), entry.start}) != 0;
}

// Whether the entry's record lies inside the data area; one that does not is damaged.
bool CChannelSchedule::RecordInData(const ScheduleIndexEntry& entry) const
{
    // The sum is taken in 64 bits so it cannot wrap. With 1000 data bytes, a record of 20 bytes at
    // offset 990 ends at 1010 and is damaged.
    return entry.length >= kScheduleRecordFixedSize && uint64_t(entry.offset) + entry.length <= m_uDataSize;
}

void CChannelSchedule::ReadSpan(plat::ReadOnlyFile& file, size_t nFirst, size_t nLast,
                                const CChannelAssignmentPtr& pAssignment, bool bUseCache)
{
    // from and to become the smallest file range that covers every wanted record; wanted adds up
    // their lengths.
    uint64_t from = UINT64_MAX, to = 0, wanted = 0;
    for (size_t i = nFirst; i < nLast; ++i) {
        const ScheduleIndexEntry& entry = m_index[i];
        if (!RecordInData(entry) || (bUseCache && IsCached(entry, pAssignment)))
            continue;
        const uint64_t at = uint64_t(m_uDataOffset) + entry.offset;
        // Records inside the first read are already in memory.
        if (at + entry.length <= m_head.n)
            continue;
        from = std::min(from, at);
        to = std::max(to, at + entry.length);
        wanted += entry.length;
    }
    // Records of 100 bytes at 0 and at 200000 span 200100 bytes, which is more than 200 + 65536,
    // so nothing is read here. At 0 and 1000 they span 1100 bytes and are read in one piece.
    if (to <= from || to - from > wanted + kMostSpanSlack)
        return;  // nothing to read, or records too scattered: each is read alone
    try {
        m_span.Resize(size_t(to - from));
        ReadExactly(file, from, m_span.p.get(), m_span.n);
        // The file position of m_span's first byte, which LoadProgramme uses to find a record
        // inside it.
        m_uSpanStart = from;
    } catch (CBaseException* e) {
        // Each record is then read alone, and a failure reported for it.
        e->Delete();
        m_span.Free();
    }
}

CChannelSchedule::ReadResult CChannelSchedule::LoadProgramme(const ScheduleIndexEntry& entry,
                                                             const CChannelAssignmentPtr& pAssignment, bool bUseCache,
                                                             CProgrammePtr& out)
{
    // Every return that is not kOk leaves out empty.
    out.reset();
    // No index is loaded, because the file is empty, old or unreadable.
    if (m_uDataOffset == 0) {
        LogWarning("CChannelSchedule::LoadProgramme Error - on channel [%u], initial offset 0 ", m_uChannelID);
        return ReadResult::kFailed;
    }
    const CacheKey key{pAssignment.get(), entry.start};
    if (bUseCache && m_bCaching) {
        const auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            out = it->second;
            return ReadResult::kOk;
        }
    }
    // The entry is marked damaged. Only the first such entry after each index load is a warning;
    // later ones are logged at detail level.
    if (!RecordInData(entry)) {
        if (m_bReportedOutside)
            LogDetail("CChannelSchedule::LoadProgramme record of %u bytes at %u lies outside the data of %s",
                      entry.length, entry.offset, m_strPath.c_str());
        else
            LogWarning("CChannelSchedule::LoadProgramme Error - record of %u bytes at %u lies outside the data of %s",
                       entry.length, entry.offset, m_strPath.c_str());
        m_bReportedOutside = true;
        return ReadResult::kDamaged;
    }
    // The record from the bytes the operation already read, or read alone.
    const uint64_t at = uint64_t(m_uDataOffset) + entry.offset;
    // One buffer, reused for every record.
    m_buffer.resize(entry.length);
    try {
        // The record comes from the first read, then from the span, and otherwise from its own
        // read.
        if (at + entry.length <= m_head.n) {
            std::memcpy(m_buffer.data(), m_head.p.get() + at, entry.length);
        } else if (at >= m_uSpanStart && at + entry.length <= m_uSpanStart + m_span.n) {
            std::memcpy(m_buffer.data(), m_span.p.get() + (at - m_uSpanStart), entry.length);
        } else {
            plat::ReadOnlyFile* pFile = OpenChannelFile();
            if (!pFile)
                throw new CFileStoreLockedException(1, "the file could not be opened");
            ReadExactly(*pFile, at, m_buffer.data(), entry.length);
        }
    } catch (CBaseException* e) {
        LogWarning(
            "CChannelSchedule::LoadProgramme Error - Failed to read an entire programme from file [%u] %s because: %s",
            m_uChannelID, m_strPath.c_str(), e->GetText());
        e->Delete();
        return ReadResult::kFailed;
    }
    ScheduleRecord record;
    // Fails when the record's lengths and counts do not fit its size.
    if (!DecodeScheduleRecord(m_buffer.data(), m_buffer.size(), record)) {
        LogWarning("CChannelSchedule::LoadProgramme Error - record of %u bytes at %u in %s does not match its counts",
                   entry.length, entry.offset, m_strPath.c_str());
        return ReadResult::kDamaged;
    }
    // The record's own times must match its index entry; otherwise the index points at the wrong
    // bytes.
    if (record.start != entry.start || record.end != entry.end) {
        LogWarning("Failed to properly read data from file %s - recommend it is deleted", m_strPath.c_str());
        return ReadResult::kDamaged;
    }
    // The update date comes from the index entry, not from the record.
    out = std::make_shared<CProgramme>(std::move(record.title), std::move(record.description), record.categoryId,
                                       entry.start, entry.end, record.programmeId, m_uChannelID, pAssignment,
                                       std::move(record.keywords), entry.updated);
    // Only decoded programmes are cached, so a failed read is tried again next time.
    if (bUseCache && m_bCaching)
        m_cache[key] = out;
    return ReadResult::kOk;
}

// Held under an operation like the readers. After this, every programme is decoded again from the
// file.
void CChannelSchedule::FlushProgrammeCache()
{
    const COperation operation(*this);
    m_cache.clear();
}

// ---- Whole-file reading and writing ----

bool CChannelSchedule::GetAllProgrammes(CProgrammeList& list, uint32_t uCutOff)
{
    LogTrace("CChannelSchedule::GetAllProgrammes channel %u", m_uChannelID);
    // Emptied first, so that every failure below hands the caller an empty list.
    list.RemoveAll();
    const COperation operation(*this);
    plat::ReadOnlyFile* pFile = nullptr;
    // An index that loaded with no file behind it fails to open here; when neither ".dat" nor
    // ".old" exists, that is an empty channel and not an error.
    if (!LoadIndex() || !(pFile = OpenChannelFile())) {
        // No listings stored yet, unless an interrupted rewrite left them in ".old".
        if (!plat::FileExists(m_strPath) && !plat::FileExists(ChannelFile(m_strFolder, m_uChannelID, ".old")))
            return true;
        LogWarning("CChannelSchedule::GetAllProgrammes channel %u - Failed to open file %s", m_uChannelID,
                   m_strPath.c_str());
        return false;
    }
    LogTrace("CChannelSchedule::GetAllProgrammes opened %u", m_uChannelID);
    try {
        size_t nFirst = 0;
        // The index is sorted by start, not by end, so this stops at the first entry ending after
        // the cut-off. With cut-off 1000 and ends 900, 1100 and 950, nFirst is 1; the loop below
        // still skips the third entry.
        while (nFirst < m_index.size() && m_index[nFirst].end <= uCutOff)
            ++nFirst;
        ReadSpan(*pFile, nFirst, m_index.size(), m_pOwnAssignment, true);
        for (const ScheduleIndexEntry& entry : m_index) {
            if (entry.end <= uCutOff)
                continue;
            CProgrammePtr programme;
            const ReadResult result = LoadProgramme(entry, m_pOwnAssignment, true, programme);
            // A damaged record is skipped, but a failed read drops the whole list.
            if (result == ReadResult::kOk) {
                list.Add(std::move(programme));
            } else if (result == ReadResult::kDamaged) {
                LogWarning("CChannelSchedule::GetAllProgrammes channel %u - skipped a damaged programme", m_uChannelID);
            } else {
                LogWarning("Failed to read required programme from channel %u", m_uChannelID);
                list.RemoveAll();
                return false;
            }
        }
    } catch (CBaseException* e) {
        LogWarning("CChannelSchedule::GetAllProgrammes channel %u failed because: %s", m_uChannelID, e->GetText());
        e->Delete();
        list.RemoveAll();
        return false;
    }
    LogTrace("CChannelSchedule::GetAllProgrammes closed %u", m_uChannelID);
    LogTrace("CChannelSchedule::GetAllProgrammes channel %u - finished", m_uChannelID);
    return true;
}

// bFlushed picks plat::RenameFlushed; otherwise plat::MoveFileReplacing is used. Each failed try
// but the last is logged, and the last failure is left for the caller to report.
bool CChannelSchedule::MoveWithRetries(const std::string& strFrom, const std::string& strTo, bool bFlushed)
{
    for (int retry = 0;; ++retry) {
        if (bFlushed ? plat::RenameFlushed(strFrom, strTo) : plat::MoveFileReplacing(strFrom, strTo))
            return true;
        if (retry == kRenameRetries)
            return false;
        LogWarning("CChannelSchedule::SetAllProgrammes retrying to move file %s to %s because: %s", strFrom.c_str(),
                   strTo.c_str(), FormatLastError().c_str());
        plat::Sleep(kRetryDelayMs);
    }
}

// ".old" is deleted only after both renames succeed, so a failed rewrite leaves the previous
// listings for RestoreInterruptedRewrite.
bool CChannelSchedule::SetAllProgrammes(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID)
{
    const COperation operation(*this);
    LogDetail("CChannelSchedule::SetAllProgrammes channel %u, update ID %u", m_uChannelID, uUpdateID);
    const bool bDone = WriteNew(list, uLastUpdateTime, uUpdateID) && PlaceNew(false);
    if (bDone)
        DeleteOld();
    LogDetail("CChannelSchedule::SetAllProgrammes channel %u - finished", m_uChannelID);
    return bDone;
}

// The first step alone; the caller then calls PlaceNewFile and DeleteOldFile, in that order.
bool CChannelSchedule::WriteNewFile(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID)
{
    const COperation operation(*this);
    LogDetail("CChannelSchedule::SetAllProgrammes channel %u, update ID %u", m_uChannelID, uUpdateID);
    return WriteNew(list, uLastUpdateTime, uUpdateID);
}

// Uses flushed renames, unlike SetAllProgrammes.
bool CChannelSchedule::PlaceNewFile()
{
    const COperation operation(*this);
    return PlaceNew(true);
}

void CChannelSchedule::DeleteOldFile()
{
    const COperation operation(*this);
    DeleteOld();
}

std::string CChannelSchedule::GetNewFilePath() const
{
    return ChannelFile(m_strFolder, m_uChannelID, ".new");
}

bool CChannelSchedule::WriteNew(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID)
{
    // Forces the next LoadIndex to reread the file; the index already in memory is untouched.
    m_bHaveWriteTime = false;
    const std::string newPath = GetNewFilePath();

    // The index first, in start order (it is searched by start), which places every record;
    // then the whole file in one buffer: header, index, and each record between 0xFF 0xFF pairs.
    std::vector<const CProgramme*> programmes;
    programmes.reserve(list.GetCount());
    for (const CProgrammePtr& programme : list)
        programmes.push_back(programme.get());
    // A stable sort keeps the list's order among programmes with the same start.
    std::stable_sort(programmes.begin(), programmes.end(),
                     [](const CProgramme* a, const CProgramme* b) { return a->GetStartTime() < b->GetStartTime(); });
    std::vector<ScheduleIndexEntry> index;
    index.reserve(programmes.size());
    uint64_t dataSize = 0;
    bool fits = true;
    for (const CProgramme* programme : programmes) {
        const size_t length = ScheduleRecordLength(*programme);
        // Each offset skips the two leading marker bytes, and each record takes its length plus 4.
        // Lengths 50 and 70 give offsets 2 and 56 and a data size of 128.
        index.push_back(ScheduleIndexEntry{programme->GetStartTime(), programme->GetEndTime(),
                                           programme->GetUpdateDate(), static_cast<uint32_t>(dataSize + 2),
                                           static_cast<uint32_t>(length)});
        dataSize += length + 4;
        // Offsets, lengths and writes are all 32-bit, so the whole file must stay within
        // UINT32_MAX. Building stops at the first programme that would pass it.
        if (dataSize + kScheduleHeaderSize + uint64_t(index.size()) * kScheduleIndexEntrySize > UINT32_MAX) {
            fits = false;
            break;
        }
    }
    const size_t dataOffset = kScheduleHeaderSize + index.size() * kScheduleIndexEntrySize;
    // Every byte is written below (header, index, each record with its markers), so the buffer
    // is not cleared first.
    Bytes bytes;
    if (fits) {
        bytes.Resize(dataOffset + size_t(dataSize));
        uint8_t* data = bytes.p.get() + dataOffset;
        for (const ScheduleIndexEntry& entry : index) {
            uint8_t* record = data + entry.offset;
            // Two markers go before each record and two after it. The next record's leading
            // markers start at offset + length + 2, so markers never overlap a record.
            record[-2] = record[-1] = 0xFF;
            record[entry.length] = record[entry.length + 1] = 0xFF;
        }
        // When the listings fit, index.size() equals the number of programmes.
        EncodeScheduleRecordsInto(std::span(programmes).first(index.size()), index, data);
        EncodeScheduleIndexInto(index, bytes.p.get() + kScheduleHeaderSize);
        // The checksum covers the index bytes, so it is computed after the index is encoded, and
        // the header is encoded last.
        const ScheduleHeader header{kScheduleVersion,
                                    ScheduleIndexChecksum(kScheduleVersion, bytes.p.get() + kScheduleHeaderSize,
                                                          dataOffset - kScheduleHeaderSize),
                                    0,
                                    uUpdateID,
                                    uLastUpdateTime,
                                    static_cast<uint32_t>(index.size())};
        EncodeScheduleHeader(header, bytes.p.get());
    }

    bool written = false;
    if (!fits) {
        LogWarning("Failed to write data for channel %u because: %s", m_uChannelID, "the listings are too large");
    } else {
        CFileStoreLocked file;
        try {
            // Open throws on failure, so success is judged by IsOpen below.
            file.Open(newPath, storeWrite | storeBinary);
        } catch (CBaseException* e) {
            LogWarning("CChannelSchedule::SetAllProgrammes Failed to open %s for writing because: %s", newPath.c_str(),
                       e->GetText());
            e->Delete();
        }
        if (file.IsOpen()) {
            try {
                // Written in two calls so that the log tells an index failure from a data failure.
                // The casts hold because fits kept the total within UINT32_MAX.
                file.Write(bytes.p.get(), static_cast<uint32_t>(dataOffset));
                try {
                    file.Write(bytes.p.get() + dataOffset, static_cast<uint32_t>(dataSize));
                    file.Close();
                    // Set only after Close returns, so a failure while closing also counts as not
                    // written.
                    written = true;
                } catch (CBaseException* e) {
                    LogWarning("Failed to write data for channel %u because: %s", m_uChannelID, e->GetText());
                    e->Delete();
                }
            } catch (CBaseException* e) {
                LogWarning("Failed to write index for channel %u because: %s", m_uChannelID, e->GetText());
                e->Delete();
            }
        }
    }
    if (!written)
        LogWarning("CChannelSchedule::SetAllProgrammes failed");
    return written;
}

bool CChannelSchedule::PlaceNew(bool bFlushed)
{
    // The file is about to change under the recorded write time.
    m_bHaveWriteTime = false;
    const std::string newPath = GetNewFilePath();
    const std::string oldPath = ChannelFile(m_strFolder, m_uChannelID, ".old");
    LogDetail("CChannelSchedule::SetAllProgrammes rename current to old for %s to %s", m_strPath.c_str(),
              oldPath.c_str());
    // The current file is moved aside first; on a channel's first write there is none and this
    // step is skipped.
    if (plat::FileExists(m_strPath) && !MoveWithRetries(m_strPath, oldPath, bFlushed)) {
        LogWarning("CChannelSchedule::SetAllProgrammes Failed to rename current to old for %s to %s", m_strPath.c_str(),
                   oldPath.c_str());
        return false;
    }
    // Returning here leaves the previous listings in ".old", where RestoreInterruptedRewrite finds
    // them.
    if (!plat::FileExists(newPath)) {
        LogWarning("CChannelSchedule::SetAllProgrammes Failed, could not find %s to rename to %s", newPath.c_str(),
                   m_strPath.c_str());
        return false;
    }
    if (!MoveWithRetries(newPath, m_strPath, bFlushed)) {
        LogWarning("CChannelSchedule::SetAllProgrammes Failed to rename new to current");
        return false;
    }
    m_cache.clear();  // the programmes of the previous file
    return true;
}

// A failure is only logged; a leftover ".old" is ignored while ".dat" exists.
void CChannelSchedule::DeleteOld()
{
    const std::string oldPath = ChannelFile(m_strFolder, m_uChannelID, ".old");
    if (plat::FileExists(oldPath) && !plat::DeleteFile(oldPath))
        LogWarning("CChannelSchedule::SetAllProgrammes Failed to delete old file %s", oldPath.c_str());
}

// ---- Queries ----

bool CChannelSchedule::GetListingsBounds(uint32_t& uFirst, uint32_t& uLast)
{
    const COperation operation(*this);
    LogTrace("CChannelSchedule::GetListingsBounds channel %u", m_uChannelID);
    // The result is ignored: a failed load clears the index, so the function returns false below.
    LoadIndex();
    if (m_index.empty())
        return false;
    uFirst = m_index.front().start;
    // The end of the entry that starts last; it is not compared with the ends of the other
    // entries.
    uLast = m_index.back().end;
    LogTrace("CChannelSchedule::GetListingsBounds Listings for channel ID %u run from %s to %s", m_uChannelID,
             CDateTime(uFirst).GetDateTimeText().c_str(), CDateTime(uLast).GetDateTimeText().c_str());
    return true;
}

// The position of the first entry to list from uFrom: the entry starting exactly then, or the
// one on air then (ending at or after it), or the first starting after it.
size_t CChannelSchedule::FindStart(uint32_t uFrom) const
{
    // With entries 100–200, 200–300 and 300–400, a uFrom of 250 gives position 2, not an exact
    // match; entry 1 ends at 300, at or after 250, so 1 is returned. A uFrom of 200 matches entry
    // 1 exactly. With only 100–200 and 300–400, a uFrom of 200 returns 0, because an end equal to
    // uFrom counts.
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), uFrom,
                                     [](const ScheduleIndexEntry& e, uint32_t t) { return e.start < t; });
    size_t p = static_cast<size_t>(it - m_index.begin());
    const bool found = p < m_index.size() && m_index[p].start == uFrom;
    if (!found && p > 0 && m_index[p - 1].end >= uFrom)
        --p;
    return p;
}

// nPlace is only a tag in the log that tells which caller asked. An empty updating callback counts
// as not updating.
CProgrammePtr CChannelSchedule::MakePlaceholder(int nKind, uint32_t uStart, uint32_t uEnd,
                                                const CChannelAssignmentPtr& pAssignment, int nPlace) const
{
    std::string title;
    if (nKind == CProgramme::kGapPlaceholder) {
        if (!CProgramme::MakeResumeTitle(uEnd, title))
            LogWarning("  CChannelSchedule::Failed to GetLongDateText or GetTimeText [%u] - %d", m_uChannelID, nPlace);
    } else {
        title = m_isUpdating && m_isUpdating() ? "No listings available - currently updating, please wait"
                                               : "No listings available";
    }
    auto placeholder = std::make_shared<CProgramme>(std::move(title), std::string(), kPlaceholderCategory, uStart, uEnd,
                                                    0, m_uChannelID, pAssignment, std::vector<uint16_t>(), 0);
    placeholder->MarkPlaceholder(nKind);
    return placeholder;
}

bool CChannelSchedule::GetProgrammeList(uint32_t uFrom, uint32_t uTo, CProgrammeList& list,
                                        const CChannelAssignmentPtr& pAssignment, bool bPlaceholders)
{
    // Always true; a failure shows up as placeholders or as missing programmes.
    const COperation operation(*this);
    LoadIndex();
    ListLoaded(uFrom, uTo, list, pAssignment, bPlaceholders);
    return true;
}

void CChannelSchedule::ListLoaded(uint32_t uFrom, uint32_t uTo, CProgrammeList& list,
                                  const CChannelAssignmentPtr& pAssignment, bool bPlaceholders)
{
    LogTrace("CChannelSchedule::GetProgrammeList channel %u", m_uChannelID);
    const size_t p = FindStart(uFrom);
    // Only what this call adds counts: the list may already hold other channels' programmes.
    const size_t first = list.GetCount();
    auto addedAny = [&] { return list.GetCount() > first; };

    // The entries the walk lists, up to the first that starts at or after uTo. The file is read
    // only when one of their programmes is not in the cache, and then in one piece.
    size_t last = p;
    // last ends up at the first entry that starts at or after uTo, or at the end of the index.
    while (last < m_index.size() && m_index[last].start < uTo)
        ++last;
    bool bNeedFile = false;
    // Stops at the first programme not in the cache, because that alone means the file is needed.
    for (size_t i = p; i < last && !bNeedFile; ++i)
        bNeedFile = !IsCached(m_index[i], pAssignment);
    plat::ReadOnlyFile* pFile = nullptr;
    // Without an index, or when the file is needed but cannot be opened, the whole window becomes
    // one no-listings placeholder.
    if (!m_index.empty() && (!bNeedFile || (pFile = OpenChannelFile()))) {
        if (pFile)
            ReadSpan(*pFile, p, last, pAssignment, true);
        LogTrace("CChannelSchedule::GetProgrammeList opened %u", m_uChannelID);
        const size_t count = m_index.size();
        // A leading gap, before the first listed programme. With p at 0, uFrom 5000, the first
        // start 9000 and the month starting at 3000, the placeholder runs from 3000 to 9000; a
        // month start at or after 9000 leaves it at uFrom. With p above 0, the gap starts at the
        // previous entry's end, which lies before uFrom.
        if (bPlaceholders && p < count && uFrom < m_index[p].start) {
            uint32_t gapStart = uFrom;
            if (p > 0) {
                gapStart = m_index[p - 1].end;
            } else {
                const CDateTime now = CDateTime::Now();
                const CDateTime monthStart = CDateTime::FromLocal(now.GetYear(), now.GetMonth(), 1, 0, 0, 0);
                if (monthStart.IsValid() && monthStart.GetTime() >= 0 && monthStart.GetTime() < m_index[p].start)
                    gapStart = static_cast<uint32_t>(monthStart.GetTime());
            }
            list.Add(MakePlaceholder(CProgramme::kGapPlaceholder, gapStart, m_index[p].start, pAssignment, 1));
        }
        bool walkedPastEnd = true;
        bool addedInWalk = false;
        uint32_t previousEnd = 0;
        for (size_t i = p; i < count; ++i) {
            const ScheduleIndexEntry& entry = m_index[i];
            if (entry.start < uTo) {
                // A gap between two programmes listed by this walk, from the end of the last one
                // added.
                if (bPlaceholders && addedInWalk && previousEnd < entry.start && addedAny())
                    list.Add(MakePlaceholder(CProgramme::kGapPlaceholder, previousEnd, entry.start, pAssignment, 2));
                CProgrammePtr programme;
                if (LoadProgramme(entry, pAssignment, true, programme) == ReadResult::kOk) {
                    previousEnd = programme->GetEndTime();
                    addedInWalk = true;
                    list.Add(std::move(programme));
                } else {
                    LogWarning("Failed to load programme");
                }
                continue;
            }
            // An entry starting at or after uTo ends the walk, so no trailing no-listings
            // placeholder is added.
            walkedPastEnd = false;
            // A trailing gap from the previous entry's end to the next entry's start, when the
            // last listed programme ends before uTo.
            if (bPlaceholders && addedAny() && list.GetLast()->GetEndTime() < uTo) {
                const uint32_t gapStart = m_index[i > 0 ? i - 1 : 0].end;
                if (gapStart < entry.start)
                    list.Add(MakePlaceholder(CProgramme::kGapPlaceholder, gapStart, entry.start, pAssignment, 3));
            }
            break;
        }
        LogTrace("CChannelSchedule::GetProgrammeList closed %u", m_uChannelID);
        // The walk ran off the end of the index, also when p was already past it. The no-listings
        // stretch starts at the last listed end, or at uFrom minus the margin, and ends at uTo
        // plus the margin.
        if (bPlaceholders && walkedPastEnd) {
            const uint32_t start =
                addedAny() ? list.GetLast()->GetEndTime() : SubtractClamped(uFrom, kNoListingsMargin);
            const uint32_t end = AddClamped(uTo, kNoListingsMargin);
            if (start < end)
                list.Add(MakePlaceholder(CProgramme::kNoListingsPlaceholder, start, end, pAssignment, 0));
        }
    } else if (bPlaceholders) {
        list.Add(MakePlaceholder(CProgramme::kNoListingsPlaceholder, SubtractClamped(uFrom, kNoListingsMargin),
                                 AddClamped(uTo, kNoListingsMargin), pAssignment, 0));
    }
    LogTrace("CChannelSchedule::GetProgrammeList channel %u - finished", m_uChannelID);
}

bool CChannelSchedule::GetNextProgrammes(uint32_t uFrom, uint32_t nCount, CProgrammeList& list,
                                         const CChannelAssignmentPtr& pAssignment)
{
    const COperation operation(*this);
    LogTrace("CChannelSchedule::GetNextProgrammes channel %u", m_uChannelID);
    LoadIndex();
    const size_t p = FindStart(uFrom);
    if (nCount == 0 || p >= m_index.size())
        return true;
    // The window ends where the nCount-th entry from p ends, clamped to the last entry. With p 3,
    // nCount 2 and 10 entries, it ends at entry 4's end.
    const uint32_t to = m_index[std::min<size_t>(p + nCount, m_index.size()) - 1].end;
    const size_t first = list.GetCount();
    ListLoaded(uFrom, to, list, pAssignment, false);
    // When exactly two programmes were listed and the first is not on air, only the first is kept.
    if (list.GetCount() - first == 2 && !list.GetAt(first)->IsOnNow())
        list.RemoveAt(first + 1);
    return true;
}

void CChannelSchedule::GetProgrammeUpdatesList(uint32_t uDay, CProgrammeList& list,
                                               const CChannelAssignmentPtr& pAssignment)
{
    const COperation operation(*this);
    LogTrace("CChannelSchedule::GetProgrammeUpdatesList channel %u", m_uChannelID);
    LoadIndex();
    // A missing or unopenable file adds nothing to the list.
    if (!OpenChannelFile()) {
        LogTrace("CChannelSchedule::GetProgrammeUpdatesList channel %u - Failed to get file handle", m_uChannelID);
        return;
    }
    LogTrace("CChannelSchedule::GetProgrammeUpdatesList opened %u", m_uChannelID);
    for (const ScheduleIndexEntry& entry : m_index) {
        // Integer division by 86400 turns both times into whole-day numbers counted from zero. A
        // uDay of 172800 matches any update from 172800 to 259199.
        if (entry.updated / 86400 != uDay / 86400)
            continue;
        CProgrammePtr programme;
        // Not cached: each of these programmes is read from the file.
        const ReadResult result = LoadProgramme(entry, pAssignment, false, programme);
        // A failed read ends the scan but keeps what was added so far; a damaged record is
        // skipped.
        if (result == ReadResult::kFailed) {
            LogWarning("Failed to read required programme from channel %u", m_uChannelID);
            break;
        }
        if (result == ReadResult::kOk)
            list.Add(std::move(programme));
    }
    LogTrace("CChannelSchedule::GetProgrammeUpdatesList closed %u", m_uChannelID);
}

uint32_t CChannelSchedule::GetLastUpdateID()
{
    const COperation operation(*this);
    LoadIndex();
    LogTrace("CChannelSchedule::GetLastUpdateID channel %u, %u", m_uChannelID, m_header.lastUpdateId);
    // Reads 0 when no readable file was loaded, because the header was cleared.
    return m_header.lastUpdateId;
}

uint32_t CChannelSchedule::GetLastUpdateTime()
{
    const COperation operation(*this);
    LoadIndex();
    return m_header.lastUpdateTime;
}

uint32_t CChannelSchedule::GetLastUpdateDate()
{
    const COperation operation(*this);
    LogTrace("CChannelSchedule::GetLastUpdateDate channel %u", m_uChannelID);
    LoadIndex();
    LogTrace("CChannelSchedule::GetLastUpdateDate opened %u", m_uChannelID);
    // The latest update date among the entries, or 0 for an empty channel.
    uint32_t latest = 0;
    for (const ScheduleIndexEntry& entry : m_index)
        latest = std::max(latest, entry.updated);
    LogTrace("CChannelSchedule::GetLastUpdateDate closed %u", m_uChannelID);
    return latest;
}
