// One channel's listings file in the schedule folder: keeps the file's index in memory, reads
// programme records on demand (caching the programmes it builds), answers the per-channel
// questions of the programme database with placeholders for gaps, and rewrites the whole file
// safely when new listings are absorbed. Every operation holds the object's lock and first
// brings the index up to date with the file. The file's layout is in ScheduleFormat.h.
//
// The rewrite. A channel's listings live in "<id>.dat"; SetAllProgrammes never writes that file
// in place but writes "<id>.new" and rotates it in, keeping the previous file as "<id>.old" until
// the new one is in place.
//
// What it guarantees, whenever the program stops (crash, kill, a failed call):
//   - every open of ".dat" finds either the previous listings or the complete new ones, never a
//     mix and never a half-written file;
//   - the previous listings are deleted only once the new ones are in ".dat";
//   - SetAllProgrammes answers true only when the new listings are in ".dat". When it answers
//     false, or stops part-way, the previous listings are in ".dat" or in ".old", from where the
//     next operation on the channel puts them back. Only the listings being written are lost
//     (after a stop their update file is still pending: the absorber deletes it only after
//     absorbing it);
//   - GetAllProgrammes answers false, not an empty list, when stored listings could not be read
//     (the file could not be opened or read, or a rewrite waits to be restored), so an absorb
//     (read, merge, rewrite) never rewrites a channel from nothing; a file whose content does not
//     hold together counts as empty and is rewritten.
//   After a power cut the same holds: ".new" reaches the disk before it is renamed, and the
//   folder after the renames, before ".old" is deleted (and, in a batch, before the absorber
//   deletes the update files the batch came from).
//
// Invariants:
//   1. ".dat" changes only by a rename onto it: of a ".new" that was written and closed in full
//      (step 4), or of ".old" (restore). No byte of ".dat" is written in place.
//   2. ".old" without ".dat" means a rewrite between its steps 2 and 4, or one that stopped there;
//      ".old" then holds the only copy of the previous listings.
//   3. ".old" is deleted (step 5) only after step 4 put the new file in place. A stale ".old"
//      beside a ".dat" (its deletion failed) is replaced by the next rewrite's step 2.
//   4. Every operation goes through LoadIndex, which restores an interrupted rewrite before it
//      reads. The restore moves ".old" only onto a missing ".dat", in one step that refuses to
//      replace one, so a reader that restores while another object's rewrite reaches step 4
//      cannot put the previous listings over the new.
//   5. While ".old" waits to be restored, the channel is unreadable, not empty: LoadIndex and
//      GetAllProgrammes answer false (invariant 2 says why).
//   6. One writer per channel file: the database keeps one object per channel, and every step
//      runs under its m_lock. The share lock on ".new" while it is written keeps other writers
//      out of step 1, not out of the renames.
//   7. The index in memory follows the file: a rewrite forgets the write time it was read at, so
//      the next operation rereads the index, and the programme cache goes with the old index.
//
// States of a channel's files ("prev" the listings before a rewrite, "new" those it writes), and
// the steps of SetAllProgrammes and LoadIndex that move between them:
//
//                   1. write and close ".new" (a leftover one is truncated)
//   .dat=prev  ---------------------------------------------->  .dat=prev  .new=new
//    STORED    <----------------------------------------------   WRITTEN
//       ^       a failure in 1 or 2: SetAllProgrammes answers          |
//       |       false; a ".new" left behind is never read              | 2. MoveWithRetries
//       |                                                              |    .dat -> .old (none
//       |                                                              v    on a first rewrite)
//       |    RestoreInterruptedRewrite (first step of LoadIndex):   .old=prev  .new=new
//       +----------------- .old -> .dat, ".new" left -------------  ASIDE
//       |                                                              |
//       |                                                              | 3. ".new" still there,
//       |                                                              | 4. MoveWithRetries
//       |                                                              |    .new -> .dat
//       |   5. delete ".old" (when it fails, the next 2. replaces it)  v
//       +---------------------------------------------------------  .dat=new  .old=prev
//      (STORED, now with the new listings)                          PLACED
//
//   A failure in 3 or 4 leaves ASIDE and answers false; the next operation restores.
//
// In a batch (the absorber's CPendingRewrites) the steps are split: WriteNewFile is step 1 for
// many channels, then the batch flushes all their ".new" files at once, PlaceNewFile takes steps
// 2 to 4 of each without flushing again, the batch flushes the folder once, and DeleteOldFile is
// step 5. Between the halves the channel is in WRITTEN, which readers see as STORED.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "listings/Programme.h"
#include "listings/ScheduleFormat.h"
#include "platform/File.h"
#include "platform/ReadOnlyFile.h"

