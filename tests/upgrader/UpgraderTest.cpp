// QuilvoLiteUpgrader as the program starts it: the real binary run from a temporary app folder,
// with HOME and the runtime folder inside the same temporary folder, and a stand-in QuilvoLite
// script that records each start.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "tests/support/EnvironmentGuard.h"
#include "tests/upgrader/Installation.h"

namespace {

using namespace upgrader_test;
namespace fs = std::filesystem;

// The busy error text that the upgrader logs for a file another handle holds; both held-file tests
// count retry lines ending with it.
const char* const kBusy = "(16) Device or resource busy";

// Formats a value as eight zero-padded uppercase hex digits, as the upgrader's CRC warning does;
// the buffer of nine leaves room for the terminator. For example, 1234 gives "000004D2".
std::string Hex8(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Every way out ends the same: the updates folder emptied, the launcher started, "Bye!".
void ExpectRestarted(const Installation& in, const std::string& tag)
{
    // Checks the closing steps of a run: restart, removal of downloads, launcher start, and "Bye!"
    // in that order.
    const std::vector<std::string> log = in.Log();
    ExpectInOrder(log, {"Restarting main application", "Remove old downloaded files",
                        "Starting " + in.App() + "QuilvoLite process", "Bye!"});
    // "Bye!" must be the very last line, so nothing is logged after the launcher is started.
    EXPECT_EQ(log.back(), "Bye!");
    EXPECT_EQ(in.LeftInUpdates(), std::vector<std::string>());
    EXPECT_EQ(in.Launched(), tag + "\n");
}

// A whole upgrade: the running program is asked to exit, each listed file is backed up and
// replaced (a read-only one included), a new file is added without a backup, the new launcher
// gets its exec bit and is the one restarted, files get the listed time, a listings file goes
// to the pending folder, a leftover is deleted, and nothing is left in the updates folder.
TEST(Upgrader, InstallsBacksUpAndRestarts)
{
    Installation in;
    in.Write(in.App() + "libquilvolite.so", "old library");
    // The library is made read-only so the upgrader has to replace a file it cannot simply
    // overwrite; a later check expects the new copy to be writable.
    fs::permissions(in.App() + "libquilvolite.so", fs::perms::owner_read | fs::perms::group_read);
    in.Write(in.App() + "themes/default.qvltheme", "old theme");
    // Read before the download replaces it, so the backup can be compared with the exact old
    // launcher.
    const std::string oldLauncher = in.Read(in.App() + "QuilvoLite");
    in.Download({
        {"a1", "libquilvolite.so", "", "new library"},
        {"a2", "QuilvoLite", "", in.LauncherScript("new")},
        {"a3", "default.qvltheme", "themes-folder", "new theme"},
        {"a4", "libkrdcagg.so", "app-folder", "new drawing library"},
    });
    // A listings file: the backup stage logs that it ignores it, and the install stage copies it
    // to the pending folder instead of the app folder.
    in.Write(in.Updates() + "12-345.up", "listings");
    // A file that is not in the list and has this extension is removed without a warning; the test
    // expects no warnings at all, unlike the "stray" case below.
    in.Write(in.Updates() + "b1.cmp", "never unpacked");
    // A subfolder in the updates folder is expected to survive, while LeftInUpdates() still
    // reports nothing left.
    fs::create_directories(in.Updates() + "folder");

    // The runtime folder of this test, where the upgrader's exit broadcast arrives.
    std::atomic<int> exits{0};
    int code = -1;
    {
        // Set before the listener starts and the upgrader runs, so that both use the test's own
        // runtime folder for the exit broadcast.
        CEnvironmentGuard environment;
        environment.Set("XDG_RUNTIME_DIR", in.Path("run"));
        plat::BroadcastListener listener;
        // Counts only messages equal to the registered exit message, so other broadcasts in the
        // folder do not count.
        ASSERT_TRUE(listener.Start(
            [&](uint32_t message) { exits += message == plat::RegisterWindowMessage(plat::kExitMessageName); }));
        code = in.Run();
        // The broadcast may arrive after the process has ended, so the test waits up to 5 s. The
        // wait's result is not checked; instead the later check requires exactly one exit message.
        WaitFor([&] { return exits.load() > 0; }, std::chrono::seconds(5));
        // Stopped inside the block, before the environment guard goes out of scope.
        listener.Stop();
    }

    EXPECT_EQ(code, 0) << in.Stderr();
    EXPECT_EQ(exits.load(), 1);
    // Before anything reads the file, which would move its access time.
    plat::FileTimes times;
    ASSERT_TRUE(plat::GetFileTimes(in.App() + "libquilvolite.so", times));
    // Both the write time and the access time must equal the time listed for the entry.
    EXPECT_EQ(times.lastWrite, kEntryTime);
    EXPECT_EQ(times.lastAccess, kEntryTime);

    const std::string u = in.Updates(), app = in.App();
    const std::vector<std::string> log = in.Log();
    // Every backup comes before "Upgrading new files...", so no file is replaced before all old
    // versions are saved. The listings file goes to pending before any program file is copied.
    ExpectInOrder(log, {
                           "Upgrading Quilvo Lite...",
                           "Backing up files",
                           "Ignoring file 12-345.up",
                           "Copying libquilvolite.so to the backup folder",
                           "Copying QuilvoLite to the backup folder",
                           "Copying default.qvltheme to the backup folder",
                           "Upgrading new files...",
                           "Copying listings update file '12-345.up' to pending",
                           "Copying file '" + u + "a1' to '" + app + "libquilvolite.so'",
                           "Copying file '" + u + "a2' to '" + app + "QuilvoLite'",
                           "Copying file '" + u + "a3' to '" + app + "themes/default.qvltheme'",
                           "Copying file '" + u + "a4' to '" + app + "libkrdcagg.so'",
                       });
    // The added library had no old version, so there must be no backup line for it.
    EXPECT_EQ(Count(log, "Copying libkrdcagg.so to the backup folder"), 0);
    // The read-only file, the listings file and the leftover must all be handled without a single
    // warning.
    EXPECT_EQ(CountWarnings(log), 0) << ::testing::PrintToString(log);
    // "new" because the launcher itself was replaced, and the replaced one is what gets started.
    ExpectRestarted(in, "new");

    EXPECT_EQ(in.Read(app + "libquilvolite.so"), "new library");
    EXPECT_EQ(in.Read(app + "themes/default.qvltheme"), "new theme");
    EXPECT_EQ(in.Read(app + "libkrdcagg.so"), "new drawing library");
    EXPECT_FALSE(plat::IsReadOnly(app + "libquilvolite.so"));
    EXPECT_NE(fs::status(app + "QuilvoLite").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Only the launcher gets the exec bit; the library stays without it.
    EXPECT_EQ(fs::status(app + "libquilvolite.so").permissions() & fs::perms::owner_exec, fs::perms::none);

    EXPECT_EQ(in.Read(in.Data("program-backup/libquilvolite.so")), "old library");
    EXPECT_EQ(in.Read(in.Data("program-backup/QuilvoLite")), oldLauncher);
    EXPECT_EQ(in.Read(in.Data("program-backup/themes-folder/default.qvltheme")), "old theme");
    // The added file has no old version, so no backup of it may exist.
    EXPECT_FALSE(fs::exists(in.Data("program-backup/libkrdcagg.so")));
    EXPECT_EQ(in.Read(in.Data("pending/12-345.up")), "listings");
    EXPECT_FALSE(fs::exists(app + "b1.cmp"));
    EXPECT_TRUE(fs::is_directory(in.Updates() + "folder"));
}

// Every way of stopping before the first file is installed: the lines written, nothing
// installed or created, the old program restarted, exit code 1.
TEST(Upgrader, StopsBeforeInstallingAnything)
{
    // The warnings are built by a function because they contain the paths of each case's own
    // temporary folder.
    struct Case {
        const char* name;
        std::function<void(Installation&)> prepare;
        std::function<std::vector<std::string>(const Installation&)> warnings;
    };
    // One valid entry, listed in most cases, shows that a single bad part stops the whole list.
    // The "marker without list" case expects exit 1 with no warning lines.
    const Entry library{"a1", "libquilvolite.so", "", "new library"};
    const std::vector<Case> cases = {
        {"empty updates folder", [](Installation&) {},
         [](const Installation& in) {
             // With nothing in the updates folder, the missing marker file is the only complaint.
             return std::vector<std::string>{"WARNING: '" + in.Updates() +
                                             "check.dat' did not exist so something failed or was cancelled"};
         }},
        {"marker without list", [](Installation& in) { in.Write(in.Updates() + "check.dat", ""); },
         [](const Installation&) { return std::vector<std::string>{}; }},
        {"empty list", [](Installation& in) { in.Download({}); },
         [](const Installation& in) {
             // A list with no entries is reported the same way as one that cannot be read.
             return std::vector<std::string>{"WARNING: '" + in.Updates() +
                                             "filelist.dat' could not be loaded or was empty"};
         }},
        {"cut gzip list",
         [&](Installation& in) {
             in.Download({library});
             const std::string list = in.Read(in.Updates() + "filelist.dat");
             // Cutting the list file to half its bytes makes it unreadable; the expected warning
             // is the same as for an empty list.
             in.Write(in.Updates() + "filelist.dat", list.substr(0, list.size() / 2));
         },
         [](const Installation& in) {
             return std::vector<std::string>{"WARNING: '" + in.Updates() +
                                             "filelist.dat' could not be loaded or was empty"};
         }},
        {"file in no list",
         [&](Installation& in) {
             in.Download({library});
             // A file named in no list entry is refused twice, at backup and at copy, and then the
             // upgrade is abandoned.
             in.Write(in.Updates() + "stray", "?");
         },
         [](const Installation& in) {
             return std::vector<std::string>{
                 "WARNING: Failed to backup file 'stray' because file could not be found in filelist",
                 "WARNING: QV Failed to copy file " + in.Updates() + "stray because it is not in the filelist",
                 "WARNING: Upgrade abandoned before installing anything"};
         }},
        {"CRC differs",
         [&](Installation& in) {
             Entry bad = library;
             // A CRC of 1234 is expected as 000004D2. The actual value is the CRC of the 11
             // content bytes, formatted by Hex8.
             bad.crc = 1234;
             in.Download({bad});
         },
         [](const Installation& in) {
             return std::vector<std::string>{"WARNING: '" + in.Updates() + "a1' does not match the filelist: CRC " +
                                                 Hex8(CalculateCRC("new library", 11)) + ", expected 000004D2",
                                             "WARNING: Upgrade abandoned before installing anything"};
         }},
        {"size differs",
         [&](Installation& in) {
             Entry bad = library;
             // "new library" is 11 bytes long, so a listed size of 5 is refused.
             bad.bytes = 5;
             in.Download({bad});
         },
         [](const Installation& in) {
             return std::vector<std::string>{"WARNING: '" + in.Updates() +
                                                 "a1' does not match the filelist: 11 bytes, expected 5",
                                             "WARNING: Upgrade abandoned before installing anything"};
         }},
        {"name leaving its folder",
         [&](Installation& in) {
             // The names go up a level, are absolute, or climb out through a subfolder. The valid
             // library listed first is still not installed, so every name must be checked before
             // anything is copied.
             in.Download({library,
                          {"a2", "../escaped", "", "x"},
                          {"a3", "/tmp/qvl-upgrader-escaped", "", "x"},
                          {"a4", "themes/../../escaped", "", "x"}});
         },
         [](const Installation& in) {
             return std::vector<std::string>{
                 "WARNING: Refusing to install '" + in.Updates() +
                     "a2' because its install name '../escaped' leaves its folder",
                 "WARNING: Refusing to install '" + in.Updates() +
                     "a3' because its install name '/tmp/qvl-upgrader-escaped' leaves its folder",
                 "WARNING: Refusing to install '" + in.Updates() +
                     "a4' because its install name 'themes/../../escaped' leaves its folder",
                 "WARNING: Upgrade abandoned before installing anything"};
         }},
        {"unknown folder",
         [&](Installation& in) {
             // A folder name with a parent step is not resolved: it is reported as unknown, like a
             // folder name that does not exist.
             in.Download({library, {"a2", "x", "no-such-folder", "x"}, {"a3", "x", "../app-folder", "x"}});
         },
         [](const Installation& in) {
             return std::vector<std::string>{
                 "WARNING: Failed to find folder 'no-such-folder' for file '" + in.Updates() + "a2'",
                 "WARNING: Failed to find folder '../app-folder' for file '" + in.Updates() + "a3'",
                 "WARNING: Upgrade abandoned before installing anything"};
         }},
        {"backup impossible",
         [&](Installation& in) {
             in.Download({library});
             // A directory at the backup path makes copying the backup fail with "Is a directory";
             // a file without a backup is then not replaced.
             fs::create_directories(in.Data("program-backup/libquilvolite.so"));
         },
         [](const Installation& in) {
             const std::string installed = in.App() + "libquilvolite.so";
             return std::vector<std::string>{"WARNING: Failed to copy file to backup folder " + installed + " to " +
                                                 in.Data("program-backup/libquilvolite.so") +
                                                 " because (21) Is a directory",
                                             "WARNING: '" + installed + "' has no backup, so it cannot be replaced",
                                             "WARNING: Upgrade abandoned before installing anything"};
         }},
    };
    // Each case gets a fresh installation, so nothing one case leaves behind can affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation in;
        // Written before prepare, so every case has an old library whose content must survive.
        in.Write(in.App() + "libquilvolite.so", "old library");
        c.prepare(in);
        EXPECT_EQ(in.Run(), 1) << in.Stderr();
        const std::vector<std::string> log = in.Log();
        const std::vector<std::string> warnings = c.warnings(in);
        ExpectInOrder(log, warnings);
        // Comparing the counts ensures that no other warning appears beyond the expected ones.
        EXPECT_EQ(CountWarnings(log), int(warnings.size())) << ::testing::PrintToString(log);
        // The install stage must never have started.
        EXPECT_EQ(Count(log, "Upgrading new files..."), 0);
        ExpectRestarted(in, "old");
        EXPECT_EQ(in.Read(in.App() + "libquilvolite.so"), "old library");
        // The escaping names must not have created anything beside the app folder, in it, or in
        // /tmp.
        EXPECT_FALSE(fs::exists(in.Path("escaped")));
        EXPECT_FALSE(fs::exists(in.App() + "x"));
        EXPECT_FALSE(fs::exists("/tmp/qvl-upgrader-escaped"));
    }
}

// A target that stays held: 50 attempts 500 ms apart, then the files this run had already
// replaced or added are put back, the old program restarts and the exit code is 1.
TEST(Upgrader, GivesUpOnAHeldFileAndPutsTheOldFilesBack)
{
    Installation in;
    const std::string app = in.App(), u = in.Updates();
    in.Write(app + "libquilvolite.so", "old library");
    // The held file is listed last, so the failure comes after a1 has been replaced and a2 added,
    // and both must be undone.
    in.Write(app + "libkrdcagg.so", "old drawing library");
    in.Download({
        {"a1", "libquilvolite.so", "", "new library"},
        {"a2", "libextra.so", "", "new extra library"},
        {"a3", "libkrdcagg.so", "", "new drawing library"},
    });
    // The file is held with all sharing denied from before the run until after it, so every copy
    // attempt fails.
    FILE* held = plat::OpenFile(app + "libkrdcagg.so", "rb", plat::Share::DenyAll);
    ASSERT_NE(held, nullptr);
    const int code = in.Run();
    plat::CloseFile(held);

    EXPECT_EQ(code, 1) << in.Stderr();
    const std::vector<std::string> log = in.Log();
    // Exactly 50 retries are logged before the upgrader gives up.
    EXPECT_EQ(Count(log, std::string("\tCopy failed, retrying in 500 ms, because: ") + kBusy), 50);
    // The rollback first removes the file the upgrade added, then restores the replaced file from
    // its backup.
    ExpectInOrder(
        log, {
                 "Copying file '" + u + "a1' to '" + app + "libquilvolite.so'",
                 "Copying file '" + u + "a2' to '" + app + "libextra.so'",
                 "Copying file '" + u + "a3' to '" + app + "libkrdcagg.so'",
                 "WARNING: QV Failed to copy file " + u + "a3 to " + app + "libkrdcagg.so because " + kBusy,
                 "WARNING: Putting back the files this upgrade replaced",
                 "Removing '" + app + "libextra.so', which the upgrade added",
                 "Restoring '" + app + "libquilvolite.so' from '" + in.Data("program-backup/libquilvolite.so") + "'",
             });
    ExpectRestarted(in, "old");
    EXPECT_EQ(in.Read(app + "libquilvolite.so"), "old library");
    EXPECT_EQ(in.Read(app + "libkrdcagg.so"), "old drawing library");
    EXPECT_FALSE(fs::exists(app + "libextra.so"));
    // The held file's backup still exists, because all backups are made before any install.
    EXPECT_EQ(in.Read(in.Data("program-backup/libkrdcagg.so")), "old drawing library");
}

// The upgrader touches nothing while the program still holds its single-instance lock, and
// retries a file held by someone else until it is let go.
TEST(Upgrader, WaitsForTheProgramToExitAndForAHeldFile)
{
    // The test takes the single-instance lock itself, standing in for the running program; if a
    // real one already holds it, the test is skipped.
    plat::SingleInstanceLock program;
    if (!program.Acquire(plat::kSingleInstanceName))
        GTEST_SKIP() << "a QuilvoLite of this user is running";
    Installation in;
    const std::string app = in.App();
    in.Write(app + "libquilvolite.so", "old library");
    in.Download({{"a1", "libquilvolite.so", "", "new library"}});
    FILE* held = plat::OpenFile(app + "libquilvolite.so", "rb", plat::Share::DenyAll);
    ASSERT_NE(held, nullptr);

    // The upgrader is started without waiting for it, so the test can watch it while it is
    // blocked.
    in.Start();
    const auto logHas = [&](const std::string& text) {
        return in.Read(in.Data("logs/QuilvoLiteUpgrade.log")).find(text) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return logHas("Upgrading Quilvo Lite..."); }, std::chrono::seconds(10)));
    // After 700 ms with the lock still taken, there must be no backup and no launcher start yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(logHas("Backing up files"));
    EXPECT_FALSE(fs::exists(in.Path("launched")));
    // Releasing the lock lets the upgrader go on and reach the held file.
    program.Release();

