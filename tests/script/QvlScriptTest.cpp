// "qvl script": what a theme author sees when running and checking scripts from the shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace {

// Result of one run of the program. An exit code of -1 means the process did not end through a
// normal exit. Both streams are read back from files in the scratch folder.
struct Outcome {
    int nExitCode = -1;
    std::string strOut, strErr;
};

class QvlScriptTest : public ::testing::Test {
protected:
    void Write(const std::string& strName, const std::string& strText) { m_folder.Write(strName, strText); }

    // Runs the built program through the shell with the arguments appended unchanged. Stdout and
    // stderr are redirected to the files "out" and "err" in the scratch folder, and both are read
    // back after the process ends.
    Outcome Qvl(const std::string& strArguments)
    {
        std::string strCommand =
            std::string(QVL_APP_DIR "/qvl ") + strArguments + " >" + Path("out") + " 2>" + Path("err");
        Outcome outcome;
        int nStatus = std::system(strCommand.c_str());
        // WEXITSTATUS is only meaningful when WIFEXITED holds, so any other ending is recorded as
        // -1.
        outcome.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        outcome.strOut = m_folder.Read("out");
        outcome.strErr = m_folder.Read("err");
        return outcome;
    }

    std::string Path(const std::string& strName) { return m_folder / strName; }

    CScratchFolder m_folder;
};

TEST_F(QvlScriptTest, RunPrintsWhatTheScriptLogged)
{
    Write("main.js", "#include \"lib.js\"\ndebugOut('sum', add(2, 3), 'done');\n");
    Write("lib.js", "function add(a, b) { return a + b; }\n");
    Outcome outcome = Qvl("script run " + Path("main.js"));
    EXPECT_EQ(outcome.nExitCode, 0) << outcome.strErr;
    // The expected "sum 5 done" shows that debugOut joins its arguments with single spaces and
    // ends with a newline. It also shows that the included file's function is visible to the main
    // file.
    EXPECT_EQ(outcome.strOut, "sum 5 done\n");
    EXPECT_EQ(outcome.strErr, "");
}

TEST_F(QvlScriptTest, BrokenScriptPrintsTheMappedReportAndFails)
{
    Write("main.js", "debugOut('before');\n#include \"lib.js\"\nvar after = 1;\n");
    Write("lib.js", "var a = 1;\nundefinedFunction();\n");
    Outcome outcome = Qvl("script run " + Path("main.js"));
    EXPECT_EQ(outcome.nExitCode, 1);
    EXPECT_EQ(outcome.strOut, "before\n");
    EXPECT_EQ(outcome.strErr, Path("lib.js") + "(2) : ReferenceError: undefinedFunction is not defined\n"
                                               "Error line: undefinedFunction();\n");
}

TEST_F(QvlScriptTest, CheckOnlyCompiles)
{
    // The second line would throw if run, so passing with no output shows the file was compiled
    // but not executed.
    Write("runs-badly.js", "debugOut('ran');\nnull.f;\n");
    Outcome outcome = Qvl("script check " + Path("runs-badly.js"));
    EXPECT_EQ(outcome.nExitCode, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strOut, "");
    Write("broken.js", "var ok = 1;\nvar = 2;\n");
    outcome = Qvl("script check " + Path("broken.js"));
    EXPECT_EQ(outcome.nExitCode, 1);
    // Only the start of the report is compared, because the engine's wording after the error type
    // is not fixed here.
    EXPECT_EQ(outcome.strErr.rfind(Path("broken.js") + "(2) : SyntaxError", 0), 0u) << outcome.strErr;
}

// The program defines only what themes have: the binding's exercise classes live with the tests
// (BindingTest runs them in process). Anything after the file is a usage error.
TEST_F(QvlScriptTest, DefinesNoTestClassesAndTakesOnlyTheFile)
{
    Write("objects.js", "debugOut(typeof debugOut, typeof TestRect, typeof testApp);\n");
    Outcome outcome = Qvl("script run " + Path("objects.js"));
    EXPECT_EQ(outcome.nExitCode, 0) << outcome.strErr;
    EXPECT_EQ(outcome.strOut, "function undefined undefined\n");
    // Exit code 2 is the usage error: no subcommand, no file, or any argument after the file.
    EXPECT_EQ(Qvl("script").nExitCode, 2);
    EXPECT_EQ(Qvl("script run").nExitCode, 2);
    EXPECT_EQ(Qvl("script run " + Path("objects.js") + " --define-test-objects").nExitCode, 2);
    EXPECT_EQ(Qvl("script check " + Path("objects.js") + " extra").nExitCode, 2);
}

}  // namespace