class CChannelSchedule {
public:
    // The schedule folder ends in "/". isUpdating, when given, tells whether a listings update
    // is under way, which the "No listings available" placeholders mention.
    CChannelSchedule(std::string strScheduleFolder, uint32_t uChannelID, bool bCaching,
                     std::function<bool()> isUpdating = {});
    CChannelSchedule(const CChannelSchedule&) = delete;
    CChannelSchedule& operator=(const CChannelSchedule&) = delete;

    uint32_t GetChannelID() const { return m_uChannelID; }
    const std::string& GetFilePath() const { return m_strPath; }

    // Rereads the index when the file changed. A missing file makes the channel empty. False
    // when the file exists but could not be opened or read; the next call then tries again.
    bool Load();

    // All programmes ending after the cut-off, in file order. False (and an empty list) when the
    // file exists but could not be read, so that nothing is rewritten from a partial view;
    // a missing file gives true and an empty list. Records that are damaged are skipped.
    bool GetAllProgrammes(CProgrammeList& list, uint32_t uCutOff);
    // Writes the programmes (sorted by start) to a new file and rotates it into place. True when
    // the new file is in place; every failure is logged and leaves the stored listings readable.
    bool SetAllProgrammes(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID);
    // The rewrite in halves, for a batch (see the top of this file). Only one batch may hold a
    // channel's ".new" at a time, and no SetAllProgrammes of the channel may run meanwhile.
    bool WriteNewFile(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID);
    bool PlaceNewFile();  // ".new" flushed by the batch
    void DeleteOldFile();  // once the folder is flushed
    std::string GetNewFilePath() const;

    // False when the channel has no programmes.
    bool GetListingsBounds(uint32_t& uFirst, uint32_t& uLast);
    // Appends the programmes of [from, to) to the list, starting with the one on air at "from";
    // with placeholders on, gaps and missing listings are filled with placeholder programmes.
    bool GetProgrammeList(uint32_t uFrom, uint32_t uTo, CProgrammeList& list, const CChannelAssignmentPtr& pAssignment,
                          bool bPlaceholders);
    // Appends the programme on air at "from" and those after it, count in all.
    bool GetNextProgrammes(uint32_t uFrom, uint32_t nCount, CProgrammeList& list,
                           const CChannelAssignmentPtr& pAssignment);
    // Appends the programmes absorbed on the same UTC day as uDay.
    void GetProgrammeUpdatesList(uint32_t uDay, CProgrammeList& list, const CChannelAssignmentPtr& pAssignment);

    uint32_t GetLastUpdateID();
    uint32_t GetLastUpdateTime();
    uint32_t GetLastUpdateDate();  // the latest absorption time of a programme, 0 when empty

    void FlushProgrammeCache();

private:
    enum class ReadResult { kOk, kDamaged, kFailed };
    struct CacheKey {
        const void* assignment;
        uint32_t start;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        size_t operator()(const CacheKey& k) const { return std::hash<const void*>()(k.assignment) * 31 + k.start; }
    };

    // Holds the object's lock for one public operation; when the operation ends, the file it
    // opened is closed and the bytes it read are let go.
    class COperation {
    public:
        explicit COperation(CChannelSchedule& schedule) : m_schedule(schedule), m_guard(schedule.m_lock) {}
        ~COperation() { m_schedule.EndOperation(); }
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;

