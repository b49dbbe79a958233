// Crashes of a real program (crash_child, see CrashChild.cpp): for each way of failing, the
// program dies by its signal and leaves a complete, well-formed crash page with the right
// reason, registers, and one stack per thread; threads that do not answer, a crash inside the
// allocator, faults of the filter itself, planted links, the folders and the desktop's opener.
//
// The test programs are built with AddressSanitizer. Its own handler of SIGSEGV, SIGBUS and
// SIGFPE is installed when the program starts; the crash handler, installed later, replaces it
// (the sanitizer lets programs install their own, allow_user_segv_handler), so the children
// run with the sanitizer's default options.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/SystemVersion.h"
#include "tests/crash/PageReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kPage = "run/quilvolite/QVLite-Crash.html";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool AnyItemHas(const std::vector<std::string>& items, const std::string& part)
{
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) { return Contains(item, part); });
}

// An item of main: an optimised build moves main's unlikely paths (the faults it makes itself)
// into "main.cold".
bool AnyItemIsMain(const std::vector<std::string>& items)
{
    return AnyItemHas(items, " main+0x") || AnyItemHas(items, " main.cold+0x");
}

std::string Describe(const std::vector<std::vector<std::string>>& stacks)
{
    std::string text;
    for (const auto& items : stacks) {
        text += "stack:\n";
        for (const std::string& item : items)
            text += "  " + item + "\n";
    }
    return text;
}

class CrashChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Path("run"));
        fs::create_directories(Path("home"));
        fs::create_directories(Path("tmp"));
        fs::create_directories(Path("out"));
    }

    std::string Path(const std::string& relative) const { return m_folder / relative; }
    std::string Read(const std::string& relative) const { return m_folder.Read(relative); }

    // Runs crash_child in that mode until it ends (at most limit); answers its wait status
    // (-1 when it had to be killed). More variables replace those of the same name.
    int Run(const std::string& mode, const std::vector<std::string>& moreEnv = {},
            std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const pid_t pid = Start(mode, moreEnv);
        if (!pid)
            return -1;
        const auto start = Clock::now();
        const int status = WaitForStatus(pid, limit);
        m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        return status;
    }

    pid_t Start(const std::string& mode, const std::vector<std::string>& moreEnv = {})
    {
        std::vector<std::string> dropped = {"HOME=", "XDG_", "QVL_PLATFORM=", "TMPDIR="};
        for (const std::string& entry : moreEnv)
            dropped.push_back(entry.substr(0, entry.find('=') + 1));
        std::vector<std::string> env = EnvironmentWithout(dropped);
        auto given = [&](const std::string& prefix) {
            return std::any_of(moreEnv.begin(), moreEnv.end(),
                               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        };
        if (!given("HOME="))
            env.push_back("HOME=" + Path("home"));
        if (!given("XDG_RUNTIME_DIR=") && !given("NO_RUNTIME="))
            env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
        if (!given("QVL_PLATFORM="))
            env.push_back("QVL_PLATFORM=headless");
        env.push_back("TMPDIR=" + Path("tmp"));
        for (const std::string& entry : moreEnv)
            if (entry.rfind("NO_RUNTIME=", 0) != 0)
                env.push_back(entry);
        return StartProgram({QVL_CRASH_CHILD, mode, Path("out")}, env, Path("stderr"));
    }

    std::vector<std::string> LogTexts() const { return ReadLogTexts(Path("out/log")); }

    // The log's line about the page, which names it.
    std::string PageLine() const
    {
        for (const std::string& text : LogTexts())
            if (text.rfind("We Crashed", 0) == 0)
                return text;
        return "<none>";
    }

    size_t ThreadsBeforeTheCrash() const { return std::stoul("0" + Read("out/threads")); }

    CScratchFolder m_folder;
    std::chrono::milliseconds m_elapsed{0};
};

