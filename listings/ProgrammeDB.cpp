// The programme database: schedule cache, listings span, merge rule and the list operations.
#include "listings/ProgrammeDB.h"

#include <algorithm>

#include "foundation/Exceptions.h"
#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "listings/DateTime.h"
#include "listings/PendingRewrites.h"
#include "listings/ProgrammeDetails.h"
#include "listings/ProgrammesDatabaseBackgroundProcess.h"
#include "listings/UniqueList.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

std::string TimeText(uint32_t uTime)
{
    return CDateTime(uTime).GetDateTimeText();
}

}  // namespace

CProgrammeDBFlat::CProgrammeDBFlat(std::string strScheduleFolder, std::string strPendingFolder, ProgrammeDBHooks hooks)
    : m_strScheduleFolder(std::move(strScheduleFolder)), m_strPendingFolder(std::move(strPendingFolder)),
      m_hooks(std::move(hooks)), m_pAbsorber(std::make_unique<CProgrammesDatabaseBackgroundProcess>(*this))
{}

CProgrammeDBFlat::~CProgrammeDBFlat()
{
    m_pAbsorber->Close();
}

void CProgrammeDBFlat::Close()
{
    LogInfo("Database closing down");
    m_pAbsorber->Close();
    LogInfo("Database closed");
}

void CProgrammeDBFlat::FlushProgrammeCaches()
{
    std::lock_guard lock(m_cacheLock);
    for (auto& [id, pSchedule] : m_schedules)
        pSchedule->FlushProgrammeCache();
}

CChannelSchedule& CProgrammeDBFlat::GetSchedule(uint32_t uChannelID)
{
    std::lock_guard lock(m_cacheLock);
    return GetScheduleLocked(uChannelID);
}

CChannelSchedule& CProgrammeDBFlat::GetScheduleLocked(uint32_t uChannelID)
{
    std::unique_ptr<CChannelSchedule>& pSchedule = m_schedules[uChannelID];
    // Not loaded here: every operation of a schedule loads its index first, and the first one
    // then reads what it needs from the file it opened for the index.
    if (!pSchedule)
        pSchedule = std::make_unique<CChannelSchedule>(m_strScheduleFolder, uChannelID, true, m_hooks.isUpdating);
    return *pSchedule;
}

void CProgrammeDBFlat::FillLineUp(CChannelAssignmentList& list) const
{
    if (m_hooks.fillLineUp)
        m_hooks.fillLineUp(list);
    else
        CChannelGroups::Instance().FillAssignmentList(list);
}

bool CProgrammeDBFlat::IsChannelOutOfDate(uint32_t uChannelID, uint32_t uRemoteTime)
{
    try {
        const uint32_t uLast = GetSchedule(uChannelID).GetLastUpdateTime();
        LogInfo("CProgrammeDBFlat::IsChannelOutOfDate for channel ID %u last update time %s, remote file time %s",
                uChannelID, TimeText(uLast).c_str(), TimeText(uRemoteTime).c_str());
        return uLast < uRemoteTime;
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::IsChannelOutOfDate with error %s", e->GetText());
        e->Delete();
        return false;
    }
}

uint32_t CProgrammeDBFlat::GetChannelLastUpdateID(uint32_t uChannelID)
{
    try {
        return GetSchedule(uChannelID).GetLastUpdateID();
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::GetChannelLastUpdateID with error %s", e->GetText());
        e->Delete();
        return 0;
    }
}

uint32_t CProgrammeDBFlat::GetChannelLastUpdateDate(uint32_t uChannelID)
{
    try {
        return GetSchedule(uChannelID).GetLastUpdateDate();
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::GetChannelLastUpdateDate with error %s", e->GetText());
        e->Delete();
        return 0;
    }
}

uint32_t CProgrammeDBFlat::GetLineUpLastUpdateDate()
{
    CChannelAssignmentList lineUp;
    FillLineUp(lineUp);
    uint32_t uLatest = 0;
    for (size_t i = 0; i < lineUp.GetCount(); ++i)
        if (CChannelAssignmentPtr pAssignment = lineUp.GetAt(i))
            uLatest = std::max(uLatest, GetChannelLastUpdateDate(pAssignment->GetChannelID()));
    return uLatest;
}

