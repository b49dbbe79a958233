// The programme database: the merge rule, absorbing channel plans, the listings span and the
// absorber's handling of the pending folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "DatabaseFixture.h"
#include "listings/ChannelSchedule.h"
#include "listings/ProgrammeDBManager.h"
#include "listings/UniqueList.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

// Builds a programme of that title between two Unix times, with every other constructor argument
// fixed, so the merge cases below differ only in title and times.
CProgrammePtr Make(const std::string& title, uint32_t start, uint32_t end)
{
    return std::make_shared<CProgramme>(title, "", 1, start, end, 0, 1, nullptr, std::vector<uint16_t>{}, 0);
}

// Joins the titles with single spaces in list order, giving "" for an empty list, so an
// expectation such as "A N C" also checks the order.
std::string Titles(const CProgrammeList& list)
{
    std::string text;
    for (const CProgrammePtr& p : list)
        text += (text.empty() ? "" : " ") + p->GetTitle();
    return text;
}

// Each case rebuilds A, B and C, adds N last as the newest, and compares titles. Times are minutes
// after 1000000 s, multiplied by 60. For example, N 30-90 overlaps A (0-60) and B (60-120), so
// both go and "N C" is left. N 170-200 removes only C and lands after B. N 180-240 only touches
// C's end, so all four stay.
TEST(MergeRule, TheNewestProgrammeWinsEveryOverlap)
{
    // Stored: A 0-60, B 60-120, C 120-180 (minutes).
    struct Case {
        uint32_t start, end;
        const char* expected;
    } cases[] = {
        {60, 120, "A N C"},  // same start: replaces
        {60, 61, "A N C"},     {30, 90, "N C"},  // overlaps two: both go
        {90, 100, "A N C"},  // inside B
        {180, 240, "A B C N"}, {0, 180, "N"},   {170, 200, "A B N"},
    };
    // SCOPED_TRACE names the failing case by its expected titles, since all the cases share one
    // EXPECT.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CProgrammeList list;
        // The list is rebuilt for each case, so no case sees what an earlier one merged in.
        for (auto [title, start] : {std::pair{"A", 0u}, std::pair{"B", 60u}, std::pair{"C", 120u}})
            CProgrammeDBFlat::AddWithMergeRule(list, Make(title, 1000000 + start * 60, 1000000 + (start + 60) * 60));
        CProgrammeDBFlat::AddWithMergeRule(list, Make("N", 1000000 + c.start * 60, 1000000 + c.end * 60));
        EXPECT_EQ(Titles(list), c.expected);
    }
}

// A planned programme with a valid start, a duration in minutes, category 3 and programme ID 42,
// which the absorb test checks come through into the stored programme.
PlannedProgramme Planned(const std::string& title, uint32_t start, uint16_t minutes,
                         const std::string& description = "")
{
    PlannedProgramme p;
    p.bStartValid = true;
    p.uStart = start;
    p.nDuration = minutes;
    p.strTitle = title;
    p.nCategoryID = 3;
    p.strDescription = description;
    p.uProgrammeID = 42;
    return p;
}

// The platform clock's current Unix time, cut to the 32 bits the database's times use.
uint32_t Now()
{
    return uint32_t(plat::NowUnix());
}

using ProgrammeDB = DatabaseTest;

