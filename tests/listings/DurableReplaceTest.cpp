// Every path that replaces a file the program keeps (a channel's schedule file, the settings and
// their ".old" copy, the unique lists, the installs and backups of the upgrader and the update's
// copies and unpacking) goes through the one durable replacement: the new file flushed before the
// rename, its folder after it. The platform's sync observer records the steps.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/SettingsStore.h"
#include "listings/ChannelSchedule.h"
#include "listings/PendingRewrites.h"
#include "listings/Programme.h"
#include "listings/UniqueList.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct Step {
    plat::SyncStep step;
    std::string path;
};

std::mutex g_stepsLock;
std::vector<Step> g_steps;

void Record(plat::SyncStep step, const std::string& path)
{
    std::lock_guard lock(g_stepsLock);
    g_steps.push_back({step, path});
}

class DurableReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_steps.clear();
        plat::SetSyncObserver(Record);
    }
    void TearDown() override { plat::SetSyncObserver(nullptr); }

    // Each rename onto target was preceded by a flush of the file renamed (which no longer
    // exists under its old name, or is the target's previous copy) and followed by a flush of
    // the target's folder; answers how many renames onto target there were.
    static int DurableRenamesOnto(const std::string& target)
    {
        std::lock_guard lock(g_stepsLock);
        int renames = 0;
        for (size_t i = 0; i < g_steps.size(); ++i) {
            if (g_steps[i].step != plat::SyncStep::Renamed || g_steps[i].path != target)
                continue;
            ++renames;
            EXPECT_TRUE(i > 0 && g_steps[i - 1].step == plat::SyncStep::FileFlushed)
                << target << ": the renamed file was not flushed just before";
            EXPECT_TRUE(i + 1 < g_steps.size() && g_steps[i + 1].step == plat::SyncStep::FolderFlushed &&
                        g_steps[i + 1].path == FolderOf(target))
                << target << ": its folder was not flushed just after";
        }
        return renames;
    }

    CScratchFolder m_folder;
    const std::string m_dir = m_folder.Path();
};

TEST_F(DurableReplaceTest, ScheduleRewriteFlushesTheNewFileAndTheFolder)
{
    CChannelSchedule schedule(m_dir, 21, false, {});
    for (uint32_t update = 1; update <= 2; ++update) {
        CProgrammeList list;
        list.Add(std::make_shared<CProgramme>("News", "", 5, 1711792800, 1711796400, 1, 21, nullptr,
                                              std::vector<uint16_t>{}, 1711792800));
        ASSERT_TRUE(schedule.SetAllProgrammes(list, 1711792800, update));
    }
    // Twice ".new" onto ".dat"; the second rewrite also put the first ".dat" aside as ".old".
    EXPECT_EQ(DurableRenamesOnto(m_dir + "21.dat"), 2);
    EXPECT_EQ(DurableRenamesOnto(m_dir + "21.old"), 1);
}

// A batch of rewrites flushes every new file before it renames any, then the folder once, and
// only then deletes the previous files and runs what waited for it; until then every channel
// reads as before.
TEST_F(DurableReplaceTest, BatchedRewritesFlushTheNewFilesFirstAndTheFolderOnce)
{
    auto listings = [](uint32_t channel, const char* title) {
        CProgrammeList list;
        list.Add(std::make_shared<CProgramme>(title, "", 5, 1711792800, 1711796400, 1, channel, nullptr,
                                              std::vector<uint16_t>{}, 1711792800));
        return list;
    };
    auto titleOf = [](CChannelSchedule& schedule) {
        CProgrammeList list;
        EXPECT_TRUE(schedule.GetAllProgrammes(list, 0));
        return list.GetCount() == 1 ? list.GetAt(0)->GetTitle() : std::string("?");
    };
    std::vector<std::unique_ptr<CChannelSchedule>> schedules;
    for (uint32_t channel : {21u, 22u, 23u}) {
        schedules.push_back(std::make_unique<CChannelSchedule>(m_dir, channel, true, std::function<bool()>{}));
        ASSERT_TRUE(schedules.back()->SetAllProgrammes(listings(channel, "Old"), 1711792800, 1));
    }
    g_steps.clear();

    size_t stepsWhenDone = 0;
    {
        CPendingRewrites batch(m_dir);
        for (auto& schedule : schedules) {
            ASSERT_TRUE(schedule->WriteNewFile(listings(schedule->GetChannelID(), "New"), 1711796400, 2));
            batch.Add(*schedule);
            EXPECT_TRUE(batch.Holds(*schedule));
        }
        batch.Then([&] {
            std::lock_guard lock(g_stepsLock);
            stepsWhenDone = g_steps.size();
        });
        EXPECT_EQ(stepsWhenDone, 0u);
        for (auto& schedule : schedules)
            EXPECT_EQ(titleOf(*schedule), "Old");
        EXPECT_TRUE(g_steps.empty());
        batch.PlaceAll();
        EXPECT_FALSE(batch.Holds(*schedules[0]));
    }

    std::vector<std::string> expected;
    for (const char* name : {"21.new", "22.new", "23.new"})
        expected.push_back("flushed " + m_dir + name);
    for (const char* name : {"21", "22", "23"})
        for (const char* extension : {".old", ".dat"})
            expected.push_back("renamed " + m_dir + name + extension);
    expected.push_back("flushed folder " + m_dir);
    std::vector<std::string> seen;
    for (const Step& step : g_steps)
        seen.push_back((step.step == plat::SyncStep::FileFlushed ? "flushed "
                        : step.step == plat::SyncStep::Renamed   ? "renamed "
                                                                 : "flushed folder ") +
                       step.path);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(stepsWhenDone, expected.size());
    for (auto& schedule : schedules) {
        EXPECT_EQ(titleOf(*schedule), "New");
        for (const char* extension : {".old", ".new"})
            EXPECT_FALSE(plat::FileExists(m_dir + std::to_string(schedule->GetChannelID()) + extension));
    }
}

