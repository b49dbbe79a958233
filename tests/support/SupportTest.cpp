// The test helpers themselves: what they put back when a scope ends, and what the folder, the
// command runner, the child-process helpers and the log reader answer.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/LogLines.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Sets a fake clock and stops at a failing assertion before the end of its scope.
void AssertWithAClock(int64_t nNow)
{
    // The assertion fails on purpose and returns from the function with the fake clock still set,
    // so only the destructor can restore the clock.
    CScopedFakeClock clock(nNow);
    ASSERT_EQ(plat::NowUnix(), nNow + 1) << "fails on purpose";
}

TEST(ScopedFakeClock, PutsBackTheClockInForceBefore)
{
    const int64_t nSystemNow = plat::NowUnix();
    {
        CScopedFakeClock outer(1000);
        EXPECT_EQ(plat::NowUnix(), 1000);
        {
            CScopedFakeClock inner(2000);
            inner.Advance(5);
            EXPECT_EQ(plat::NowUnix(), 2005);
        }
        EXPECT_EQ(plat::NowUnix(), 1000);  // the outer fake, not the system clock
        outer.SetNowUnix(1500);
        EXPECT_EQ(plat::NowUnix(), 1500);

        // EXPECT_FATAL_FAILURE absorbs that failure, and the next check shows the outer fake at
        // 1500 in force again.
        EXPECT_FATAL_FAILURE(AssertWithAClock(3000), "fails on purpose");
        EXPECT_EQ(plat::NowUnix(), 1500);
    }
    // Greater or equal, because the system clock moved on while the fakes were in force.
    EXPECT_GE(plat::NowUnix(), nSystemNow);
}

TEST(ScopedTimeZone, PutsBackTheZoneInForceBefore)
{
    std::tm local{};
    {
        CScopedTimeZone outer("XST-2");  // two hours ahead of UTC
        {
            CScopedTimeZone inner("Asia/Tokyo");
            // Midnight UTC is hour 9 in Tokyo and hour 0 in UTC. Once the inner scope has ended,
            // it is hour 2 under XST-2.
            ASSERT_TRUE(plat::UtcToLocal(0, local));
            EXPECT_EQ(local.tm_hour, 9);
            inner.Set("UTC");
            ASSERT_TRUE(plat::UtcToLocal(0, local));
            EXPECT_EQ(local.tm_hour, 0);
        }
        ASSERT_TRUE(plat::UtcToLocal(0, local));
        EXPECT_EQ(local.tm_hour, 2);
        EXPECT_EQ(plat::GetEnv("TZ"), "XST-2");
    }
    CEnvironmentGuard environment;
    // With TZ unset here, the next scope shows that a zone set over no TZ leaves none behind. The
    // guard restores the test's own TZ at the end.
    environment.Unset("TZ");
    {
        CScopedTimeZone zone("XST-2");
    }
    EXPECT_FALSE(plat::HasEnv("TZ"));
}

TEST(EnvironmentGuard, PutsBackEachVariableAsItWasBeforeTheFirstChange)
{
    plat::SetEnv("QVL_SUPPORT_SET", "before");
    plat::UnsetEnv("QVL_SUPPORT_UNSET");
    {
        CEnvironmentGuard guard;
        // Three changes to one existing name, then a new variable; after the scope, both are back
        // to how they were before the guard.
        guard.Set("QVL_SUPPORT_SET", "first");
        guard.Set("QVL_SUPPORT_SET", "second");
        guard.Unset("QVL_SUPPORT_SET");
        guard.Set("QVL_SUPPORT_UNSET", "made");
        EXPECT_FALSE(plat::HasEnv("QVL_SUPPORT_SET"));
        EXPECT_EQ(plat::GetEnv("QVL_SUPPORT_UNSET"), "made");
    }
    EXPECT_EQ(plat::GetEnv("QVL_SUPPORT_SET"), "before");
    EXPECT_FALSE(plat::HasEnv("QVL_SUPPORT_UNSET"));
    // This variable was set outside any guard, so it is removed by hand.
    plat::UnsetEnv("QVL_SUPPORT_SET");
}