    EXPECT_TRUE(WaitFor([&] { return logHas("Copy failed"); }, std::chrono::seconds(10)));
    // The file is freed only after the first failed copy is logged, so a later retry succeeds.
    plat::CloseFile(held);
    EXPECT_EQ(in.Wait(), 0) << in.Stderr();
    const std::vector<std::string> log = in.Log();
    const int retries = Count(log, std::string("\tCopy failed, retrying in 500 ms, because: ") + kBusy);
    EXPECT_GE(retries, 1);
    // At least one retry happened, but fewer than the 50 after which it would have given up.
    EXPECT_LT(retries, 50);
    // Retries are not warnings, so the run counts as clean.
    EXPECT_EQ(CountWarnings(log), 0) << ::testing::PrintToString(log);
    // The launcher was not part of the download, so the old one restarts.
    ExpectRestarted(in, "old");
    EXPECT_EQ(in.Read(app + "libquilvolite.so"), "new library");
}

// A launcher that cannot be started: the box says why, and the run ends as it would have.
TEST(Upgrader, TellsTheUserWhenTheProgramCannotBeRestarted)
{
    Installation in;
    // Without a launcher, the restart fails; the reason is logged with its error text, "Bye!"
    // still ends the log, and the exit code is 1.
    fs::remove(in.App() + "QuilvoLite");
    EXPECT_EQ(in.Run(), 1);
    const std::vector<std::string> log = in.Log();
    ExpectInOrder(log, {"Starting " + in.App() + "QuilvoLite process",
                        "Quilvo Lite: Unable to restart program because: (2) No such file or directory", "Bye!"});
    EXPECT_EQ(log.back(), "Bye!");
}

