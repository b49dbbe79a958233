// The program crashing in a theme run: a theme that calls crashMe() ends the program by SIGSEGV
// and leaves the crash page in the runtime folder, with the name the script gave the
// application, and the log line that names the page. The run is headless: nothing is opened.
#include <signal.h>
#include <sys/wait.h>

#include "tests/crash/PageReader.h"
#include "tests/themerun/ThemeRunFixture.h"

namespace {

using namespace themerun;

class CrashThemeRun : public ThemeRun {
protected:
    // Runs QuilvoLite as ThemeRun::RunProgram does; answers its wait status.
    int RunForStatus()
    {
        std::vector<std::string> env = EnvironmentWithout(
            {"HOME=", "XDG_", "QVL_PLATFORM=", "LC_", "LANG", "LSAN_OPTIONS=", "TZ=", "QVL_FAKE_NOW="});
        env.push_back("HOME=" + Path("home"));
        env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
        env.push_back("QVL_PLATFORM=headless");
        env.push_back("LC_ALL=C");
        env.push_back("LSAN_OPTIONS=" + plat::GetEnv("LSAN_OPTIONS") + ":use_tls=0");
        const pid_t pid = StartProgram({QVL_APP_DIR "/QuilvoLite"}, env, Path("stderr"));
        return pid ? WaitForStatus(pid, std::chrono::seconds(60)) : -1;
    }
};

TEST_F(CrashThemeRun, CrashMeEndsTheProgramWithThePage)
{
    WriteSettings("crashcheck");
    const int status = RunForStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << Read("stderr");
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string pagePath = Path("run/quilvolite/QVLite-Crash.html");
    const std::string page = Read("run/quilvolite/QVLite-Crash.html");
    ASSERT_FALSE(page.empty()) << Read("stderr") << Read(kLogPath);
    EXPECT_EQ(MarkupProblems(page), "");
    EXPECT_TRUE(page.find("\r\n<productname>Crash &lt;Check&gt; &amp; Co</productname>") != std::string::npos);
    EXPECT_EQ(FieldValue(page, "productname"), "Crash <Check> & Co");
    EXPECT_EQ(ReportElement(page, "version"), "1.0.0");
    EXPECT_EQ(ReportElement(page, "reason"), "SIGSEGV: address not mapped at 0x0000000000000010");
    const auto stacks = ReportStacks(page);
    ASSERT_FALSE(stacks.empty());
    ASSERT_FALSE(stacks[0].empty());
    // The fault is in crashMe's native function, inside the main library.
    EXPECT_NE(stacks[0][0].find("libquilvolite.so+0x"), std::string::npos) << stacks[0][0];
    EXPECT_NE(stacks[0][0].find("CrashMe"), std::string::npos) << stacks[0][0];

    const std::vector<std::string> lines = ScriptLines();
    EXPECT_EQ(lines, std::vector<std::string>{"before-crash"});
    const std::vector<std::string> texts = LogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "We Crashed and a crash page was displayed using page '" + pagePath + "'"),
              texts.end())
        << Read(kLogPath);
}

}  // namespace