TEST_F(ProgrammeDB, AbsorbingMergesKeepsNewestAndDropsEndedProgrammes)
{
    CProgrammeDBFlat& db = Open({1});
    // The start of the current hour, one day ahead. For example, Now() 100000 gives 97200 + 86400
    // = 183600, so every planned programme lies in the future on an hour boundary.
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    CUniqueProgrammeList titles(Schedules());
    CUniquePersonList people(Schedules());
    // Without a valid start this programme is not stored, as the expected "Old P1 P2 P3" shows.
    PlannedProgramme unset = Planned("Unset", t + 9000, 30);
    unset.bStartValid = false;
    ListingsPlan first = {{1,
                           {Planned("Old", t - 4 * 86400, 60), Planned("P1", t, 60),
                            Planned("P2", t + 3600, 60, "Drama.\rDirector: Ann Lee\rStarring: Bo Ek, Cy Dunn"),
                            Planned("P3", t + 7200, 60), unset}}};
    // The second argument is what IsChannelOutOfDate compares against, and the third becomes the
    // channel's last update ID.
    ASSERT_TRUE(db.AbsorbChannelPlans(first, 5000, 1, &titles, &people, Now() - 86400));
    CProgrammeList list;
    // The range 0 to UINT32_MAX - 1 covers every stored time, so the whole channel comes back.
    db.GetProgrammeList(std::make_shared<CChannelAssignment>(0, 1, "", ""), 0, UINT32_MAX - 1, list, false);
    EXPECT_EQ(Titles(list), "Old P1 P2 P3");

    // "P1 again" starts with P1 and replaces it. N (t+5400 to t+9000) overlaps both P2 and P3, so
    // both go. Old, four days back, is no longer returned after this absorb either.
    ListingsPlan second = {{1, {Planned("P1 again", t, 45), Planned("N", t + 5400, 60)}}};
    ASSERT_TRUE(db.AbsorbChannelPlans(second, 6000, 2, &titles, &people, Now() - 86400));
    db.GetProgrammeList(std::make_shared<CChannelAssignment>(0, 1, "", ""), 0, UINT32_MAX - 1, list, false);
    EXPECT_EQ(Titles(list), "P1 again N");
    ASSERT_EQ(list.GetCount(), 2u);
    // The end comes from the 45-minute duration, not from the replaced P1's hour.
    EXPECT_EQ(list.GetAt(0)->GetEndTime(), t + 45 * 60);
    EXPECT_EQ(list.GetAt(0)->GetCategoryID(), 3u);
    EXPECT_EQ(list.GetAt(0)->GetProgrammeID(), 42u);
    EXPECT_EQ(db.GetChannelLastUpdateID(1), 2u);
    // The channel is out of date only for a value past the 6000 given with its last absorb. A
    // channel never absorbed is always out of date.
    EXPECT_FALSE(db.IsChannelOutOfDate(1, 6000));
    EXPECT_TRUE(db.IsChannelOutOfDate(1, 6001));
    EXPECT_TRUE(db.IsChannelOutOfDate(99, 1));  // never absorbed

    // The unique lists keep, in sorted order, every title ever absorbed (replaced ones too, but
    // not the unset one). They also keep the names from the "Director:" and "Starring:" lines of
    // P2's description, split at commas.
    EXPECT_EQ(titles.GetEntries(), (std::vector<std::string>{"N", "Old", "P1", "P1 again", "P2", "P3"}));
    EXPECT_EQ(people.GetEntries(), (std::vector<std::string>{"Ann Lee", "Bo Ek", "Cy Dunn"}));
}