void CProgrammeDBFlat::AddWithMergeRule(CProgrammeList& list, CProgrammePtr pProgramme)
{
    const int32_t nStart = int32_t(pProgramme->GetStartTime());
    const int32_t nEnd = int32_t(pProgramme->GetEndTime());
    // The first programme that does not start before the new one.
    size_t lo = 0, hi = list.GetCount();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (int32_t(list.GetAt(mid)->GetStartTime()) < nStart)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t at = lo;
    if (at < list.GetCount() && int32_t(list.GetAt(at)->GetStartTime()) == nStart)
        list.RemoveAt(at);
    list.InsertAt(at, std::move(pProgramme));
    while (at + 1 < list.GetCount() && int32_t(list.GetAt(at + 1)->GetStartTime()) < nEnd)
        list.RemoveAt(at + 1);
    while (at > 0 && int32_t(list.GetAt(at - 1)->GetEndTime()) > nStart) {
        list.RemoveAt(at - 1);
        --at;
    }
}

bool CProgrammeDBFlat::MergeIntoChannel(uint32_t uChannelID, const std::vector<CProgrammePtr>& programmes,
                                        uint32_t uLastUpdateTime, uint32_t uUpdateID, uint32_t uCutOff,
                                        const char* pszOperation, CPendingRewrites* pBatch)
{
    CChannelSchedule& schedule = GetSchedule(uChannelID);
    // The channel's file must hold what the batch wrote for it before it is read again.
    if (pBatch && (pBatch->Holds(schedule) || pBatch->IsFull()))
        pBatch->PlaceAll();
    CProgrammeList list;
    if (!schedule.GetAllProgrammes(list, uCutOff)) {
        LogWarning("CProgrammeDBFlat::%s - Failed to get all programmes", pszOperation);
        return false;
    }
    const bool bLogEach = IsLogLevelOn(2);  // the time texts are costly to make for nothing
    for (const CProgrammePtr& pProgramme : programmes) {
        AddWithMergeRule(list, pProgramme);
        if (bLogEach)
            LogDetail("update(%u): %s - %s\n", uUpdateID, TimeText(pProgramme->GetStartTime()).c_str(),
                      pProgramme->GetTitle().c_str());
    }
    if (!pBatch)
        return schedule.SetAllProgrammes(list, uLastUpdateTime, uUpdateID);
    if (!schedule.WriteNewFile(list, uLastUpdateTime, uUpdateID))
        return false;
    pBatch->Add(schedule);
    return true;
}

bool CProgrammeDBFlat::UpdateChannelProgrammes(uint32_t uChannelID, const CProgrammeList& programmes,
                                               uint32_t uLastUpdateTime, uint32_t uUpdateID, uint32_t uCutOff)
{
    try {
        ForgetListingsBounds();
        const bool bDone = MergeIntoChannel(uChannelID, {programmes.begin(), programmes.end()}, uLastUpdateTime,
                                            uUpdateID, uCutOff, "UpdateChannelProgrammes");
        ForgetListingsBounds();
        return bDone;
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::UpdateChannelProgrammes with error %s", e->GetText());
        e->Delete();
        return false;
    }
}

void CProgrammeDBFlat::ListUniques(ChannelPlan& channel, CUniqueProgrammeList& programmes, CUniquePersonList& people)
{
    std::vector<std::string> titles, names;
    titles.reserve(channel.programmes.size());
    for (const PlannedProgramme& planned : channel.programmes)
        if (planned.bStartValid) {
            // Every role's names join the person list; only the people section is read.
            CProgrammeDetails::AppendPeople(planned.strDescription, names);
            titles.push_back(planned.strTitle);
        }
    people.AddAll(std::move(names));
    programmes.AddAll(std::move(titles));
    channel.bListed = true;
}