// What every page of crash_child holds, whatever the fault.
void ExpectCommonReport(const std::string& page)
{
    EXPECT_EQ(MarkupProblems(page), "");
    EXPECT_TRUE(Contains(page, "<form method='POST' action='https://crash.quilvolite.net/product_error.asp'>"));
    EXPECT_TRUE(Contains(page, "<input type='submit' value='Send Crash Report' name='submit'>"));
    EXPECT_TRUE(Contains(page, "<h1>Sorry, Quilvo Lite has terminated unexpectedly</h1>"));
    EXPECT_TRUE(Contains(page, "\r\n<productid>4</productid>"));
    EXPECT_TRUE(Contains(page, "\r\n<productname>&lt;b&gt;x&amp;</productname>"));
    EXPECT_TRUE(Contains(page, "name='productname' value='&lt;b&gt;x&amp;'"));
    EXPECT_EQ(ReportElement(page, "email"), "someone@example.org");
    EXPECT_EQ(ReportElement(page, "version"), "9.8.7");
    EXPECT_EQ(ReportElement(page, "build"), "654");
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    const std::string system = ReportElement(page, "windows-version");
    EXPECT_TRUE(Contains(system, names.release)) << system;
    EXPECT_TRUE(Contains(system, plat::DistributionName())) << system;
    EXPECT_EQ(FieldValue(page, "reason"), ReportElement(page, "reason"));
    const std::string registers = ReportElement(page, "registers");
#if defined(__x86_64__)
    EXPECT_TRUE(Contains(registers, "RIP=") && Contains(registers, "RSP=") && Contains(registers, "R15=")) << registers;
#elif defined(__aarch64__)
    EXPECT_TRUE(Contains(registers, "X29=") && Contains(registers, "PC=") && Contains(registers, "SP=")) << registers;
#endif
}

struct FaultCase {
    const char* mode;
    int signal;
    const char* reasonStart;
    const char* innermostFunction;  // the function the crashed thread's first item names
};

class CrashChildFaults : public CrashChild, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CrashChildFaults, DiesBySignalAndLeavesThePage)
{
    const FaultCase& c = GetParam();
#if !defined(__x86_64__)
    if (std::string(c.mode) == "fpe")
        GTEST_SKIP() << "integer division by zero does not trap on this machine";
#endif
    const int status = Run(c.mode);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::string page = Read(kPage);
    ASSERT_FALSE(page.empty()) << Read("stderr");
    ExpectCommonReport(page);
    const std::string reason = ReportElement(page, "reason");
    EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
    EXPECT_EQ(PageLine(), "We Crashed and a crash page was displayed using page '" + Path(kPage) + "'");
    EXPECT_TRUE(Contains(Read("stderr"), Path(kPage)));

    // One stack per thread, the crashed one first, naming module, offset and function.
    const auto stacks = ReportStacks(page);
    EXPECT_EQ(stacks.size(), ThreadsBeforeTheCrash()) << Describe(stacks);
    ASSERT_FALSE(stacks.empty());
    ASSERT_FALSE(stacks[0].empty());
    EXPECT_TRUE(Contains(stacks[0][0], c.innermostFunction)) << Describe(stacks);
    EXPECT_TRUE(Contains(stacks[0][0], std::string(QVL_CRASH_CHILD) + "+0x") || std::string(c.mode) == "abort")
        << Describe(stacks);
    EXPECT_TRUE(AnyItemIsMain(stacks[0])) << Describe(stacks);
    EXPECT_EQ(std::count_if(stacks.begin() + 1, stacks.end(),
                            [](const auto& items) { return AnyItemHas(items, "CrashChildIdle"); }),
              3)
        << Describe(stacks);
    for (const auto& items : stacks)
        EXPECT_LE(items.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, CrashChildFaults,
    ::testing::Values(FaultCase{"segv", SIGSEGV, "SIGSEGV: address not mapped at 0x0000000000000010",
                                "CrashChildFault"},
                      FaultCase{"abort", SIGABRT, "SIGABRT: raised by the program itself", ""},
                      FaultCase{"fpe", SIGFPE, "SIGFPE: integer divide by zero at 0x", " main+0x"},
                      FaultCase{"ill", SIGILL, "SIGILL: illegal op", " main+0x"},
                      FaultCase{"bus", SIGBUS, "SIGBUS: address beyond the object at 0x", " main+0x"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.mode); });

TEST_F(CrashChild, WorkerThreadsStackComesFirst)
{
    const int status = Run("worker-segv");
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto stacks = ReportStacks(Read(kPage));
    ASSERT_GE(stacks.size(), 5u) << Describe(stacks);  // the worker, main and three idle threads
    EXPECT_TRUE(Contains(stacks[0][0], "CrashChildFault")) << Describe(stacks);
    EXPECT_TRUE(AnyItemHas(stacks[0], "CrashChildWorker")) << Describe(stacks);
    EXPECT_FALSE(AnyItemIsMain(stacks[0])) << Describe(stacks);
    EXPECT_TRUE(std::any_of(stacks.begin() + 1, stacks.end(), [](const auto& items) { return AnyItemIsMain(items); }))
        << Describe(stacks);
}

TEST_F(CrashChild, DeepStackKeepsItsThirtyInnermostFrames)
{
    const int status = Run("recurse");
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    const auto stacks = ReportStacks(Read(kPage));
    ASSERT_FALSE(stacks.empty());
    ASSERT_EQ(stacks[0].size(), 30u) << Describe(stacks);
    EXPECT_TRUE(Contains(stacks[0][0], "CrashChildFault"));
    for (size_t i = 1; i < 30; ++i)
        EXPECT_TRUE(Contains(stacks[0][i], "CrashChildRecurse")) << i << ": " << stacks[0][i];
}

// The main thread's handler runs on its alternate stack, so an overflow is reported too.
TEST_F(CrashChild, StackOverflowIsReported)
{
    const int status = Run("overflow");
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string page = Read(kPage);
    ASSERT_FALSE(page.empty()) << Read("stderr");
    EXPECT_EQ(ReportElement(page, "reason").rfind("SIGSEGV: ", 0), 0u);
    const auto stacks = ReportStacks(page);
    ASSERT_FALSE(stacks.empty());
    ASSERT_FALSE(stacks[0].empty());
    EXPECT_TRUE(AnyItemHas(stacks[0], "CrashChildOverflow")) << Describe(stacks);
}

// A thread that blocks every signal cannot give its stack: it costs its time limit (200 ms),
// keeps an empty stack, and the other threads still answer.
TEST_F(CrashChild, ThreadThatDoesNotAnswerCostsItsTimeLimitOnly)
{
    const int status = Run("blocked-thread");
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_LT(m_elapsed.count(), 3000);
    const auto stacks = ReportStacks(Read(kPage));
    EXPECT_EQ(stacks.size(), ThreadsBeforeTheCrash()) << Describe(stacks);
    EXPECT_EQ(std::count_if(stacks.begin(), stacks.end(), [](const auto& items) { return items.empty(); }), 1)
        << Describe(stacks);
    EXPECT_EQ(std::count_if(stacks.begin(), stacks.end(),
                            [](const auto& items) { return AnyItemHas(items, "CrashChildIdle"); }),
              3)
        << Describe(stacks);
}

// kill -SEGV from outside: the page, then the end by SIGSEGV (the shell's 139).
TEST_F(CrashChild, SignalFromOutside)
{
    const pid_t pid = Start("wait-for-kill");
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("out/ready")); }, std::chrono::seconds(30)));
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    const int status = WaitForStatus(pid, std::chrono::seconds(30));
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(128 + WTERMSIG(status), 139);
    const std::string page = Read(kPage);
    ExpectCommonReport(page);
    EXPECT_EQ(ReportElement(page, "reason"),
              "SIGSEGV: sent by process " + std::to_string(getpid()) + " (user " + std::to_string(getuid()) + ")");
    EXPECT_EQ(ReportStacks(page).size(), ThreadsBeforeTheCrash());
}