TEST(ScratchFolder, HoldsFilesUntilItGoes)
{
    std::string strPath;
    {
        // Two folders made back to back must get different paths.
        CScratchFolder folder, other;
        strPath = folder.Path();
        EXPECT_EQ(strPath.back(), '/');
        EXPECT_NE(other.Path(), strPath);
        // The explicit length keeps the NUL and the CR LF; a plain literal would stop at the NUL.
        folder.Write("a/b/c.txt", std::string("one\0two\r\n", 9));
        EXPECT_EQ(folder.Read("a/b/c.txt"), std::string("one\0two\r\n", 9));
        EXPECT_EQ(ReadFileBytes(folder / "a/b/c.txt"), folder.Read("a/b/c.txt"));
        // The shorter write must replace the file, not overwrite only its start.
        folder.Write("a/b/c.txt", "shorter");
        EXPECT_EQ(folder.Read("a/b/c.txt"), "shorter");
        EXPECT_EQ(folder.Read("missing"), "");
    }
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

TEST(RunCommand, CollectsStandardOutputAndTheExitCode)
{
    // The text sent to standard error is not collected, and printf adds no final newline, so the
    // text is exactly a, newline, b.
    const CommandOutput out = RunCommand("printf 'a\\nb'; echo ignored >&2; exit 4");
    EXPECT_EQ(out.code, 4);
    EXPECT_EQ(out.text, "a\nb");
    // The shell kills itself with signal 9, so it has no exit code and the answer is -1.
    EXPECT_EQ(RunCommand("kill -9 $$").code, -1);
}

TEST(RunCommand, ShellQuotedTextsReachTheProgramAsOneWordUnchanged)
{
    for (const std::string text : {"plain", "two words", "it's", "'", "$HOME `date` \\ \"*\" ;|&", ""}) {
        SCOPED_TRACE(text);
        // The trailing | shows each argument's end, so an empty text still prints | on its own.
        EXPECT_EQ(RunCommand("printf '%s|' " + ShellQuoted(text)).text, text + "|");
    }
}

TEST(ChildProcess, StartsWithTheGivenEnvironmentAndIsKilledWhenLate)
{
    CScratchFolder folder;
    plat::SetEnv("QVL_SUPPORT_DROPPED", "x");
    // The process unsets the variable right after. The child gets env alone, so its absence in the
    // child comes from the prefix.
    std::vector<std::string> env = EnvironmentWithout({"QVL_SUPPORT_DROPPED="});
    plat::UnsetEnv("QVL_SUPPORT_DROPPED");
    env.push_back("QVL_SUPPORT_GIVEN=given");
    const pid_t pid = StartProgram({"/bin/sh", "-c", "echo \"$QVL_SUPPORT_GIVEN-$QVL_SUPPORT_DROPPED\" >&2; exit 3"},
                                   env, folder / "stderr");
    ASSERT_NE(pid, 0);
    EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(30)), 3);
    // The dropped variable expands to nothing in the child, which leaves given- followed by a
    // newline.
    EXPECT_EQ(folder.Read("stderr"), "given-\n");

    const auto started = std::chrono::steady_clock::now();
    const pid_t sleeper = StartProgram({"/bin/sleep", "30"}, env);
    ASSERT_NE(sleeper, 0);
    // The 200 ms limit ends long before sleep's 30 seconds. The elapsed-time check shows the child
    // was killed rather than waited out.
    EXPECT_EQ(WaitForExit(sleeper, std::chrono::milliseconds(200)), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(StartProgram({folder / "no-such-program"}, env), 0);
}

TEST(LogLines, ReadsTheTextsAfterTheColumns)
{
    CScratchFolder folder;
    // Two lines with columns around one without, each ending in CR LF.
    folder.Write("test.log", "05-03-2024\t21:30:07\t12\t34\tStarting\r\n"
                             "a continued line\r\n"
                             "05-03-2024\t21:30:08\t12\t34\t\t\tDEBUG: x\r\n");
    std::vector<std::string> malformed;
    EXPECT_EQ(ReadLogTexts(folder / "test.log", &malformed),
              (std::vector<std::string>{"Starting", "a continued line", "\t\tDEBUG: x"}));
    // Only the line without columns is reported as malformed.
    EXPECT_EQ(malformed, std::vector<std::string>{"a continued line"});
}

}  // namespace