TEST_F(DurableReplaceTest, InterruptedScheduleRewriteIsRestoredDurably)
{
    ASSERT_TRUE(WriteTextFile(m_dir + "21.old", "previous listings"));
    CChannelSchedule schedule(m_dir, 21, false, {});
    schedule.Load();
    EXPECT_EQ(DurableRenamesOnto(m_dir + "21.dat"), 1);
}

TEST_F(DurableReplaceTest, SettingsSaveFlushesTheNewFileAndKeepsTheOldCopy)
{
    const std::string path = m_dir + "settings.dat";
    CSettingsStore store;
    store.Load(path);
    for (uint32_t value : {1u, 2u}) {
        store.SetUInt("log-verbose-level", value);
        ASSERT_TRUE(store.Save());
    }
    EXPECT_EQ(DurableRenamesOnto(path), 2);
    EXPECT_EQ(DurableRenamesOnto(path + ".old"), 1);
}

TEST_F(DurableReplaceTest, UniqueListsSaveDurably)
{
    CUniquePersonList people(m_dir);
    people.Add("Al Bo");
    ASSERT_TRUE(people.Save());
    CUniqueProgrammeList titles(m_dir);
    titles.Add("News");
    ASSERT_TRUE(titles.Save());
    EXPECT_EQ(DurableRenamesOnto(m_dir + "people.uq"), 1);
    EXPECT_EQ(DurableRenamesOnto(m_dir + "programmes.uq"), 1);
}

// The upgrader installs and backs up by CopyFileReplacing, the update run moves downloads with
// MoveFileReplacing and unpacks with DecompressFile, and text files are written whole.
TEST_F(DurableReplaceTest, CopiesMovesUnpackingAndWholeWritesFlush)
{
    ASSERT_TRUE(WriteTextFile(m_dir + "download", "new library"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "download"), 1);

    ASSERT_TRUE(CreateFolderChain(m_dir + "backup"));
    ASSERT_TRUE(CopyFileReplacing(m_dir + "download", m_dir + "backup/library"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "backup/library"), 1);

    ASSERT_TRUE(MoveFileReplacing(m_dir + "download", m_dir + "installed"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "installed"), 1);
    {
        // A move between folders flushes the folder it left as well.
        std::lock_guard lock(g_stepsLock);
        g_steps.clear();
    }
    ASSERT_TRUE(MoveFileReplacing(m_dir + "installed", m_dir + "backup/installed"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "backup/installed"), 1);
    {
        std::lock_guard lock(g_stepsLock);
        ASSERT_EQ(g_steps.size(), 4u);
        EXPECT_EQ(g_steps[3].step, plat::SyncStep::FolderFlushed);
        EXPECT_EQ(g_steps[3].path, m_dir);
    }

    ASSERT_TRUE(CompressFile(m_dir + "backup/installed", m_dir + "packed.cmp"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "packed.cmp"), 1);
    ASSERT_TRUE(DecompressFile(m_dir + "packed.cmp", m_dir + "unpacked"));
    EXPECT_EQ(DurableRenamesOnto(m_dir + "unpacked"), 1);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(m_dir + "unpacked", text));
    EXPECT_EQ(text, "new library");
}

}  // namespace