// The handler allocates nothing: crash_child faults inside the allocator and exits with 97
// instead of dying by the signal if anything allocates afterwards.
TEST_F(CrashChild, CrashInsideTheAllocatorAllocatesNothingMore)
{
    const int status = Run("malloc");
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 97) << "the crash handler allocated\n" << Read("stderr");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string page = Read(kPage);
    ExpectCommonReport(page);
    EXPECT_EQ(PageLine(), "We Crashed and a crash page was displayed using page '" + Path(kPage) + "'");
}

// A filter that fails ends the process at once with the default action; one that never ends is
// ended by the time limit, with the crash's own signal.
TEST_F(CrashChild, FailingOrStuckFilterEndsTheProcess)
{
    struct Case {
        const char* mode;
        int signal;
        long minMs, maxMs;
    };
    const Case cases[] = {
        {"filter-faults", SIGSEGV, 0, 3000},
        {"filter-aborts", SIGABRT, 0, 3000},
        {"filter-hangs", SIGSEGV, 7000, 15000},
    };
    for (const Case& c : cases) {
        fs::remove(Path("out/filter"));
        const int status = Run(c.mode);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.mode << " status " << status << "\n" << Read("stderr");
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.mode;
        EXPECT_EQ(Read("out/filter"), "filter\n") << c.mode;
        EXPECT_GE(m_elapsed.count(), c.minMs) << c.mode;
        EXPECT_LE(m_elapsed.count(), c.maxMs) << c.mode;
    }
}

