// The background absorber's queue and worker thread.
#include "listings/ProgrammesDatabaseBackgroundProcess.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "listings/PendingRewrites.h"
#include "listings/ProgrammeDB.h"
#include "listings/UniqueList.h"
#include "listings/UpdateFile.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/WorkerBusy.h"

namespace {

constexpr uint32_t kCutOffSeconds = 1440 * 60;

// Whether the name is that of an update file (rather than a marker or anything else).
bool IsUpdateFileName(const std::string& strName)
{
    return !StartsWithFolded(strName, "QVFCDF") && NamesEqual(ExtensionOf(strName), "up");
}

}  // namespace

// An update file decoded on a thread of its own while the worker merges the file before it, so
// that reading, deciphering and inflating one file and writing the channels of another share the
// two cores.
class CProgrammesDatabaseBackgroundProcess::CDecodeAhead {
public:
    explicit CDecodeAhead(std::string strPath) : m_strPath(std::move(strPath)), m_thread([this] { Decode(); }) {}
    ~CDecodeAhead()
    {
        if (m_thread.Joinable())
            m_thread.Join();
        if (m_pFailure)
            m_pFailure->Delete();
    }
    CDecodeAhead(const CDecodeAhead&) = delete;
    CDecodeAhead& operator=(const CDecodeAhead&) = delete;

    const std::string& GetPath() const { return m_strPath; }
    // Waits for the decoding and gives its plan, or throws what ReadUpdateFile threw.
    ListingsPlan TakePlan()
    {
        m_thread.Join();
        if (CBaseException* e = std::exchange(m_pFailure, nullptr))
            throw e;
        if (m_bOutOfMemory)
            throw std::bad_alloc();
        return std::move(m_plan);
    }

private:
    void Decode()
    {
        try {
            m_plan = ReadUpdateFile(m_strPath);
            CProgrammeDBFlat::FindPeople(m_plan);
        } catch (CBaseException* e) {
            m_pFailure = e;
        } catch (const std::bad_alloc&) {
            m_bOutOfMemory = true;
        }
    }

    const std::string m_strPath;
    ListingsPlan m_plan;
    CBaseException* m_pFailure = nullptr;
    bool m_bOutOfMemory = false;
    plat::Thread m_thread;  // last, so that it starts once the rest is made
};

CProgrammesDatabaseBackgroundProcess::CProgrammesDatabaseBackgroundProcess(CProgrammeDBFlat& database)
    : m_database(database)
{}

CProgrammesDatabaseBackgroundProcess::~CProgrammesDatabaseBackgroundProcess()
{
    Close();
}

void CProgrammesDatabaseBackgroundProcess::AbsorbNewFile(const std::string& strPath)
{
    LogInfo("CProgrammesDatabaseBackgroundProcess::AbsorbNewFile -  %s", strPath.c_str());
    std::lock_guard threadLock(m_threadLock);
    if (m_abort.IsSet()) {
        LogInfo("PDB BP - Thread got abort flag 2");
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_queue.push_back(strPath);
    }
    if (!m_pThread)
        m_pThread = std::make_unique<plat::Thread>([this] { Run(); });
    m_work.Set();
}

void CProgrammesDatabaseBackgroundProcess::Close()
{
    std::lock_guard threadLock(m_threadLock);
    m_abort.Set();
    if (!m_pThread)
        return;
    LogInfo("PDB BP - Closing");
    LogInfo("PDB BP - waiting to close thread");
    m_pThread->Join();
    m_pThread.reset();
    LogInfo("PDB BP - Closed");
}

bool CProgrammesDatabaseBackgroundProcess::IsQueued(const std::string& strPath) const
{
    std::lock_guard lock(m_lock);
    for (const std::deque<std::string>* paths : {&m_inHand, &m_queue})
        for (const std::string& path : *paths)
            if (NamesEqual(path, strPath))
                return true;
    return false;
}

bool CProgrammesDatabaseBackgroundProcess::IsBusy() const
{
    std::lock_guard lock(m_lock);
    return !m_queue.empty() || !m_inHand.empty();
}

bool CProgrammesDatabaseBackgroundProcess::Aborted() const
{
    if (!m_abort.IsSet())
        return false;
    LogInfo("PDB BP - Thread got abort flag 2");
    return true;
}

bool CProgrammesDatabaseBackgroundProcess::GetNextFile(std::string& strPath)
{
    std::lock_guard lock(m_lock);
    if (m_abort.IsSet()) {
        LogInfo("PDB BP - GetNextFile got abort flag");
        return false;
    }
    if (m_queue.empty())
        return false;
    strPath = std::move(m_queue.front());
    m_queue.pop_front();
    m_inHand.push_back(strPath);
    return true;
}