    private:
        CChannelSchedule& m_schedule;
        std::lock_guard<std::mutex> m_guard;
    };

    bool LoadIndex();
    // Reads the index of the file as the open found it.
    bool ReadIndex(plat::ReadOnlyFile& file);
    void ClearIndex();
    // False when ".old" waits without ".dat" and could not be put back.
    bool RestoreInterruptedRewrite();
    // The operation's open file, opened (sharing it only with readers) when it is not yet; null
    // when it is missing (then *pbMissing is set) or stayed locked by a writer.
    plat::ReadOnlyFile* OpenChannelFile(bool* pbMissing = nullptr);
    void EndOperation();
    bool IsCached(const ScheduleIndexEntry& entry, const CChannelAssignmentPtr& pAssignment) const;
    bool RecordInData(const ScheduleIndexEntry& entry) const;
    // Reads the records of entries [first, last) that LoadProgramme will want (not cached, not
    // already read) in one piece when they lie close together.
    void ReadSpan(plat::ReadOnlyFile& file, size_t nFirst, size_t nLast, const CChannelAssignmentPtr& pAssignment,
                  bool bUseCache);
    ReadResult LoadProgramme(const ScheduleIndexEntry& entry, const CChannelAssignmentPtr& pAssignment, bool bUseCache,
                             CProgrammePtr& out);
    // GetProgrammeList's work on an index already brought up to date.
    void ListLoaded(uint32_t uFrom, uint32_t uTo, CProgrammeList& list, const CChannelAssignmentPtr& pAssignment,
                    bool bPlaceholders);
    size_t FindStart(uint32_t uFrom) const;
    CProgrammePtr MakePlaceholder(int nKind, uint32_t uStart, uint32_t uEnd, const CChannelAssignmentPtr& pAssignment,
                                  int nPlace) const;
    // The rewrite's steps, under the operation's lock: 1, then 2 to 4 (with every rename durable
    // unless the batch flushed ".new" and will flush the folder), then 5.
    bool WriteNew(const CProgrammeList& list, uint32_t uLastUpdateTime, uint32_t uUpdateID);
    bool PlaceNew(bool bFlushed);
    void DeleteOld();
    bool MoveWithRetries(const std::string& strFrom, const std::string& strTo, bool bFlushed);

    const uint32_t m_uChannelID;
    const std::string m_strFolder;
    const std::string m_strPath;
    const bool m_bCaching;
    const std::function<bool()> m_isUpdating;
    const CChannelAssignmentPtr m_pOwnAssignment;  // carries only the channel id

    std::mutex m_lock;
    bool m_bHaveWriteTime = false;  // the index reflects the file as last written at m_lastWrite
    // A record outside the data has been reported since the index was read: a file cut short
    // is named once, not once per record.
    bool m_bReportedOutside = false;
    plat::FileTime m_lastWrite = 0;
    std::vector<ScheduleIndexEntry> m_index;
    uint32_t m_uDataOffset = 0;  // 0: no record can be read
    uint64_t m_uDataSize = 0;
    ScheduleHeader m_header;
    std::vector<uint8_t> m_buffer;  // one record
    // For the length of one operation: the open file, the bytes of its start that the index was
    // read with, and a run of records read in one piece (from m_uSpanStart in the file).
    // Bytes about to be read over are not cleared first.
    struct Bytes {
        std::unique_ptr<uint8_t[]> p;
        size_t n = 0;
        uint8_t* Resize(size_t nSize);  // keeps the first min(n, nSize) bytes
        void Free() { p.reset(), n = 0; }
    };
    plat::ReadOnlyFile m_file;
    Bytes m_head;
    Bytes m_span;
    uint64_t m_uSpanStart = 0;
    std::unordered_map<CacheKey, CProgrammePtr, CacheKeyHash> m_cache;
};
