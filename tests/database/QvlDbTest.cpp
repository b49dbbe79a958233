// qvl db over a database in a temporary folder: update files written byte by byte are absorbed
// and listed back.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "DatabaseFixture.h"
#include "listings/ChannelSchedule.h"
#include "listings/DateTime.h"
#include "platform/Clock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunCommand.h"

namespace {

// Programmes placed from this instant lie in the future when the test runs, so absorb keeps them,
// while the programme set three days back is dropped as ended.
constexpr uint32_t k2000 = 1954958400;  // 2031-12-13T20:00:00Z
constexpr uint32_t kMinute = 60;

using Output = CommandOutput;

// Drives the qvl command-line program against the folders that the fixture creates in its
// temporary directory.
class QvlDb : public DatabaseTest {
protected:
    // Runs qvl db with the folders of the test after the other arguments.
    Output Db(const std::string& arguments)
    {
        // Unsetting the XDG variables and pointing HOME inside the test folder keeps every path
        // the program takes from the environment within the test. Sending stderr to /dev/null
        // leaves out.text holding only what reaches stdout.
        const std::string command = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + (m_folder / "home") +
                                    "' '" QVL_APP_DIR "/qvl' db " + arguments + " --schedule-folder '" + Schedules() +
                                    "' --pending-folder '" + Pending() + "' --app-folder '" + App() + "' 2>/dev/null";
        return RunCommand(command);
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The pending folder is where absorb picks files up. The returned path is single-quoted so
        // it stays one shell argument inside Db's command line.
        WriteFile(Pending() + name, bytes);
        return "'" + Pending() + name + "'";
    }
};

TEST_F(QvlDb, AbsorbedFilesListBackMerged)
{
    // With a 60-minute length, this programme ended days before the second update of channel 101
    // is absorbed, which is what the empty now-5d listing below relies on.
    const uint32_t old = uint32_t(plat::NowUnix()) - 3 * 86400;
    // Update 9 of channel 101 holds A to D back to back, 30 minutes each from k2000, plus the old
    // programme.
    const std::vector<TestChannel> ninth = {{101,
                                             {{old, 60, "Old", 1, "", {}, 1},
                                              {k2000, 30, "A", 1, "", {4}, 1000},
                                              {k2000 + 30 * kMinute, 30, "B", 2, "", {}, 1001},
                                              {k2000 + 60 * kMinute, 30, "C", 3, "", {}, 1002},
                                              {k2000 + 90 * kMinute, 30, "D", 4, "", {}, 1003}}}};
    // Update 10 replaces A at the same start and adds N from +75 to +105 minutes. N overlaps C (60
    // to 90) and D (90 to 120), so neither appears in the listing, while B (30 to 60) stays.
    const std::vector<TestChannel> tenth = {{101,
                                             {{k2000, 30, "A again", 5, "Now &amp; then<br>", {}, 2000},
                                              {k2000 + 75 * kMinute, 30, "N", 6, "", {}, 2001}}}};
    // Archive version 2 carries no programme ids, so E lists with id 0 rather than 99.
    const std::vector<TestChannel> other = {{102, {{k2000, 60, "E", 7, "", {1, 2}, 99}}}};
    // F comes from an unpacked version 8 file and runs 45 minutes from +15.
    const std::vector<TestChannel> third = {{103, {{k2000 + 15 * kMinute, 45, "F", 8, "", {}, 3000}}}};
    // Given out of order: the channel's updates still go in update-id order.
    const std::string files = Put("101-10.up", UpdateFile(Payload(tenth, 3), 2, true)) + " " +
                              Put("101-9.up", UpdateFile(Payload(ninth, 8), 8, true)) + " " +
                              Put("102-1.up", UpdateFile(Payload(other, 2), 2, false)) + " " +
                              Put("103-1.up", UpdateFile(Payload(third, 8), 8, false)) + " " +
                              Put("104-1.up", {0, 0, 0, 0, 8, 0, 0, 0, 1, 0xAB, 0xCD}) + " " +
                              Put("readme.txt", {'h', 'i'});
    // Exit code 1 comes with one corrupt file and one unrecognised file among the arguments. The
    // later absorb with only a good file returns 0.
    Output out = Db("absorb " + files);
    EXPECT_EQ(out.code, 1);
    // 101-9 is reported before 101-10 although it was given second. A corrupt update file is
    // deleted, while a name that does not parse as an update file is left alone.
    EXPECT_EQ(out.text, "101-9.up: absorbed\n101-10.up: absorbed\n102-1.up: absorbed\n103-1.up: absorbed\n"
                        "104-1.up: File is corrupt\nreadme.txt: not an update file, left in place\n");
    EXPECT_FALSE(Exists(Pending() + "104-1.up"));
    EXPECT_FALSE(Exists(Pending() + "101-9.up"));
    EXPECT_TRUE(Exists(Pending() + "readme.txt"));

    // The end time is accepted without seconds.
    out = Db("list 2031-12-13T20:00:00Z 2031-12-14T00:00Z");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.text, "101\t2031-12-13T20:00:00Z\t2031-12-13T20:30:00Z\tA again\t5\t2000\n"
                        "101\t2031-12-13T20:30:00Z\t2031-12-13T21:00:00Z\tB\t2\t1001\n"
                        "101\t2031-12-13T21:15:00Z\t2031-12-13T21:45:00Z\tN\t6\t2001\n"
                        "102\t2031-12-13T20:00:00Z\t2031-12-13T21:00:00Z\tE\t7\t0\n"
                        "103\t2031-12-13T20:15:00Z\t2031-12-13T21:00:00Z\tF\t8\t3000\n");
    // The stored programme that ended days ago went with the second update.
    EXPECT_EQ(Db("list now-5d now --channel 101").text, "");