bool CProgrammeDBFlat::AbsorbChannelPlans(ListingsPlan plan, uint32_t uLastUpdateTime, uint32_t uUpdateID,
                                          CUniqueProgrammeList* pProgrammes, CUniquePersonList* pPeople,
                                          uint32_t uCutOff, CPendingRewrites* pBatch)
{
    LogInfo("CProgrammeDBFlat::AbsorbChannelPlans for channel last update time %s", TimeText(uLastUpdateTime).c_str());
    ForgetListingsBounds();
    const uint32_t uNow = uint32_t(plat::NowUnix());
    for (ChannelPlan& channel : plan) {
        try {
            std::vector<CProgrammePtr> programmes;
            programmes.reserve(channel.programmes.size());
            if (pProgrammes && pPeople && !channel.bListed)
                ListUniques(channel, *pProgrammes, *pPeople);
            // The plan is ours: its texts move into the programmes.
            for (PlannedProgramme& planned : channel.programmes) {
                if (!planned.bStartValid) {
                    LogWarning("CProgrammeDBFlat::AbsorbChannelPlans - Skipped '%s' on channel %u: no valid start",
                               planned.strTitle.c_str(), channel.uChannelID);
                    continue;
                }
                const uint64_t uEnd = uint64_t(planned.uStart) + uint64_t(planned.nDuration) * 60;
                programmes.push_back(std::make_shared<CProgramme>(
                    std::move(planned.strTitle), std::move(planned.strDescription), planned.nCategoryID, planned.uStart,
                    uint32_t(std::min<uint64_t>(uEnd, UINT32_MAX)), planned.uProgrammeID, channel.uChannelID, nullptr,
                    std::move(planned.keywords), uNow));
            }
            if (!MergeIntoChannel(channel.uChannelID, programmes, uLastUpdateTime, uUpdateID, uCutOff,
                                  "AbsorbChannelPlans", pBatch))
                LogWarning("CProgrammeDBFlat::AbsorbChannelPlans - Failed to update channel %u", channel.uChannelID);
        } catch (CBaseException* e) {
            LogWarning("CProgrammeDBFlat::AbsorbChannelPlans - Failed to find channel (%s)", e->GetText());
            e->Delete();
        }
    }
    // A span worked out while the files were being rewritten may mix old and new files.
    ForgetListingsBounds();
    if (pBatch)
        pBatch->Then([this] { ForgetListingsBounds(); });
    return true;
}

void CProgrammeDBFlat::ForgetListingsBounds()
{
    std::lock_guard lock(m_dbLock);
    m_uFirst = m_uLast = 0;
    plat::DeleteFile(m_strScheduleFolder + kCachedSpanFile);
}

void CProgrammeDBFlat::GetListingsBounds(uint32_t& uFirst, uint32_t& uLast)
{
    std::lock_guard lock(m_dbLock);
    try {
        const std::string path = m_strScheduleFolder + kCachedSpanFile;
        std::vector<uint8_t> bytes;
        if (m_uFirst == 0 && m_uLast == 0 && ReadWholeFile(path, bytes) && bytes.size() >= 8) {
            auto u32 = [&](size_t at) {
                return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                       uint32_t(bytes[at + 3]) << 24;
            };
            m_uFirst = u32(0);
            m_uLast = u32(4);
        }
        if (m_uFirst == 0 && m_uLast == 0) {
            LogInfo("GetListingsBounds");
            uint32_t uLow = uint32_t(plat::NowUnix()), uHigh = uLow;
            CChannelAssignmentList lineUp;
            FillLineUp(lineUp);
            for (size_t i = 0; i < lineUp.GetCount(); ++i) {
                CChannelAssignmentPtr pAssignment = lineUp.GetAt(i);
                uint32_t uChannelFirst = 0, uChannelLast = 0;
                if (pAssignment &&
                    GetSchedule(pAssignment->GetChannelID()).GetListingsBounds(uChannelFirst, uChannelLast)) {
                    uLow = std::min(uLow, uChannelFirst);
                    uHigh = std::max(uHigh, uChannelLast);
                }
            }
            LogInfo("Listings run from %s to %s", TimeText(uLow).c_str(), TimeText(uHigh).c_str());
            m_uFirst = uLow;
            m_uLast = uHigh;
            const uint8_t bytesOut[8] = {uint8_t(uLow),        uint8_t(uLow >> 8),  uint8_t(uLow >> 16),
                                         uint8_t(uLow >> 24),  uint8_t(uHigh),      uint8_t(uHigh >> 8),
                                         uint8_t(uHigh >> 16), uint8_t(uHigh >> 24)};
            plat::WriteFileReplacing(path, bytesOut, sizeof bytesOut);
        }
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::GetListingsBounds with error %s", e->GetText());
        e->Delete();
    }
    uFirst = m_uFirst;
    uLast = m_uLast;
}

bool CProgrammeDBFlat::IsListingsEmpty()
{
    uint32_t uFirst = 0, uLast = 0;
    GetListingsBounds(uFirst, uLast);
    return uFirst == uLast;
}

void CProgrammeDBFlat::GetProgrammeList(const CChannelAssignmentPtr& pAssignment, uint32_t uFrom, uint32_t uTo,
                                        CProgrammeList& list, bool bPlaceholders)
{
    list.RemoveAll();
    if (uTo < uFrom)
        return;  // a range that ends before it starts holds nothing, not even a placeholder
    try {
        if (pAssignment) {
            if (!GetSchedule(pAssignment->GetChannelID())
                     .GetProgrammeList(uFrom, uTo, list, pAssignment, bPlaceholders))
                LogWarning("CProgrammeDBFlat::GetProgrammeList failed to get programme list");
            return;
        }
        CChannelAssignmentList lineUp;
        FillLineUp(lineUp);
        for (size_t i = 0; i < lineUp.GetCount(); ++i) {
            CChannelAssignmentPtr pEntry = lineUp.GetAt(i);
            if (pEntry &&
                !GetSchedule(pEntry->GetChannelID()).GetProgrammeList(uFrom, uTo, list, pEntry, bPlaceholders))
                LogWarning("CProgrammeDBFlat::GetProgrammeList (multi) failed to get programme list");
        }
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::GetChannelProgrammeMap with error %s", e->GetText());
        e->Delete();
    }
}