// Links planted at the page's final name and at the old place in the temporary folders are left
// as they are, and what they point to too; the page keeps a name of its own.
TEST_F(CrashChild, PlantedLinksAreLeftAlone)
{
    m_folder.Write("victim", "keep");
    fs::create_directories(Path("run/quilvolite"));
    fs::permissions(Path("run/quilvolite"), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(Path("victim"), Path(kPage));
    fs::create_symlink(Path("victim"), Path("tmp/QVLite-Crash.html"));
    // The shared temporary folder too, when nobody has that name there yet.
    const bool plantedInTmp = !fs::exists(fs::symlink_status("/tmp/QVLite-Crash.html"));
    if (plantedInTmp)
        fs::create_symlink(Path("victim"), "/tmp/QVLite-Crash.html");

    const int status = Run("segv");
    if (plantedInTmp) {
        EXPECT_TRUE(fs::is_symlink("/tmp/QVLite-Crash.html"));
        EXPECT_EQ(fs::read_symlink("/tmp/QVLite-Crash.html"), Path("victim"));
        fs::remove("/tmp/QVLite-Crash.html");
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(Read("victim"), "keep");
    EXPECT_TRUE(fs::is_symlink(Path(kPage)));
    EXPECT_EQ(fs::read_symlink(Path(kPage)), Path("victim"));
    EXPECT_TRUE(fs::is_symlink(Path("tmp/QVLite-Crash.html")));

    const std::string line = PageLine();
    const std::string prefix =
        "We Crashed and a crash page was displayed using page '" + Path("run/quilvolite/QVLite-Crash-");
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const std::string path = line.substr(line.find('\'') + 1, line.size() - line.find('\'') - 2);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    ExpectCommonReport(ReadFileBytes(path));
}

// Where the page goes: the runtime folder's "quilvolite" (made private), else the cache
// folder's; never through a link.
TEST_F(CrashChild, PageFolder)
{
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::function<void(const std::string& root)> prepare;  // root ends in "/"
        const char* page;
    };
    const Case cases[] = {
        {"runtime folder", {}, [](const std::string&) {}, "run/quilvolite/QVLite-Crash.html"},
        {"open folder made private",
         {},
         [](const std::string& root) {
             fs::create_directories(root + "run/quilvolite");
             fs::permissions(root + "run/quilvolite",
                             fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                 fs::perms::others_exec,
                             fs::perm_options::replace);
         },
         "run/quilvolite/QVLite-Crash.html"},
        {"no runtime folder", {"NO_RUNTIME=1"}, [](const std::string&) {}, "home/.cache/quilvolite/QVLite-Crash.html"},
        {"cache folder named",
         {"NO_RUNTIME=1", "XDG_CACHE_HOME=@/cache"},
         [](const std::string&) {},
         "cache/quilvolite/QVLite-Crash.html"},
        {"runtime folder's link",
         {},
         [](const std::string& root) {
             fs::create_directories(root + "elsewhere");
             fs::permissions(root + "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_symlink(root + "elsewhere", root + "run/quilvolite");
         },
         "home/.cache/quilvolite/QVLite-Crash.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("run"));
        fs::remove_all(Path("home"));
        fs::remove_all(Path("cache"));
        fs::remove(Path("out/log"));
        fs::create_directories(Path("run"));
        fs::create_directories(Path("home"));
        c.prepare(m_folder.Path());
        std::vector<std::string> env;
        for (std::string entry : c.env) {
            if (const size_t at = entry.find('@'); at != std::string::npos)
                entry.replace(at, 1, m_folder.Path().substr(0, m_folder.Path().size() - 1));
            env.push_back(entry);
        }
        const int status = Run("segv", env);
        ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Path(c.page)))) << Read("stderr");
        EXPECT_EQ(PageLine(), "We Crashed and a crash page was displayed using page '" + Path(c.page) + "'");
        const fs::path folder = fs::path(Path(c.page)).parent_path();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(Path(c.page)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(Path("elsewhere/QVLite-Crash.html")));
    }
}

// Only the desktop opens the page, with its opener of addresses (xdg-open on PATH) in a
// process of its own; a headless run starts nothing and only logs the page's path.
TEST_F(CrashChild, OnlyTheDesktopOpensThePage)
{
    m_folder.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + Path("opened.tmp") + "'\nmv '" +
                                       Path("opened.tmp") + "' '" + Path("opened") + "'\n");
    fs::permissions(Path("bin/xdg-open"), fs::perms::owner_all);
    const std::string path = "PATH=" + Path("bin") + ":" + plat::GetEnv("PATH", "/usr/bin:/bin");

    int status = Run("segv", {path, "QVL_PLATFORM=headless"});
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    ASSERT_TRUE(fs::exists(Path(kPage)));
    EXPECT_FALSE(WaitFor([&] { return fs::exists(Path("opened")); }, std::chrono::milliseconds(1000)));

    fs::remove(Path(kPage));
    status = Run("segv", {path, "QVL_PLATFORM=desktop"});
    ASSERT_TRUE(WIFSIGNALED(status)) << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("opened")); }, std::chrono::seconds(10)));
    EXPECT_EQ(Read("opened"), Path(kPage) + "\n");
}

}  // namespace