    // On now and next at the present time.
    const uint32_t minute = uint32_t(plat::NowUnix()) / 60 * 60;
    // Channel 105 has Current, which started 10 minutes ago, and Next, which starts in 20. Both
    // starts fall on a whole minute because the start encoding has hours and minutes but no
    // seconds.
    const std::vector<TestChannel> current = {
        {105,
         {{minute - 10 * kMinute, 30, "Current", 1, "", {}, 1}, {minute + 20 * kMinute, 30, "Next", 1, "", {}, 2}}}};
    EXPECT_EQ(Db("absorb " + Put("105-1.up", UpdateFile(Payload(current, 8), 8, true))).code, 0);
    // Channels come out in the order given. Channel 102 has nothing on now and only E ahead, so it
    // gives a single line.
    out = Db("now --channel 105 --channel 102");
    // 600 and 1200 are the 10 and 20 minutes in seconds, and 3000 is 1200 plus Next's 30 minutes.
    EXPECT_EQ(out.text, "105\t" + CDateTime(minute - 600).GetISO8601() + "\t" + CDateTime(minute + 1200).GetISO8601() +
                            "\tCurrent\t1\t1\n105\t" + CDateTime(minute + 1200).GetISO8601() + "\t" +
                            CDateTime(minute + 3000).GetISO8601() +
                            "\tNext\t1\t2\n"
                            "102\t2031-12-13T20:00:00Z\t2031-12-13T21:00:00Z\tE\t7\t0\n");

    out = Db("span");
    EXPECT_EQ(out.code, 0);
    // The latest end stored is N's, k2000 plus 105 minutes, which is later than anything on
    // channel 105.
    EXPECT_NE(out.text.find("\t2031-12-13T21:45:00Z\n"), std::string::npos) << out.text;
    EXPECT_TRUE(Exists(Schedules() + kCachedSpanFile));

    // Exit code 2 for arguments the command rejects: yesterday as a time, list with no end, and
    // absorb with no files.
    EXPECT_EQ(Db("list yesterday now").code, 2);
    EXPECT_EQ(Db("list now").code, 2);
    EXPECT_EQ(Db("absorb").code, 2);
}