void CProgrammeDBFlat::GetChannelProgrammeMap(ChannelProgrammeMap& map, uint32_t uFrom, uint32_t uTo)
{
    if (uTo < uFrom)
        return;
    ForEachChannelShared(map, "GetChannelProgrammeMap", [&](CChannelSchedule& schedule, auto& entry) {
        schedule.GetProgrammeList(uFrom, uTo, entry.second, entry.first, true);
    });
}

void CProgrammeDBFlat::GetNextProgsChannelProgrammesMap(ChannelProgrammeMap& map, uint32_t uFrom, uint32_t nCount)
{
    if (nCount == 0)
        return;
    ForEachChannelShared(map, "GetNextProgsChannelProgrammesMap", [&](CChannelSchedule& schedule, auto& entry) {
        schedule.GetNextProgrammes(uFrom, nCount, entry.second, entry.first);
    });
}

template <class Work>
void CProgrammeDBFlat::ForEachChannelShared(ChannelProgrammeMap& map, const char* pszOperation, const Work& work)
{
    // Each channel has a file and a lock of its own, so the channels of a question are shared
    // between the cores: a cold question is mostly opening, reading and deciphering each file.
    // The schedules are looked up (and made) first under one taking of the cache's lock, which
    // the cores would otherwise contend for at every channel.
    std::vector<CChannelSchedule*> schedules(map.size(), nullptr);
    try {
        std::lock_guard lock(m_cacheLock);
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i].first)
                schedules[i] = &GetScheduleLocked(map[i].first->GetChannelID());
    } catch (const std::bad_alloc&) {
        // the channels not looked up are looked up one by one below
    }
    plat::ShareAcrossCores(map.size(), [&](size_t i) {
        auto& entry = map[i];
        if (!entry.first)
            return;
        try {
            work(schedules[i] ? *schedules[i] : GetSchedule(entry.first->GetChannelID()), entry);
        } catch (CBaseException* e) {
            LogWarning("CProgrammeDBFlat::%s with error %s", pszOperation, e->GetText());
            e->Delete();
        } catch (const std::bad_alloc&) {
            LogWarning("CProgrammeDBFlat::%s with error %s", pszOperation, "Out of memory");
        }
    });
}

void CProgrammeDBFlat::GetProgrammeUpdatesOfDay(uint32_t uDay, CProgrammeList& list,
                                                const CChannelAssignmentList& assignments)
{
    try {
        for (size_t i = 0; i < assignments.GetCount(); ++i)
            if (CChannelAssignmentPtr pAssignment = assignments.GetAt(i))
                GetSchedule(pAssignment->GetChannelID()).GetProgrammeUpdatesList(uDay, list, pAssignment);
    } catch (CBaseException* e) {
        LogWarning("CProgrammeDBFlat::GetProgrammeUpdatesOfDay with error %s", e->GetText());
        e->Delete();
    }
}

bool CProgrammeDBFlat::IsUpdateFileQueued(uint32_t uChannelID, uint32_t uUpdateID) const
{
    return m_pAbsorber->IsQueued(m_strPendingFolder + std::to_string(uChannelID) + "-" + std::to_string(uUpdateID) +
                                 ".up");
}

bool CProgrammeDBFlat::IsAbsorberBusy() const
{
    return m_pAbsorber->IsBusy();
}

void CProgrammeDBFlat::AbsorbFile(const std::string& strPath)
{
    m_pAbsorber->AbsorbNewFile(strPath);
}

void CProgrammeDBFlat::SetAbsorberQuietPeriod(uint32_t uMilliseconds)
{
    m_pAbsorber->SetQuietPeriod(uMilliseconds);
}

void CProgrammeDBFlat::NotifyListingsAbsorbed() const
{
    if (m_hooks.onListingsAbsorbed)
        m_hooks.onListingsAbsorbed();
}

void CProgrammeDBFlat::NotifyFileProcessed(const std::string& strPath, const std::string& strResult) const
{
    if (m_hooks.onFileProcessed)
        m_hooks.onFileProcessed(strPath, strResult);
}
