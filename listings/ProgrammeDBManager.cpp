// The programme database manager and the start-up pass over the pending folder.
#include "listings/ProgrammeDBManager.h"

#include <algorithm>
#include <tuple>

#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/Log.h"
#include "foundation/NameHash.h"
#include "listings/ChannelManager.h"
#include "listings/UniqueList.h"
#include "platform/File.h"
#include "platform/PathText.h"

CProgrammeDBManager& CProgrammeDBManager::Instance()
{
    // A function-local static, so it is built on the first call and lives until the process ends;
    // every caller shares this one manager.
    static CProgrammeDBManager manager;
    return manager;
}

bool CProgrammeDBManager::Start(const std::string& strScheduleFolder, const std::string& strPendingFolder,
                                const std::string& strApplicationFolder, ProgrammeDBHooks hooks)
{
    LogInfo("Starting the programme database");
    // The lock is held for the whole start, through queuing the pending files, so GetDatabase on
    // another thread waits until they are all offered.
    std::lock_guard lock(m_lock);
    m_strScheduleFolder = strScheduleFolder;
    m_strPendingFolder = strPendingFolder;
    m_strApplicationFolder = strApplicationFolder;
    bool bStarted = true;
    try {
        m_keywords.Load(KeywordsPath());
        // A second Start keeps the database it already has, and that call's hooks go unused.
        if (!m_pDatabase) {
            LogInfo("Loading programmes DB");
            m_pDatabase = std::make_unique<CProgrammeDBFlat>(m_strScheduleFolder, m_strPendingFolder, std::move(hooks));
        }
        AbsorbPendingFiles();
    } catch (CBaseException* e) {
        LogWarning("Fatal error when trying to open listings; %s", e->GetText());
        e->Delete();
        // The database is made even after a failure, so GetDatabase is non-null once Start
        // returns. The hooks still hold their functions only if the throw came before they were
        // moved at the make above.
        if (!m_pDatabase)
            m_pDatabase = std::make_unique<CProgrammeDBFlat>(m_strScheduleFolder, m_strPendingFolder, std::move(hooks));
        bStarted = false;
    }
    return bStarted;
}

void CProgrammeDBManager::Close()
{
    LogInfo("Programme database closing down");
    std::unique_ptr<CProgrammeDBFlat> pDatabase;
    {
        std::lock_guard lock(m_lock);
        m_keywords.Clear();
        // Moving the database out under the lock makes GetDatabase answer null at once. Closing
        // it, which waits for the absorber's file in hand, then happens without holding m_lock.
        pDatabase = std::move(m_pDatabase);
    }
    CChannelManager::Drop();
    if (pDatabase) {
        pDatabase->Close();
        pDatabase.reset();
    }
    CUniqueProgrammeList::ReleaseShared();
    CUniquePersonList::ReleaseShared();
    LogInfo("Programme database closed");
}

void CProgrammeDBManager::ReloadKeywords()
{
    std::lock_guard lock(m_lock);
    m_keywords.Load(KeywordsPath());
}

void CProgrammeDBManager::SetDataFolder(const std::string& strDataFolder)
{
    std::lock_guard lock(m_lock);
    m_strDataFolder = strDataFolder;
}

std::string CProgrammeDBManager::KeywordsPath() const
{
    return CFolderPaths::ChooseDataFile(m_strDataFolder, m_strApplicationFolder, "keywords");
}

CProgrammeDBFlat* CProgrammeDBManager::GetDatabase() const
{
    std::lock_guard lock(m_lock);
    // The raw pointer stays valid only until Close drops the database.
    return m_pDatabase.get();
}

// Called only from Start, with m_lock held and m_pDatabase already made.
void CProgrammeDBManager::AbsorbPendingFiles()
{
    LogInfo("Absorbing any listings files found");
    std::vector<std::string> names;
    // FindFiles gives bare names, so the folder is put back in front of each one before it is
    // handed on.
    for (const plat::FileInfo& info : plat::FindFiles(m_strPendingFolder + "*.*"))
        if (!info.isDirectory)
            names.push_back(info.name);
    if (names.empty()) {
        LogInfo("No listings files found to absorb");
        return;
    }
    LogInfo("%d listings files found to absorb", int(names.size()));
    for (const std::string& name : OrderPendingFiles(std::move(names)))
        m_pDatabase->AbsorbFile(m_strPendingFolder + name);
}

namespace {

// The decimal number from the fourth character on; 0 when there are no digits there.
uint64_t PlanNumber(const std::string& path)
{
    // NameOf drops any folder first. For "abc42.pln" this gives 42, and for "abcx.pln" it gives 0.
    // The loop stops once n reaches UINT32_MAX, so the 64-bit value cannot overflow.
    const std::string name = NameOf(path);
    uint64_t n = 0;
    for (size_t i = 3; i < name.size() && name[i] >= '0' && name[i] <= '9' && n < UINT32_MAX; ++i)
        n = n * 10 + unsigned(name[i] - '0');
    return n;
}

}  // namespace

std::vector<std::string> OrderPendingFiles(std::vector<std::string> names)
{
    // Names sort "5-10.up" before "5-9.up"; updates of one channel must go in update-id order.
    auto key = [](const std::string& name) {
        uint32_t uChannel = 0, uUpdate = 0;
        const bool bUpdate = ParseUpdateFileName(name, uChannel, uUpdate);
        // Update files sort first, since false < true, then by channel and by update id taken as a
        // number. So "5-9.up", keyed (5,9), comes before "5-10.up", keyed (5,10).
        return std::make_tuple(!bUpdate, uChannel, uUpdate, NameOf(name));
    };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    std::vector<std::string> ordered;
    ordered.reserve(names.size());
    while (!names.empty()) {
        // Some file is always eligible: any other than "pln", or the "pln" of the smallest number.
        size_t pick = names.size();
        for (size_t i = 0; i < names.size() && pick == names.size(); ++i) {
            if (!NamesEqual(ExtensionOf(names[i]), "pln")) {
                pick = i;
                continue;
            }
            const uint64_t n = PlanNumber(names[i]);
            // The pointer comparison leaves out only the file itself, so two files with the same
            // number do not block each other. Example: with "abc10.pln" sorted before "abc9.pln",
            // the first is held back by 9 < 10, so "abc9.pln" is taken first.
            const bool bSmallerLeft = std::any_of(names.begin(), names.end(), [&](const std::string& other) {
                return &other != &names[i] && PlanNumber(other) < n;
            });
            if (!bSmallerLeft)
                pick = i;
        }
        // Each pass takes the first eligible file in sorted order, keeping the sort wherever the
        // "pln" rule allows it.
        ordered.push_back(std::move(names[pick]));
        names.erase(names.begin() + ptrdiff_t(pick));
    }
    return ordered;
}
