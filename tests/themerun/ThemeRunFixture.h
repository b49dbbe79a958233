// The program running a theme: QuilvoLite started from the app folder, headless, with its home
// and runtime folders in a fresh temporary folder and its themes folder pointing at the test
// themes. What the theme script sees comes back through the lines it logs with debugOut.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Instance.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogLines.h"
#include "tests/support/ScratchFolder.h"

namespace themerun {

namespace fs = std::filesystem;

// The lines of a dump file, split at tabs, with the dump's escapes undone.
inline std::vector<std::vector<std::string>> ParseDump(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields(1);
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\t') {
                fields.emplace_back();
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                fields.back() += c == 't' ? '\t' : c == 'n' ? '\n' : c;
            } else {
                fields.back() += line[i];
            }
        }
        rows.push_back(fields);
    }
    return rows;
}

const char* const kLogPath = "home/.local/share/QuilvoLite/logs/QuilvoLite.log";
const char* const kSettingsPath = "home/.local/share/QuilvoLite/settings/settings.dat";

class ThemeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (plat::SingleInstanceLock::IsTaken(plat::kSingleInstanceName))
            GTEST_SKIP() << "another QuilvoLite of this user is running";
        fs::create_directories(Path("run"));
        Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
              "<paths><folder name=\"themes-folder\" path=\"" + ThemesFolder() + "\" type=\"1\" /></paths>");
    }
    static std::string ThemesFolder() { return QVL_TEST_DATA "/themes/"; }
    std::string Path(const std::string& relative) const { return m_folder / relative; }

    void Write(const std::string& relative, const std::string& text) const { m_folder.Write(relative, text); }
    std::string Read(const std::string& relative) const { return m_folder.Read(relative); }

    // Settings: the log at level 2, so that debugOut lines reach it, and the theme to run.
    void WriteSettings(const std::string& theme, const std::string& more = "") const
    {
        Write(kSettingsPath, "<ApplicationSettings>"
                             "<setting name=\"log-verbose-level\" type=\"uint\" value=\"2\"/>"
                             "<setting name=\"user-selected-theme\" type=\"string\" value=\"" +
                                 theme + "\"/>" + more + "</ApplicationSettings>");
    }

    // Runs QuilvoLite with the arguments until it exits; answers its exit code (-1 when it had
    // to be killed). Its standard error goes to the file "stderr". More variables ("TZ=...")
    // may be given; the time zone and the fixed clock are otherwise not passed on.
    int RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& moreEnv = {})
    {
        std::vector<std::string> env = EnvironmentWithout(
            {"HOME=", "XDG_", "QVL_PLATFORM=", "LC_", "LANG", "LSAN_OPTIONS=", "TZ=", "QVL_FAKE_NOW="});
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        env.push_back("HOME=" + Path("home"));
        env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
        env.push_back("QVL_PLATFORM=headless");
        env.push_back("LC_ALL=C");
        // LeakSanitizer misreads the dynamic thread-local blocks of the libraries that the
        // launcher loads at run time, and its scan of them can crash; the program's leak check
        // leaves thread-local data out.
        env.push_back("LSAN_OPTIONS=" + plat::GetEnv("LSAN_OPTIONS") + ":use_tls=0");
        std::vector<std::string> args = {QVL_APP_DIR "/QuilvoLite"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const pid_t pid = StartProgram(args, env, Path("stderr"));
        return pid ? WaitForExit(pid, std::chrono::seconds(60)) : -1;
    }

    // Runs the program with the input script, at the time given (UTC), on virtual timers, dumping
    // to "dumps"; true when it ended with exit code 0.
    bool RunsScript(const std::string& input, uint32_t now)
    {
        Write("input.txt", input);
        fs::remove_all(Path("dumps"));
        const int code =
            RunProgram({}, {"TZ=UTC", "QVL_FAKE_NOW=" + std::to_string(now), "QVL_VIRTUAL_TIMERS=1",
                            "QVL_HEADLESS_INPUT=" + Path("input.txt"), "QVL_HEADLESS_DUMP=" + Path("dumps")});
        EXPECT_EQ(code, 0) << Read("stderr");
        return code == 0;
    }

    // The texts of the log's lines (after the date, time, process and thread columns).
    std::vector<std::string> LogTexts() const { return ReadLogTexts(Path(kLogPath)); }

    // The lines the script logged with debugOut, without their "\t\tDEBUG: " mark.
    std::vector<std::string> ScriptLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& text : LogTexts())
            if (text.rfind("\t\tDEBUG: ", 0) == 0)
                lines.push_back(text.substr(9));
        return lines;
    }

    // The log ends with the whole shut-down sequence, in order, after everything the script
    // logged (the subsystems may add lines of their own between the steps).
    void ExpectShutDownAtEnd() const
    {
        const std::vector<std::string> shutdown = {
            "...application shutting down", "Cleanup listing update",       "Shutdown basic systems",
            "Shutting down categories",     "Shutting down channels",       "Shutting down listings",
            "Shutting down graphics",       "Recreating file associations", "Bye!"};
        const std::vector<std::string> texts = LogTexts();
        const auto start = std::find(texts.begin(), texts.end(), shutdown.front());
        ASSERT_NE(start, texts.end()) << Read(kLogPath);
        EXPECT_TRUE(std::none_of(start, texts.end(), [](const std::string& text) {
            return text.rfind("\t\tDEBUG: ", 0) == 0;
        })) << Read(kLogPath);
        auto next = start;
        for (const std::string& step : shutdown) {
            next = std::find(next, texts.end(), step);
            EXPECT_NE(next, texts.end()) << "missing or out of order: " << step << "\n" << Read(kLogPath);
        }
        EXPECT_EQ(texts.back(), "Bye!") << Read(kLogPath);
    }

    CScratchFolder m_folder;
};

}  // namespace themerun