// Questions about many channels share them between threads: every entry gets what asking its
// channel alone gives (a channel without listings a placeholder for the range, nothing for
// now/next), an entry without a channel nothing. (Under the thread sanitizer this also shows
// the schedules' loads do not race.)
TEST_F(ProgrammeDB, QuestionsAboutManyChannelsAnswerAsEachChannelAlone)
{
    // Channels 1 to 40 get six hourly programmes each. Channel 41 is in the line-up but gets no
    // listings.
    constexpr uint32_t kChannels = 40;
    std::vector<uint32_t> lineUp;
    for (uint32_t channel = 1; channel <= kChannels + 1; ++channel)
        lineUp.push_back(channel);
    CProgrammeDBFlat& db = Open(lineUp);
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    for (uint32_t channel = 1; channel <= kChannels; ++channel) {
        ListingsPlan plan = {{channel, {}}};
        for (uint32_t hour = 0; hour < 6; ++hour)
            plan[0].programmes.push_back(
                Planned("C" + std::to_string(channel) + "H" + std::to_string(hour), t + hour * 3600, 60));
        ASSERT_TRUE(db.AbsorbChannelPlans(plan, 5000, 1, nullptr, nullptr, Now() - 86400));
    }
    // Round 0 asks a database newly opened over the same folders, so every schedule loads while
    // the threads ask. Round 1 asks the database that did the absorbing.
    for (int round = 0; round < 2; ++round) {  // cold, then warm
        CProgrammeDBFlat fresh(Schedules(), Pending(), Hooks(lineUp));
        CProgrammeDBFlat& asked = round == 0 ? fresh : db;
        ChannelProgrammeMap next, range;
        for (uint32_t channel = 1; channel <= kChannels + 1; ++channel) {
            next.push_back({std::make_shared<CChannelAssignment>(0, channel, "", ""), {}});
            range.push_back({next.back().first, {}});
        }
        // An entry with no channel must come back empty from the now/next question.
        next.push_back({nullptr, {}});
        // t + 5400 falls in the middle of hour 1, and each channel is asked for two programmes.
        asked.GetNextProgsChannelProgrammesMap(next, t + 5400, 2);
        asked.GetChannelProgrammeMap(range, t + 3600, t + 3 * 3600);
        for (uint32_t channel = 1; channel <= kChannels + 1; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel) + ", round " + std::to_string(round));
            const CChannelAssignmentPtr& assignment = next[channel - 1].first;
            // A separate database for each channel gives the answer of that channel alone, free of
            // anything the shared question loaded.
            CProgrammeDBFlat alone(Schedules(), Pending(), Hooks(lineUp));
            CProgrammeList expected;
            alone.GetProgrammeList(assignment, t + 3600, t + 3 * 3600, expected, true);
            EXPECT_EQ(Titles(range[channel - 1].second), Titles(expected));
            ChannelProgrammeMap one = {{assignment, {}}};
            alone.GetNextProgsChannelProgrammesMap(one, t + 5400, 2);
            EXPECT_EQ(Titles(next[channel - 1].second), Titles(one[0].second));
            // Only channel 41, which has no listings, gets nothing for now/next.
            EXPECT_EQ(next[channel - 1].second.IsEmpty(), channel > kChannels);
        }
        EXPECT_TRUE(next.back().second.IsEmpty());
    }
}

TEST_F(ProgrammeDB, TheSpanComesFromItsFileUntilAnAbsorbDeletesIt)
{
    {
        CProgrammeDBFlat& db = Open({1});
        const uint32_t before = Now();
        uint32_t first = 0, last = 0;
        db.GetListingsBounds(first, last);
        EXPECT_EQ(first, last);
        EXPECT_GE(first, before);
        EXPECT_TRUE(db.IsListingsEmpty());
    }
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    {
        CProgrammeDBFlat& db = Open({1});
        // Absorbing leaves no cached span file behind.
        db.AbsorbChannelPlans({{1, {Planned("P", t, 60)}}}, 1, 1, nullptr, nullptr, 0);
        EXPECT_FALSE(Exists(Schedules() + kCachedSpanFile));
    }
    // A cached span wins over the files, in a database opened later too.
    WriteFile(Schedules() + kCachedSpanFile, Bytes().U32(100).U32(200).Get());
    // Open replaces the fixture's earlier database, which is destroyed first.
    CProgrammeDBFlat& db = Open({1});
    uint32_t first = 0, last = 0;
    db.GetListingsBounds(first, last);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(last, 200u);

    // Q (t+3600 to t+7200) is absorbed after P, so the recomputed span ends at Q's end, t + 7200.
    db.AbsorbChannelPlans({{1, {Planned("Q", t + 3600, 60)}}}, 2, 2, nullptr, nullptr, 0);
    EXPECT_FALSE(Exists(Schedules() + kCachedSpanFile));
    db.GetListingsBounds(first, last);
    EXPECT_LE(first, Now());
    EXPECT_EQ(last, t + 7200);
    // The bounds query writes the file back, holding exactly the two values it returned.
    EXPECT_EQ(ReadFile(Schedules() + kCachedSpanFile), Bytes().U32(first).U32(last).Text());
}