// qvl db absorb killed at random moments. Afterwards every channel reads (an open restores a
// rewrite cut between its renames), every update file that is gone has its programme in its
// channel's file (a file is deleted only once the rewrite it made is in place), and absorbing
// what is left gives the listings of an absorb that was never killed.
TEST_F(QvlDb, AnAbsorbKilledAtAnyMomentLosesNoFileItDeleted)
{
    // Twelve channels with two updates each make 24 files, enough work that kills can land in the
    // middle of an absorb.
    constexpr uint32_t kChannels = 12;
    std::vector<std::string> names;
    // Each programme gets its own title, so a channel's listing shows which updates reached it.
    auto titleOf = [](uint32_t channel, uint32_t update) {
        return "P" + std::to_string(channel) + "-" + std::to_string(update);
    };
    // Each channel in two files: the second's merge must find what the first wrote.
    auto reset = [&] {
        std::filesystem::remove_all(Schedules());
        std::filesystem::remove_all(Pending());
        std::filesystem::create_directories(Schedules());
        std::filesystem::create_directories(Pending());
        names.clear();
        for (uint32_t channel = 1; channel <= kChannels; ++channel)
            for (uint32_t update = 1; update <= 2; ++update) {
                const std::vector<TestChannel> plan = {
                    {channel, {{k2000 + (update - 1) * 3600, 60, titleOf(channel, update), 1, "", {}, update}}}};
                names.push_back(std::to_string(channel) + "-" + std::to_string(update) + ".up");
                Put(names.back(), UpdateFile(Payload(plan, 8), 8, true));
            }
    };
    // Arguments are passed directly rather than through a shell, so the pid is the qvl process
    // itself and SIGKILL reaches it. With onlyLeft set, files already deleted are left out.
    auto absorbArguments = [&](bool onlyLeft) {
        std::vector<std::string> args = {QVL_APP_DIR "/qvl", "db", "absorb"};
        for (const std::string& name : names)
            if (!onlyLeft || Exists(Pending() + name))
                args.push_back(Pending() + name);
        args.insert(args.end(),
                    {"--schedule-folder", Schedules(), "--pending-folder", Pending(), "--app-folder", App()});
        return args;
    };
    // Same environment as Db's env -u with HOME.
    std::vector<std::string> env = EnvironmentWithout({"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME="});
    env.push_back("HOME=" + (m_folder / "home"));
    const ProgramStreams quiet{"/dev/null", "/dev/null"};
    const std::string listing = "list 2031-12-13T00:00:00Z 2031-12-15T00:00Z";

    reset();
    const auto start = std::chrono::steady_clock::now();
    // One uninterrupted run, timed, gives both the reference listing and the range for kill
    // delays.
    ASSERT_EQ(WaitForExit(StartProgram(absorbArguments(false), env, quiet), std::chrono::seconds(60)), 0);
    const int64_t span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string complete = Db(listing).text;
    // One line per programme: 2 × 12 = 24.
    ASSERT_EQ(std::count(complete.begin(), complete.end(), '\n'), 2 * kChannels) << complete;

    // A fixed seed repeats the sequence of delays. The moment each kill lands still depends on
    // machine speed.
    std::mt19937 random(20261213);
    int before = 0, during = 0, after = 0;
    for (int kill = 0; kill < 30; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        reset();
        const pid_t pid = StartProgram(absorbArguments(false), env, quiet);
        ASSERT_NE(pid, 0);
        // The delay is drawn between a quarter of the full run and the full run, so some kills
        // come after the process has finished.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int64_t>(span / 4, span)(random)));
        ::kill(pid, SIGKILL);
        // The killed process is waited for before any file is inspected.
        WaitForStatus(pid, std::chrono::seconds(30));

        size_t gone = 0;
        for (uint32_t channel = 1; channel <= kChannels; ++channel) {
            CChannelSchedule schedule(Schedules(), channel, false, {});
            CProgrammeList list;
            // Every channel must open and read after the kill, whatever moment it hit.
            ASSERT_TRUE(schedule.GetAllProgrammes(list, 0)) << "channel " << channel;
            std::string titles;
            for (const CProgrammePtr& programme : list)
                titles += programme->GetTitle() + " ";
            for (uint32_t update = 1; update <= 2; ++update) {
                if (Exists(Pending() + std::to_string(channel) + "-" + std::to_string(update) + ".up"))
                    continue;
                ++gone;
                // A deleted update file must already have its programme in the channel file.
                EXPECT_NE(titles.find(titleOf(channel, update) + " "), std::string::npos)
                    << "update " << update << " of channel " << channel << " deleted but not in place: " << titles;
            }
        }
        (gone == 0 ? before : gone == names.size() ? after : during) += 1;
        // Runs again only on the files still pending. Either way, the listing must equal the one
        // from the uninterrupted run.
        if (gone < names.size())
            WaitForExit(StartProgram(absorbArguments(true), env, quiet), std::chrono::seconds(60));
        EXPECT_EQ(Db(listing).text, complete);
    }
    // The tallies show where the kills landed. They are printed but not asserted.
    std::printf("kills before any file was deleted: %d, while absorbing: %d, after the last: %d\n", before, during,
                after);
}

}  // namespace
