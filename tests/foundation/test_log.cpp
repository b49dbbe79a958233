// The process-wide log: line format, levels, trimming, console copy and concurrent writers.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/Log.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Sync.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/ScopedFakeClock.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/ScratchFolder.h"

namespace {

class Logging : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Put the process-wide log back to no name, no path and level 0, and set the size limit to
        // 0, so the state one test sets does not reach the next.
        InitLogging("", "", "", 0, false);
        SetMaxLogSize(0);
    }
    // Reads the log file back whole. The read's result is not checked, so a test that expects no
    // file at all checks for it with FileExists.
    std::string Contents() const
    {
        std::string text;
        ReadWholeFile(m_path, text);
        return text;
    }
    // Builds the fields that start each line: date, time, process id and thread id, all ending in
    // tabs, e.g. "05-03-2024\t21:30:07\t<pid>\t<tid>\t". It uses the calling thread's id, so it
    // only predicts lines written by the test's own thread.
    static std::string Prefix(const char* dateAndTime)
    {
        return std::string(dateAndTime) + "\t" + std::to_string(plat::GetCurrentProcessId()) + "\t" +
               std::to_string(plat::GetCurrentThreadId()) + "\t";
    }

    CScopedFakeClock m_clock{1709674207};  // Tuesday 5 March 2024, 21:30:07 UTC
    CScratchFolder m_scratch;
    const std::string m_folder = m_scratch.Path();
    const std::string m_path = m_scratch / "test.log";
};

TEST_F(Logging, LinesCarryUtcTimeDayFirst)
{
    {
        CScopedTimeZone zone("XST-2");  // two hours ahead of UTC: local time is 23:30
        InitLogging("Quilvo Lite", "", m_path, 1, false);
        // The format is printf-style: "%%" becomes one percent sign, giving "plain 50% of it".
        LogInfo("plain %d%% of %s", 50, "it");
        LogWarning("careful");
    }

    // The expected time is the UTC one, not the 23:30 local time set above, and the date reads
    // day, month, year. Warnings carry a "WARNING: " marker, and every line ends in CRLF.
    const std::string prefix = Prefix("05-03-2024\t21:30:07");
    EXPECT_EQ(Contents(), prefix + "plain 50% of it\r\n" + prefix + "WARNING: careful\r\n");
}

// The crash handler's line has the form of every other line and joins the same file; it is
// written only while the level lets info lines through.
TEST_F(Logging, SignalHandlerLineLooksLikeTheOthers)
{
    InitLogging("Quilvo Lite", "", m_path, 1, false);
    LogInfo("before");
    LogInfoFromSignalHandler("We Crashed and a crash page was displayed using page '/run/x.html'");
    LogWarning("after");
    const std::string prefix = Prefix("05-03-2024\t21:30:07");
    EXPECT_EQ(Contents(), prefix + "before\r\n" + prefix +
                              "We Crashed and a crash page was displayed using page '/run/x.html'\r\n" + prefix +
                              "WARNING: after\r\n");

    // The path stays the same but the level drops to 0. The crash handler's line must then be
    // skipped, and the earlier lines are left in the file.
    InitLogging("Quilvo Lite", "", m_path, 0, false);
    LogInfoFromSignalHandler("not written");
    EXPECT_EQ(Contents().find("not written"), std::string::npos);
}

TEST_F(Logging, LevelsChooseTheLinesWritten)
{
    // Each level adds one more kind of line: level 1 writes info, level 2 adds detail, level 3
    // adds trace. Warnings appear at every level above 0, and level 0 writes nothing and creates
    // no file.
    const struct {
        unsigned level;
        const char* expected;
    } cases[] = {
        {0, nullptr},
        {1, "info|warning|"},
        {2, "info|detail|warning|"},
        {3, "info|detail|trace|warning|"},
    };
    for (const auto& c : cases) {
        // Each case starts with no file, so the level-0 check is meaningful and lines from earlier
        // cases are not counted.
        plat::DeleteFile(m_path);
        InitLogging("Quilvo Lite", "", m_path, c.level, false);
        LogInfo("info");
        LogDetail("detail");
        LogTrace("trace");
        LogWarning("warning");
        if (!c.expected) {
            EXPECT_FALSE(plat::FileExists(m_path)) << "level 0 creates no file";
            continue;
        }
        std::string seen;
        std::smatch match;
        const std::string text = Contents();
        // Collects the message word of each line in file order, drops any "WARNING: " marker and
        // joins the words with "|". A level-2 file, for example, yields "info|detail|warning|".
        for (auto it = text.cbegin();
             std::regex_search(it, text.cend(), match, std::regex("\t(?:WARNING: )?(\\w+)\r\n")); it = match[0].second)
            seen += match[1].str() + "|";
        EXPECT_EQ(seen, c.expected) << "level " << c.level;
    }
}