// Update files named "<channel>-<update>.up" go first, by channel, then numerically by update ID,
// so 7-9 comes before 7-10. Other names follow by name. Plan files "pln<number>" come last, by
// number, whatever the case of their extension. A folder in the path does not change the order.
TEST(PendingFiles, UpdatesOfAChannelGoInUpdateIDOrderAndPlansByNumber)
{
    EXPECT_EQ(OrderPendingFiles({"7-10.up", "b.txt", "7-9.up", "12-1.up", "a.dat"}),
              (std::vector<std::string>{"7-9.up", "7-10.up", "12-1.up", "a.dat", "b.txt"}));
    EXPECT_EQ(OrderPendingFiles({"pln20.pln", "pln3.PLN", "x.up", "pln100.pln"}),
              (std::vector<std::string>{"x.up", "pln3.PLN", "pln20.pln", "pln100.pln"}));
    EXPECT_EQ(OrderPendingFiles({"/p/2-2.up", "/p/2-1.up"}), (std::vector<std::string>{"/p/2-1.up", "/p/2-2.up"}));
}

TEST_F(ProgrammeDB, TheStartUpPassAbsorbsThePendingFolder)
{
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    auto update = [&](const std::string& title) {
        // One update file for channel 7 with a single 60-minute programme at t under the given
        // title.
        return UpdateFile(Payload({{7, {{t, 60, title, 2, "", {}, 9}}}}, 8), 8, true);
    };
    // 7-10 is written before 7-9, so the outcome depends on the absorber's ordering, not on the
    // write order. "Tenth" wins because update 10 goes last.
    WriteFile(Pending() + "7-10.up", update("Tenth"));
    WriteFile(Pending() + "7-9.up", update("Ninth"));
    // Ten arbitrary bytes and an update file built with other arguments are both reported corrupt
    // and deleted.
    WriteFile(Pending() + "8-1.up", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    WriteFile(Pending() + "8-2.up", UpdateFile(Payload({{8, {}}}, 8), 5, false));
    WriteFile(Pending() + "notes.txt", {'x'});
    // An empty qvfcdf file is reported absorbed and removed.
    WriteFile(Pending() + "qvfcdf-1.dat", {});
    // A cached span present at start-up is gone after the pass.
    WriteFile(Schedules() + kCachedSpanFile, Bytes().U32(100).U32(200).Get());

    CProgrammeDBManager& manager = CProgrammeDBManager::Instance();
    ASSERT_TRUE(manager.Start(Schedules(), Pending(), App(), Hooks({7})));
    std::vector<std::string> results = WaitForResults(6);
    // Sorted, so the comparison does not depend on the order in which results were reported.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results,
              (std::vector<std::string>{"7-10.up: absorbed", "7-9.up: absorbed", "8-1.up: File is corrupt",
                                        "8-2.up: File is corrupt", "notes.txt: not an update file, left in place",
                                        "qvfcdf-1.dat: absorbed"}));
    CProgrammeDBFlat* db = manager.GetDatabase();
    ASSERT_NE(db, nullptr);
    CProgrammeList list;
    db->GetProgrammeList(nullptr, t, t + 60, list, false);
    EXPECT_EQ(Titles(list), "Tenth");
    EXPECT_EQ(db->GetChannelLastUpdateID(7), 10u);
    manager.Close();
    EXPECT_EQ(manager.GetDatabase(), nullptr);

    for (const char* gone : {"7-10.up", "7-9.up", "8-1.up", "8-2.up", "qvfcdf-1.dat"})
        EXPECT_FALSE(Exists(Pending() + gone)) << gone;
    EXPECT_TRUE(Exists(Pending() + "notes.txt"));
    EXPECT_FALSE(Exists(Schedules() + kCachedSpanFile));
    // Titles are stored sorted, each ending with CR LF.
    EXPECT_EQ(ReadFile(Schedules() + "programmes.uq"), "Ninth\r\nTenth\r\n");
}

// Atomic, because the sync observer is called from the absorber's thread.
std::atomic<int> g_scheduleFolderFlushes{0};
std::string g_scheduleFolder;

