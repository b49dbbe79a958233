// The background absorber's queue and worker thread.
#include "listings/ProgrammesDatabaseBackgroundProcess.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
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

// Update files decoded (read, deciphered, inflated, taken apart, their titles and people added to
// the unique lists) on a thread of its own, a few files ahead of the worker, so that decoding the
// next files and merging one share the two cores, and decoding goes on while the worker waits for
// its flushes. Files are decoded in the order they are asked for and taken in that order. The
// lists must outlive the decoder.
class CProgrammesDatabaseBackgroundProcess::CDecodeAhead {
public:
    // At most this many files are asked for ahead, and a further one only while those hold fewer
    // packed bytes than this (a plan takes several times its file's size in memory).
    static constexpr size_t kMostFiles = 4;
    static constexpr uint64_t kMostBytes = 4u << 20;

    CDecodeAhead(CUniqueProgrammeList& programmes, CUniquePersonList& people)
        : m_programmes(programmes), m_people(people), m_thread([this] { Run(); })
    {}
    ~CDecodeAhead()
    {
        {
            std::lock_guard lock(m_lock);
            m_bStop = true;
        }
        m_changed.notify_all();
        m_thread.Join();
        Forget();
    }
    CDecodeAhead(const CDecodeAhead&) = delete;
    CDecodeAhead& operator=(const CDecodeAhead&) = delete;

    // The paths asked for and not yet taken, in their order.
    std::vector<std::string> Asked() const
    {
        std::lock_guard lock(m_lock);
        std::vector<std::string> paths;
        for (const Item& item : m_items)
            paths.push_back(item.strPath);
        return paths;
    }
    bool IsFirst(const std::string& strPath) const
    {
        std::lock_guard lock(m_lock);
        return !m_items.empty() && m_items.front().strPath == strPath;
    }
    bool HasRoom() const
    {
        std::lock_guard lock(m_lock);
        return m_items.size() < kMostFiles && m_uBytes < kMostBytes;
    }
    void Ask(std::string strPath, uint64_t uSize)
    {
        {
            std::lock_guard lock(m_lock);
            Item& item = m_items.emplace_back();
            item.strPath = std::move(strPath);
            item.uSize = uSize;
            item.uID = ++m_uLastID;
            m_uBytes += uSize;
        }
        m_changed.notify_all();
    }
    // Waits for the first file asked for and gives its plan, or throws what ReadUpdateFile threw.
    ListingsPlan TakeFirst()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_items.front().bDone; });
        Item item = std::move(m_items.front());
        m_items.pop_front();
        m_uBytes -= item.uSize;
        lock.unlock();
        if (item.pFailure)
            throw item.pFailure;
        if (item.bOutOfMemory)
            throw std::bad_alloc();
        return std::move(item.plan);
    }
    // Drops every file asked for (they stay queued on disk); one being decoded is dropped when done.
    void Forget()
    {
        std::lock_guard lock(m_lock);
        for (Item& item : m_items)
            if (item.pFailure)
                item.pFailure->Delete();
        m_items.clear();
        m_uBytes = 0;
    }

private:
    struct Item {
        std::string strPath;
        uint64_t uSize = 0;
        uint64_t uID = 0;
        bool bDone = false;
        ListingsPlan plan;
        CBaseException* pFailure = nullptr;
        bool bOutOfMemory = false;
    };

    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            auto next = std::find_if(m_items.begin(), m_items.end(), [](const Item& item) { return !item.bDone; });
            if (m_bStop)
                return;
            if (next == m_items.end()) {
                m_changed.wait(lock);
                continue;
            }
            const std::string path = next->strPath;
            const uint64_t uID = next->uID;
            lock.unlock();
            Item done;
            try {
                done.plan = ReadUpdateFile(path);
                for (ChannelPlan& channel : done.plan)
                    CProgrammeDBFlat::ListUniques(channel, m_programmes, m_people);
            } catch (CBaseException* e) {
                done.pFailure = e;
            } catch (const std::bad_alloc&) {
                done.bOutOfMemory = true;
            }
            lock.lock();
            auto at = std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.uID == uID; });
            if (at == m_items.end()) {
                if (done.pFailure)
                    done.pFailure->Delete();  // forgotten meanwhile
                continue;
            }
            at->plan = std::move(done.plan);
            at->pFailure = done.pFailure;
            at->bOutOfMemory = done.bOutOfMemory;
            at->bDone = true;
            m_changed.notify_all();
        }
    }

    CUniqueProgrammeList& m_programmes;
    CUniquePersonList& m_people;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    uint64_t m_uBytes = 0;
    uint64_t m_uLastID = 0;
    bool m_bStop = false;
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
        if (m_pAhead)
            m_pAhead->Forget();  // files decoded ahead of an abort stay queued on disk
        if (bAbsorbed) {
            pProgrammes->Save();
            pPeople->Save();
            CUniqueProgrammeList::DropShared();
            CUniquePersonList::DropShared();
        }
    }
    m_pAhead.reset();  // it adds to the lists, which end with this function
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
        if (m_pAhead && m_pAhead->IsFirst(strPath)) {
            plan = m_pAhead->TakeFirst();
        } else {
            if (m_pAhead)
                m_pAhead->Forget();
            plan = ReadUpdateFile(strPath);
        }
        DecodeNextAhead(programmes, people);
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

void CProgrammesDatabaseBackgroundProcess::DecodeNextAhead(CUniqueProgrammeList& programmes, CUniquePersonList& people)
{
    try {
        if (!m_pAhead)
            m_pAhead = std::make_unique<CDecodeAhead>(programmes, people);
        // What is asked for is always the first queued files: the queue only loses its front,
        // to the worker, which takes the first decoded plan for it.
        const std::vector<std::string> asked = m_pAhead->Asked();
        for (size_t i = 0; m_pAhead->HasRoom(); ++i) {
            std::string next;
            {
                std::lock_guard lock(m_lock);
                if (i >= m_queue.size() || !IsUpdateFileName(NameOf(m_queue[i])))
                    return;
                next = m_queue[i];
            }
            if (i < asked.size()) {
                if (asked[i] == next)
                    continue;
                m_pAhead->Forget();  // not the queue's order: start again from its front
                DecodeNextAhead(programmes, people);
                return;
            }
            plat::FileInfo info;
            const uint64_t uSize = plat::GetFileInfo(next, info) ? info.size : 0;
            m_pAhead->Ask(std::move(next), uSize);
        }
    } catch (...) {
        m_pAhead.reset();  // no thread to be had: files are decoded in their turn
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