TEST_F(Logging, FilePastTheLimitKeepsItsNewestLines)
{
    // A file of exactly the limit grows; the next line finds it past the limit and trims it to
    // the newest two thirds of the limit, starting at a line.
    std::string old;
    // Builds exactly 1024 bytes ending in CRLF. The loop overshoots 1024, the resize to 1022 may
    // cut a line in the middle, and the final CRLF brings the size back to 1024.
    for (int i = 0; old.size() < 1024; ++i)
        old += "old line " + std::to_string(i) + " with some padding text\r\n";
    old.resize(1022);
    old += "\r\n";
    ASSERT_TRUE(WriteTextFile(m_path, old));
    InitLogging("Quilvo Lite", "", m_path, 1, false);
    // The checks below treat this limit as 1024 bytes, so the file already sits exactly at the
    // limit.
    SetMaxLogSize(1);

    // A file at the limit is not past it, so the first line is appended and nothing is trimmed.
    LogInfo("first");
    const std::string first = Prefix("05-03-2024\t21:30:07") + "first\r\n";
    ASSERT_EQ(Contents(), old + first);

    // An hour later the second line is stamped 22:30:07, which tells it apart from the first.
    m_clock.Advance(3600);
    LogInfo("second");
    const std::string second = Prefix("05-03-2024\t22:30:07") + "second\r\n";
    const std::string text = Contents();
    ASSERT_GE(text.size(), second.size());
    EXPECT_EQ(text.substr(text.size() - second.size()), second);
    const std::string kept = text.substr(0, text.size() - second.size());
    // Two thirds of 1024 is 1024 - 341 = 683 bytes at most. The kept text must still exceed 341
    // bytes, because the cut only moves forward to the next line start.
    EXPECT_LE(kept.size(), 1024u - 1024u / 3);
    EXPECT_GT(kept.size(), 1024u / 3);
    EXPECT_EQ((old + first).substr(old.size() + first.size() - kept.size()), kept) << "the newest text";
    EXPECT_TRUE(kept.rfind("old line ", 0) == 0) << "starts at a whole line: " << kept.substr(0, 20);

    // A kept block without any line break is dropped whole.
    ASSERT_TRUE(WriteTextFile(m_path, std::string(3000, 'x')));
    // 3000 bytes is past the 1024 limit, and its newest 683 bytes hold no CRLF, so only the new
    // line is left.
    LogInfo("third");
    EXPECT_EQ(Contents(), Prefix("05-03-2024\t22:30:07") + "third\r\n");
}

TEST_F(Logging, ConsoleCopyFollowsToggle)
{
    // An empty path with the console copy on: lines go to stderr with no prefix and end in "\n"
    // rather than CRLF, and no file is written.
    InitLogging("Quilvo Lite", "", "", 1, true);
    ::testing::internal::CaptureStderr();
    LogInfo("shown %s", "here");
    LogWarning("also shown");
    // Detail lines are above level 1, so they are not copied either.
    LogDetail("above the level");
    // The first toggle turns the copy off and the second turns it back on, so only "hidden" is
    // missing from the output.
    ToggleConsole();
    LogInfo("hidden");
    ToggleConsole();
    LogInfo("back");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "shown here\nWARNING: also shown\nback\n");
    EXPECT_FALSE(plat::FileExists(m_path));
}

TEST_F(Logging, WaitsForAnotherWriterToLetGo)
{
    InitLogging("Quilvo Lite", "", m_path, 1, false);
    // Another handle holds the log file open with no sharing while the writer thread tries to log.
    // The line must wait rather than be dropped.
    FILE* held = plat::OpenFile(m_path, "wb", plat::Share::DenyAll);
    ASSERT_NE(held, nullptr);
    plat::Thread writer([] { LogInfo("after the wait"); });
    // The sleep keeps the file held for 300 ms while the writer is already trying to write.
    plat::Sleep(300);
    std::fputs("held\r\n", held);
    plat::CloseFile(held);
    writer.Join();
    const std::string text = Contents();
    // The holder opened with "wb" and wrote first, so its text starts the file and the logged line
    // comes after it.
    EXPECT_EQ(text.rfind("held\r\n", 0), 0u);
    EXPECT_NE(text.find("\tafter the wait\r\n"), std::string::npos) << text;
}

TEST_F(Logging, UnwritableFileDoesNotStallCallers)
{
    // The folder does not exist, so opening the file can never succeed. The five lines together
    // must take under a second.
    InitLogging("Quilvo Lite", "", m_folder + "missing/test.log", 1, false);
    const uint64_t start = plat::GetTickCount64();
    for (int i = 0; i < 5; ++i)
        LogInfo("lost %d", i);
    EXPECT_LT(plat::GetTickCount64() - start, 1000u) << "no retrying when the folder is missing";
}

TEST_F(Logging, ThreadsWriteWholeLines)
{
    InitLogging("Quilvo Lite", "", m_path, 1, false);
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    {
        std::vector<plat::Thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    LogInfo("thread %d line %d %s", t, i, std::string(40, 'a' + t).c_str());
            });
    }
    const std::string text = Contents();
    const std::regex line(
        "\\d\\d-\\d\\d-\\d{4}\t\\d\\d:\\d\\d:\\d\\d\t\\d+\t\\d+\tthread (\\d) line (\\d+) ([a-z]{40})");
    std::vector<int> next(kThreads, 0);
    size_t start = 0;
    // Splits the file at each CRLF. Every line must match the full prefix and message pattern; the
    // per-thread counters show that each thread's 150 lines arrived in order, and each 40-letter
    // run must be its own thread's letter, so no lines were mixed.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::smatch m;
        const std::string one = text.substr(start, end - start);
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "each thread's lines in order";
        EXPECT_EQ(m[3].str(), std::string(40, 'a' + t));
    }
    // The file ends exactly at a CRLF, with no part line after it.
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(Logging, HeadlessMessageBoxesReachTheLog)
{
    CEnvironmentGuard environment;
    // The guard puts the environment variable back once the test ends.
    environment.Set("QVL_PLATFORM", "headless");
    InitLogging("Quilvo Lite", "", m_path, 1, false);
    ::testing::internal::CaptureStderr();
    // In headless mode the box goes to the log as "caption: text". The text is taken as it stands,
    // not as a format, so "%s" stays in the line.
    plat::MessageBox(0, "100% sure %s", "Quilvo Lite Error", plat::MB_OK | plat::MB_ICONERROR);
    ::testing::internal::GetCapturedStderr();
    plat::TakeShownMessageBoxes();
    EXPECT_EQ(Contents(), Prefix("05-03-2024\t21:30:07") + "Quilvo Lite Error: 100% sure %s\r\n");
}

}  // namespace