void CountScheduleFolderFlushes(plat::SyncStep step, const std::string& path)
{
    // Counts only flushes of the schedules folder itself, not of its files or other folders.
    if (step == plat::SyncStep::FolderFlushed && path == g_scheduleFolder)
        ++g_scheduleFolderFlushes;
}

// The channels of a wake-up's files are put in place together, with few flushes, yet each file
// is deleted and announced only once the listings it brought can be read; a channel in two files
// of one wake-up gets both.
TEST_F(ProgrammeDB, AFileIsAnnouncedOnlyOnceItsListingsAreInPlace)
{
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    std::vector<uint32_t> lineUp;
    for (uint32_t channel = 1; channel <= 10; ++channel) {
        lineUp.push_back(channel);
        WriteFile(Pending() + std::to_string(channel) + "-1.up",
                  UpdateFile(Payload({{channel, {{t, 60, "First", 2, "", {}, 9}}}}, 8), 8, true));
    }
    // A second file for channel 3 in the same wake-up, one hour later.
    WriteFile(Pending() + "3-2.up", UpdateFile(Payload({{3, {{t + 3600, 60, "Second", 2, "", {}, 9}}}}, 8), 8, true));
    g_scheduleFolder = Schedules();
    g_scheduleFolderFlushes = 0;
    // Installed before the database opens, so the flush made when the absorber starts is counted
    // too.
    plat::SetSyncObserver(CountScheduleFolderFlushes);

    // The worker is held at a first file that is not an update file (announced at once) until
    // every update file is queued, so that all of them fall in one wake-up.
    WriteFile(Pending() + "0-notes.txt", {'x'});
    std::mutex gate;
    // The test holds the gate. The hook for 0-notes.txt records its result, then blocks until the
    // test lets go.
    std::unique_lock held(gate);
    std::vector<std::string> problems;
    ProgrammeDBHooks hooks = Hooks(lineUp);
    auto record = hooks.onFileProcessed;
    hooks.onFileProcessed = [&](const std::string& path, const std::string& result) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (name == "0-notes.txt") {
            record(path, result);
            std::lock_guard wait(gate);
            return;
        }
        // By the time a file is announced, it must be gone and its schedule must already hold its
        // listing.
        if (Exists(path))
            problems.push_back(name + " is still there");
        // std::stoul reads the leading channel number, so "3-2.up" gives channel 3.
        CChannelSchedule stored(Schedules(), uint32_t(std::stoul(name)), false, {});
        CProgrammeList list;
        stored.GetAllProgrammes(list, 0);
        if (Titles(list).find(name == "3-2.up" ? "Second" : "First") == std::string::npos)
            problems.push_back(name + " announced before its listings were in place: " + Titles(list));
        record(path, result);
    };
    // Kept in m_pDatabase so that the fixture destroys it even if the test stops early.
    CProgrammeDBFlat& db = *(m_pDatabase = std::make_unique<CProgrammeDBFlat>(Schedules(), Pending(), hooks));
    db.AbsorbFile(Pending() + "0-notes.txt");
    for (uint32_t channel = 1; channel <= 10; ++channel)
        db.AbsorbFile(Pending() + std::to_string(channel) + "-1.up");
    db.AbsorbFile(Pending() + "3-2.up");
    // Once the notes file's result is in, the worker sits in its hook, and all eleven update files
    // are queued behind it.
    EXPECT_EQ(WaitForResults(1).size(), 1u);
    held.unlock();
    // Twelve results: the notes file, ten first files and channel 3's second.
    EXPECT_EQ(WaitForResults(12).size(), 12u);
    db.Close();
    // Cleared before checking, so later tests do not reach this test's globals.
    plat::SetSyncObserver(nullptr);

    EXPECT_EQ(problems, std::vector<std::string>{});
    CChannelSchedule three(Schedules(), 3, false, {});
    CProgrammeList list;
    ASSERT_TRUE(three.GetAllProgrammes(list, 0));
    EXPECT_EQ(Titles(list), "First Second");
    // The span's file when the absorber starts, two batches (the second file of channel 3 places
    // the first) and the two unique lists: not one or two for each of the eleven files.
    EXPECT_LE(g_scheduleFolderFlushes.load(), 5);
}

