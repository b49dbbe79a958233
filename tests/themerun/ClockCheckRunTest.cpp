// The clock check end to end: the program on the headless screen, its clock fixed with
// QVL_FAKE_NOW and running on virtual timers, updates from a qvl-listings-server whose answers
// carry a Date moved by --clock-offset from the same fixed time; its log, its message boxes and
// its clock afterwards show what the check did.
#include "tests/themerun/ThemeRunFixture.h"

#include <ctime>
#include <sstream>

#include "tests/support/ListingsServer.h"

namespace {

using namespace themerun;

class ClockCheckRun : public ThemeRun {
protected:
    void SetUp() override
    {
        ThemeRun::SetUp();
        if (IsSkipped())
            return;
        // An app folder of the test's own, for the "nodial" file that names the server.
        fs::create_directories(Path("app"));
        fs::copy_file(QVL_APP_DIR "/connection-errors.dat", Path("app/connection-errors.dat"));
        Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
              "<paths><folder name=\"themes-folder\" path=\"" + ThemesFolder() +
                  "\" type=\"1\" /><folder name=\"app-folder\" path=\"" + Path("app") + "\" type=\"1\" /></paths>");
        WriteSettings("clockcheck");
        fs::create_directories(Path("content"));
    }

    // Runs the theme against a server whose clock is offset from the program's fixed time, with
    // the input script; more variables may be given. True when the program ended with 0.
    bool Runs(int64_t offset, const std::string& input, const std::vector<std::string>& moreEnv = {})
    {
        const std::string now = "QVL_FAKE_NOW=" + std::to_string(m_nNow);
        // A file of its own for each server: the helper reads the address from the first line.
        const std::string output = Path("server-" + std::to_string(++m_nServers) + ".out");
        CListingsServer server(QVL_APP_DIR "/qvl-listings-server", Path("content"), output,
                               {"--clock-offset", std::to_string(offset)}, {"QVL_PLATFORM=headless", now});
        EXPECT_FALSE(server.Address().empty()) << server.Requests();
        Write("app/nodial", server.Address() + "\n");
        Write("input.txt", input);
        std::vector<std::string> env = {"TZ=UTC", now, "QVL_VIRTUAL_TIMERS=1",
                                        "QVL_HEADLESS_INPUT=" + Path("input.txt"),
                                        "QVL_HEADLESS_DUMP=" + Path("dumps")};
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        const int code = RunProgram({}, env);
        EXPECT_EQ(code, 0) << Read("stderr");
        return code == 0;
    }

    bool Logged(const std::string& text) const
    {
        const std::vector<std::string> texts = LogTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // The program's clock as the script saw it when it quit.
    int64_t ClockAtQuit() const
    {
        for (const std::string& line : ScriptLines())
            if (line.rfind("clockcheck: clock ", 0) == 0)
                return std::stoll(line.substr(18));
        ADD_FAILURE() << Read(kLogPath);
        return 0;
    }

    // The message boxes of a dump: caption, text, buttons, answer.
    std::vector<std::vector<std::string>> Boxes(const std::string& dump) const
    {
        std::vector<std::vector<std::string>> boxes;
        std::istringstream in(Read("dumps/" + dump + "/boxes.txt"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields(1);
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\t')
                    fields.emplace_back();
                else if (line[i] == '\\' && i + 1 < line.size())
                    fields.back() += line[++i] == 'n' ? '\n' : line[i] == 't' ? '\t' : line[i];
                else
                    fields.back() += line[i];
            }
            boxes.push_back(fields);
        }
        return boxes;
    }

    // A fixed moment after the program was built: its start of this minute.
    const int64_t m_nNow = int64_t(std::time(nullptr)) / 60 * 60;
    int m_nServers = 0;
};

const char* const kQuestion = "The date and time on your computer is slightly wrong.\n"
                              "Would you like me to automatically correct it for you?\n\n"
                              "(This message will automatically close in ";

}  // namespace

// 75 minutes out: the question, counting down while nobody answers; it closes with No and the
// clock stays.
TEST_F(ClockCheckRun, SeventyFiveMinutesAheadAsksAndTheCountdownLeavesTheClock)
{
    ASSERT_TRUE(Runs(75 * 60, "wait 3500\ndump asking\nwait 9000\ndump after\nquit\n"));
    EXPECT_TRUE(Logged("   Minutes out:  75")) << Read(kLogPath);
    EXPECT_TRUE(Logged("   Seconds out:  4500"));
    EXPECT_FALSE(Logged("   System time automatically changed"));
    const auto asking = Boxes("asking");
    ASSERT_EQ(asking.size(), 1u) << Read("dumps/asking/boxes.txt");
    ASSERT_EQ(asking[0].size(), 4u);
    EXPECT_EQ(asking[0][0], "Clock Check");  // the application's name, as the theme set it
    EXPECT_EQ(asking[0][1], std::string(kQuestion) + "7 second(s).)");
    EXPECT_EQ(asking[0][2], "Yes,No");
    const auto after = Boxes("after");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0][1], std::string(kQuestion) + "1 second(s).)");
    EXPECT_EQ(after[0][3], "7");  // IDNO
    const int64_t clock = ClockAtQuit();
    EXPECT_GE(clock, m_nNow + 12);
    EXPECT_LT(clock, m_nNow + 30);
}

// 30 seconds out: the clock, here the fixed one, is set at once without a question.
TEST_F(ClockCheckRun, ThirtySecondsAheadSetsTheFakeClock)
{
    ASSERT_TRUE(Runs(30, "wait 1000\ndump after\nquit\n"));
    EXPECT_TRUE(Logged("   Seconds out:  30")) << Read(kLogPath);
    EXPECT_TRUE(Logged("   System time automatically changed"));
    EXPECT_TRUE(Boxes("after").empty());
    const int64_t clock = ClockAtQuit();
    EXPECT_GE(clock, m_nNow + 31);
    EXPECT_LT(clock, m_nNow + 45);
}

// A clock kept by a time service, or a server ten years ahead: the comparison is logged and
// nothing is asked or set.
TEST_F(ClockCheckRun, ASynchronisedClockOrAServerTenYearsAheadIsLeftAlone)
{
    struct {
        int64_t offset;
        std::vector<std::string> env;
        const char* line;
    } cases[] = {
        {75 * 60, {"QVL_HEADLESS_CLOCK_SYNCHRONISED=1"}, "   Clock kept by the time service"},
        {30, {"QVL_HEADLESS_CLOCK_SYNCHRONISED=1"}, "   Clock kept by the time service"},
        {int64_t(3652) * 86400, {}, "   Remote time ignored: it is more than a year from the local clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(Path(kLogPath));
        fs::remove_all(Path("dumps"));
        ASSERT_TRUE(Runs(c.offset, "wait 1000\ndump after\nquit\n", c.env));
        EXPECT_TRUE(Logged("** Automated time check against Internet Time")) << Read(kLogPath);
        EXPECT_TRUE(Logged(c.line)) << Read(kLogPath);
        EXPECT_FALSE(Logged("   System time automatically changed"));
        EXPECT_TRUE(Boxes("after").empty());
        const int64_t clock = ClockAtQuit();
        EXPECT_GE(clock, m_nNow);
        EXPECT_LT(clock, m_nNow + 10);
    }
}