void CProgrammesDatabaseBackgroundProcess::Run()
{
    LogInfo("PDB BP - Running");
    const std::string& folder = m_database.GetScheduleFolder();
    std::shared_ptr<CUniqueProgrammeList> pProgrammes;
    std::shared_ptr<CUniquePersonList> pPeople;
    bool bWasEmpty = true;
    try {
        pProgrammes = CUniqueProgrammeList::GetShared(folder);
        pPeople = CUniquePersonList::GetShared(folder);
        bWasEmpty = m_database.IsListingsEmpty();
    } catch (CBaseException* e) {
        // Nothing can be absorbed; the files stay for the next run's start-up pass.
        LogWarning("PDB BP - Could not start because %s", e->GetText());
        e->Delete();
        return;
    } catch (const std::bad_alloc&) {
        LogWarning("PDB BP - Could not start because %s", "Out of memory");
        return;
    }

    while (!Aborted()) {
        const int nEvent = plat::WaitAny({&m_abort, &m_work}, m_uQuietPeriod);
        if (nEvent == 0) {
            LogInfo("PDB BP - Thread got abort flag");
            break;
        }
        if (nEvent == plat::kWaitTimeout) {
            if (m_nProcessed > 0 && !bWasEmpty) {
                LogInfo("PDB BP - ListingsProcessFinished");
                m_database.NotifyListingsAbsorbed();
            }
            m_nProcessed = 0;
            continue;
        }
        const plat::WorkerBusy busy;  // the virtual timer clock waits while files are absorbed
        bool bAbsorbed = false;
        std::string path;
        CPendingRewrites batch(folder);
        while (GetNextFile(path)) {
            ++m_nProcessed;
            bAbsorbed = true;
            LogInfo("CProgrammesDatabaseBackgroundProcess::Run Processing file - %s", path.c_str());
            ProcessFile(path, *pProgrammes, *pPeople, batch);
        }
        batch.PlaceAll();  // the files absorbed are deleted once their channels are in place
        m_pAhead.reset();  // a file decoded ahead of an abort stays queued on disk
        if (bAbsorbed) {
            pProgrammes->Save();
            pPeople->Save();
            CUniqueProgrammeList::DropShared();
            CUniquePersonList::DropShared();
        }
    }
    LogInfo("PDB BP - Run finished");
}

void CProgrammesDatabaseBackgroundProcess::ProcessFile(const std::string& strPath, CUniqueProgrammeList& programmes,
                                                       CUniquePersonList& people, CPendingRewrites& batch)
{
    const uint32_t uNow = uint32_t(plat::NowUnix());
    const uint32_t uCutOff = uNow - kCutOffSeconds;
    const std::string name = NameOf(strPath);
    try {
        if (StartsWithFolded(name, "QVFCDF")) {
            m_database.AbsorbChannelPlans({}, uNow, 0, nullptr, nullptr, uCutOff, &batch);
            DeleteWhenPlaced(batch, strPath, "absorbed");
            return;
        }
        if (!NamesEqual(ExtensionOf(name), "up")) {
            batch.Then([this, strPath] { FinishFile(strPath, "not an update file, left in place"); });
            return;
        }
        const uint32_t uUpdateID = UpdateIDFromFileName(name);
        ListingsPlan plan;
        if (m_pAhead && m_pAhead->GetPath() == strPath) {
            const std::unique_ptr<CDecodeAhead> pAhead = std::move(m_pAhead);
            plan = pAhead->TakePlan();
        } else {
            m_pAhead.reset();
            plan = ReadUpdateFile(strPath);
        }
        DecodeNextAhead();
        m_database.AbsorbChannelPlans(std::move(plan), uNow, uUpdateID, &programmes, &people, uCutOff, &batch);
        DeleteWhenPlaced(batch, strPath, "absorbed");
    } catch (CBaseException* e) {
        const std::string reason = e->GetText();
        e->Delete();
        LogWarning("Failed to load file %s because %s, file has been deleted", strPath.c_str(), reason.c_str());
        DeleteWhenPlaced(batch, strPath, reason);
    } catch (const std::bad_alloc&) {
        LogWarning("Failed to load file %s because %s, file has been deleted", strPath.c_str(), "Out of memory");
        DeleteWhenPlaced(batch, strPath, "Out of memory");
    }
}

void CProgrammesDatabaseBackgroundProcess::DecodeNextAhead()
{
    std::string next;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty() || !IsUpdateFileName(NameOf(m_queue.front())))
            return;
        next = m_queue.front();
    }
    try {
        m_pAhead = std::make_unique<CDecodeAhead>(std::move(next));
    } catch (...) {
        m_pAhead.reset();  // no thread to be had: the file is decoded in its turn
    }
}

void CProgrammesDatabaseBackgroundProcess::DeleteWhenPlaced(CPendingRewrites& batch, const std::string& strPath,
                                                            const std::string& strResult)
{
    batch.Then([this, strPath, strResult] {
        plat::DeleteFile(strPath);
        FinishFile(strPath, strResult);
    });
}

void CProgrammesDatabaseBackgroundProcess::FinishFile(const std::string& strPath, const std::string& strResult)
{
    {
        std::lock_guard lock(m_lock);
        const auto at = std::find(m_inHand.begin(), m_inHand.end(), strPath);
        if (at != m_inHand.end())
            m_inHand.erase(at);
    }
    m_database.NotifyFileProcessed(strPath, strResult);
}