TEST_F(ProgrammeDB, TheQueueAnswersForFilesWaitingAndInHand)
{
    // The first file's result waits until the test lets it go, so the worker is held between
    // files with the second still queued.
    std::mutex gate;
    // The hook below records each result, then waits on this gate, holding the worker after its
    // first file.
    std::unique_lock held(gate);
    ProgrammeDBHooks hooks = Hooks({4});
    auto record = hooks.onFileProcessed;
    hooks.onFileProcessed = [&](const std::string& path, const std::string& result) {
        record(path, result);
        std::lock_guard wait(gate);
    };
    m_pDatabase = std::make_unique<CProgrammeDBFlat>(Schedules(), Pending(), hooks);
    CProgrammeDBFlat& db = *m_pDatabase;
    // Nothing is queued or in hand before any file is given.
    EXPECT_FALSE(db.IsAbsorberBusy());
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    for (const char* name : {"4-1.up", "4-2.UP"})
        WriteFile(Pending() + name, UpdateFile(Payload({{4, {{t, 60, "P", 2, "", {}, 9}}}}, 8), 8, true));
    db.AbsorbFile(Pending() + "4-1.up");
    db.AbsorbFile(Pending() + "4-2.UP");
    EXPECT_EQ(WaitForResults(1).size(), 1u);
    // The worker is still inside the first file's hook, so the absorber counts as busy. 4-2.UP is
    // still waiting.
    EXPECT_TRUE(db.IsAbsorberBusy());
    EXPECT_TRUE(db.IsUpdateFileQueued(4, 2));  // names compared without regard to case
    // 4-1 has already reported its result, so it is no longer in the queue.
    EXPECT_FALSE(db.IsUpdateFileQueued(4, 1));
    EXPECT_FALSE(db.IsUpdateFileQueued(5, 2));
    held.unlock();
    EXPECT_EQ(WaitForResults(2), (std::vector<std::string>{"4-1.up: absorbed", "4-2.UP: absorbed"}));
    db.Close();
    EXPECT_FALSE(db.IsAbsorberBusy());
    // Both files were absorbed, the later update ID last.
    EXPECT_EQ(db.GetChannelLastUpdateID(4), 2u);
}

TEST_F(ProgrammeDB, NewListingsAreAnnouncedAfterAQuietPeriodUnlessTheDatabaseWasEmpty)
{
    const uint32_t t = Now() / 3600 * 3600 + 86400;
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        // Cleared directly because no database is running between passes. The schedules are then
        // wiped, so the empty pass starts with no listings.
        m_results.clear();
        m_nAbsorbedNotes = 0;
        std::filesystem::remove_all(Schedules());
        std::filesystem::create_directories(Schedules());
        CProgrammeDBFlat& db = Open({3});
        // Only the second pass stores a programme before the update arrives.
        if (!empty)
            db.AbsorbChannelPlans({{3, {Planned("Before", t, 60)}}}, 1, 1, nullptr, nullptr, 0);
        db.SetAbsorberQuietPeriod(100);
        WriteFile(Pending() + "3-5.up",
                  UpdateFile(Payload({{3, {{t + 3600, 60, "After", 2, "", {}, 9}}}}, 8), 8, true));
        db.AbsorbFile(Pending() + "3-5.up");
        EXPECT_EQ(WaitForResults(1), std::vector<std::string>{"3-5.up: absorbed"});
        // Several quiet periods pass either way; the notice comes once, and only when there
        // were listings before.
        EXPECT_EQ(AbsorbedNotes(std::chrono::milliseconds(empty ? 800 : 10000)), empty ? 0 : 1);
        // Waits again, then asks without waiting, to show no second notice follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(AbsorbedNotes(std::chrono::milliseconds(0)), empty ? 0 : 1);
        db.Close();
        db.AbsorbFile(Pending() + "3-5.up");  // after closing: not queued
        // Once closed, the database has nothing in hand and nothing queued.
        EXPECT_FALSE(db.IsAbsorberBusy());
    }
}

}  // namespace
