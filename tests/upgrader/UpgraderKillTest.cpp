// The upgrader killed (SIGKILL) at random moments while it replaces several program files, many
// times: after each kill the upgrader is started again, as the next start of the program does, and
// the installation must then be wholly the new version, with the backup folder holding every
// replaced file's old version.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/upgrader/Installation.h"

namespace {

using namespace upgrader_test;
namespace fs = std::filesystem;

// A file of some size, so that a kill can land while it is being copied.
std::string Content(const std::string& tag, size_t size)
{
    std::string text = tag + "\n";
    text.resize(size, tag[0]);
    return text;
}

struct ProgramFile {
    std::string installed;  // inside the app folder
    std::string backup;  // inside the backup folder; empty for a file the upgrade adds
    std::string oldContent;  // empty for a file the upgrade adds
    std::string newContent;
};

class UpgraderKills : public ::testing::TestWithParam<int> {
protected:
    // An old installation with new downloads of its library, launcher and theme and of a library
    // it did not have.
    std::vector<ProgramFile> Prepare(Installation& in) const
    {
        std::vector<ProgramFile> files = {
            {"libquilvolite.so", "libquilvolite.so", Content("old library", 3 << 20), Content("new library", 3 << 20)},
            {"QuilvoLite", "QuilvoLite", in.Read(in.App() + "QuilvoLite"), in.LauncherScript("new")},
            {"themes/default.qvltheme", "themes-folder/default.qvltheme", Content("old theme", 2 << 20),
             Content("new theme", 2 << 20)},
            {"libkrdcagg.so", "", "", Content("new drawing library", 1 << 20)},
        };
        for (const ProgramFile& file : files)
            if (!file.oldContent.empty())
                in.Write(in.App() + file.installed, file.oldContent);
        in.Download({
            {"a1", "libquilvolite.so", "", files[0].newContent},
            {"a2", "QuilvoLite", "", files[1].newContent},
            {"a3", "default.qvltheme", "themes-folder", files[2].newContent},
            {"a4", "libkrdcagg.so", "app-folder", files[3].newContent},
        });
        return files;
    }

    // How many of the files hold their new version, and whether each holds one version whole.
    static int NewFiles(const Installation& in, const std::vector<ProgramFile>& files)
    {
        int count = 0;
        for (const ProgramFile& file : files) {
            const std::string now = in.Read(in.App() + file.installed);
            EXPECT_TRUE(now == file.newContent || now == file.oldContent) << file.installed << " is torn";
            count += now == file.newContent;
        }
        return count;
    }
};

// Microseconds since start until the upgrader's log shows the line, polled every 200 us; -1 when
// the process ended first (or 30 s passed).
int64_t WaitForLogLine(const Installation& in, const std::string& line, std::chrono::steady_clock::time_point start)
{
    const std::string log = in.Data("logs/QuilvoLiteUpgrade.log");
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (ReadFileBytes(log).find(line) != std::string::npos)
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

// Half the moments are spread over the time a whole upgrade takes, measured first; the other half
// over its installing, from the moment its log says it begins. Ten kills a case.
TEST_P(UpgraderKills, LeaveTheNewVersionWholeOnceTheUpgraderRunsAgain)
{
    int64_t span = 0, installing = 0;
    {
        Installation in;
        Prepare(in);
        const auto start = std::chrono::steady_clock::now();
        in.Start();
        const int64_t begins = WaitForLogLine(in, "Upgrading new files...", start);
        ASSERT_EQ(in.Wait(), 0) << in.Stderr();
        span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        ASSERT_GE(begins, 0);
        installing = std::max<int64_t>(span - begins, 1000);
    }
    std::mt19937 random(static_cast<uint32_t>(GetParam()));
    int before = 0, during = 0, after = 0;
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        Installation in;
        const std::vector<ProgramFile> files = Prepare(in);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = in.Spawn("QuilvoLiteUpgrader");
        ASSERT_NE(pid, 0);
        if (kill % 2 == 0 || WaitForLogLine(in, "Upgrading new files...", start) < 0)
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span * 11 / 10)(random)));
        else
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, installing)(random)));
        ::kill(pid, SIGKILL);
        WaitForStatus(pid, std::chrono::seconds(30));
        const int newFiles = NewFiles(in, files);
        (newFiles == 0 ? before : newFiles == int(files.size()) ? after : during) += 1;

        // The next start runs the upgrader again; whatever the first one got to, it ends new.
        in.Run();
        EXPECT_EQ(NewFiles(in, files), int(files.size())) << ::testing::PrintToString(in.Log());
        // (A file the upgrade adds may get a backup of its new version when the kill came after
        // it was installed: the rerun cannot tell it from a file that was there before.)
        for (const ProgramFile& file : files) {
            if (!file.backup.empty()) {
                EXPECT_TRUE(in.Read(in.Data("program-backup/" + file.backup)) == file.oldContent)
                    << file.backup << " does not hold the old version";
            }
        }
        EXPECT_NE(fs::status(in.App() + "QuilvoLite").permissions() & fs::perms::owner_exec, fs::perms::none);
        // Nothing half-copied is left beside the installed files.
        for (const auto& item : fs::recursive_directory_iterator(in.App()))
            EXPECT_NE(item.path().filename().string()[0], '.') << item.path() << " was left behind";
    }
    std::printf("an upgrade took %lld ms; kills before the first file was installed: %d, while installing: %d, "
                "after the last: %d\n",
                static_cast<long long>(span / 1000), before, during, after);
}

INSTANTIATE_TEST_SUITE_P(FiftyKills, UpgraderKills, ::testing::Range(1, 6));

}  // namespace