// The hand-over with the real program: QuilvoLite from the build runs; the upgrader asks it to
// exit, waits until it has let go of its lock, replaces its main library (keeping the old one
// as a backup) and starts it again from the app folder.
TEST(Upgrader, ReplacesTheLibraryOfTheRunningProgramAndRestartsIt)
{
    ASSERT_TRUE(fs::exists(QVL_APP_DIR "/QuilvoLite") && fs::exists(QVL_APP_DIR "/libquilvolite.so"))
        << "QuilvoLite and libquilvolite.so are built with the tests";
    if (plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName))
        GTEST_SKIP() << "a QuilvoLite of this user is running";
    Installation in;
    const std::string app = in.App();
    in.InstallProgram();
    const auto starts = [&] { return in.ProgramStarts(); };
    // Waits until the launcher either ends or its program records a start; `ended` is assigned
    // inside the condition so the next check can tell the two apart.
    const pid_t first = in.Spawn(plat::kLauncherName);
    bool ended = false;
    WaitFor([&] { return (ended = waitpid(first, nullptr, WNOHANG) == first) || starts().size() == 1; },
            std::chrono::seconds(30));
    // If the launcher ended without any recorded start, another copy held the lock, so the test is
    // skipped rather than failed.
    if (ended && starts().empty())
        GTEST_SKIP() << "another copy took the single-instance lock first";
    ASSERT_EQ(starts().size(), 1u) << in.Read(in.Path("QuilvoLite.stderr"));
    const std::string oldLibrary = in.Read(app + "libquilvolite.so");
    // The "new" library is the same bytes as the installed one, so the restarted program still
    // runs.
    in.Download({{"f00d", "libquilvolite.so", "", oldLibrary}});

    EXPECT_EQ(in.Run(), 0) << in.Stderr();
    // The first copy must have exited with code 0 after the upgrader asked it to.
    EXPECT_EQ(WaitForExit(first, std::chrono::seconds(10)), 0);
    // The second entry is the restarted program's own start record.
    ASSERT_TRUE(WaitFor([&] { return starts().size() == 2; }, std::chrono::seconds(30)))
        << in.Read(in.Data("logs/QuilvoLite.log"));
    // Each start entry holds the process id as text.
    const pid_t restarted = pid_t(std::stoi(starts()[1]));
    EXPECT_NE(restarted, first);
    // The restarted copy is not a child of this test: end it as the user's session would.
    kill(restarted, SIGTERM);
    // The test waits until the process is gone, so no running copy keeps the single-instance lock
    // for later tests.
    EXPECT_TRUE(WaitFor([&] { return !plat::ProcessExists(uint32_t(restarted)); }, std::chrono::seconds(30)));

    const std::vector<std::string> log = in.Log();
    EXPECT_EQ(CountWarnings(log), 0) << ::testing::PrintToString(log);
    ExpectInOrder(log, {"Copying libquilvolite.so to the backup folder",
                        "Copying file '" + in.Updates() + "f00d' to '" + app + "libquilvolite.so'",
                        "Starting " + app + "QuilvoLite process", "Bye!"});
    // Compared with == so that a failure does not print the whole library's bytes.
    EXPECT_TRUE(in.Read(in.Data("program-backup/libquilvolite.so")) == oldLibrary);
    plat::FileTimes times;
    ASSERT_TRUE(plat::GetFileTimes(app + "libquilvolite.so", times));
    // The replaced library carries the time listed for the entry.
    EXPECT_EQ(times.lastWrite, kEntryTime);
}

}  // namespace

// A packaged installation is the package manager's to upgrade: the upgrader says so and
// leaves everything as it was, asking nobody to exit and restarting nothing. The program's
// folder is packaged when it holds the package's marker file or cannot be written.
TEST(Upgrader, RefusesAPackagedInstallation)
{
    struct Case {
        const char* name;
        std::function<void(Installation&)> package;
        const char* reason;
    };
    // Two ways to count as packaged: a marker file in the app folder, or an app folder that cannot
    // be written.
    const std::vector<Case> cases = {
        {"marker file", [](Installation& in) { in.Write(in.App() + "packaged", ""); }, "marker file 'packaged'"},
        {"read-only folder",
         [](Installation& in) { fs::permissions(in.App(), fs::perms::owner_read | fs::perms::owner_exec); },
         "not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the read-only case depends on permissions, so only it is skipped for the superuser.
        if (std::string(c.name) == "read-only folder" && geteuid() == 0)
            continue;  // the superuser may write any folder
        Installation in;
        in.Write(in.App() + "libquilvolite.so", "old library");
        in.Download({{"a1", "libquilvolite.so", "", "new library"}});
        // Packaging is applied after the download, so preparing the updates still worked.
        c.package(in);
        EXPECT_EQ(in.Run(), 1);
        // Write permission is put back right after the run, before any check, so the later steps
        // do not meet the read-only folder.
        fs::permissions(in.App(), fs::perms::owner_all);
        EXPECT_NE(in.Stderr().find("installed by the system's package manager"), std::string::npos) << in.Stderr();
        EXPECT_NE(in.Stderr().find(c.reason), std::string::npos) << in.Stderr();
        EXPECT_EQ(in.Read(in.App() + "libquilvolite.so"), "old library");
        // The three entries the download left stay in place: a refused run does not empty the
        // updates folder.
        EXPECT_EQ(in.LeftInUpdates().size(), 3u) << ::testing::PrintToString(in.LeftInUpdates());
        // The refusal comes before the upgrader opens its log, so no log file exists.
        EXPECT_FALSE(fs::exists(in.Data("logs/QuilvoLiteUpgrade.log")));
        // Waits 200 ms so that a launcher started late would have had time to record its start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fs::exists(in.Path("launched")));
    }
}
