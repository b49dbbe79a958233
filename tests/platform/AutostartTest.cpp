// Starting at log-in: the autostart entry is written where the XDG rules put it, starts the
// launcher (quoted as the entry rules ask), is read back as on or off as desktops switch it, and
// goes again.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Autostart.h"
#include "platform/Names.h"
#include "platform/Process.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.Set("HOME", m_folder / "home");
        m_environment.Unset("XDG_CONFIG_HOME");
    }
    std::string Entry() const { return m_folder / "home/.config/autostart/quilvolite.desktop"; }

    CScratchFolder m_folder;
    CEnvironmentGuard m_environment;
};

TEST_F(AutostartTest, SwitchingOnWritesTheEntryAndOffRemovesIt)
{
    std::string failure;
    EXPECT_EQ(plat::AutostartEntryPath(), Entry());
    EXPECT_FALSE(plat::StartsAtLogin());
    EXPECT_TRUE(plat::SetStartAtLogin(false, failure)) << failure;  // nothing to remove

    ASSERT_TRUE(plat::SetStartAtLogin(true, failure)) << failure;
    EXPECT_TRUE(plat::StartsAtLogin());
    const std::string text = ReadFileBytes(Entry());
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Quilvo Lite\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nExec=" + plat::ExecutableFolder() + plat::kLauncherName + "\n"), std::string::npos) << text;
    // The folders the entry needed were made for the user alone.
    EXPECT_EQ(fs::status(m_folder / "home/.config").permissions() & fs::perms::all, fs::perms::owner_all);
    // The desktop's own checker accepts it where it is installed.
    if (RunCommand("command -v desktop-file-validate >/dev/null").code == 0) {
        const CommandOutput check = RunCommand("desktop-file-validate " + ShellQuoted(Entry()) + " 2>&1");
        EXPECT_EQ(check.code, 0) << check.text;
        EXPECT_EQ(check.text, "");
    }

    // Writing it again replaces it; switching off removes it.
    ASSERT_TRUE(plat::SetStartAtLogin(true, failure)) << failure;
    ASSERT_TRUE(plat::SetStartAtLogin(false, failure)) << failure;
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(plat::StartsAtLogin());
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff)
{
    const struct {
        const char* line;
        bool on;
    } cases[] = {
        {"Hidden=true", false},
        {"X-GNOME-Autostart-enabled=false", false},
        {"Hidden=false", true},
        {"X-GNOME-Autostart-enabled=true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFileBytes(Entry(), std::string("[Desktop Entry]\r\nType=Application\r\nExec=x\r\n") + c.line + "\r\n");
        EXPECT_EQ(plat::StartsAtLogin(), c.on);
    }
}

TEST_F(AutostartTest, TheEntryFollowsXdgConfigHomeAndQuotesItsCommand)
{
    const std::string config = m_folder / "config dir";
    m_environment.Set("XDG_CONFIG_HOME", config);
    EXPECT_EQ(plat::AutostartEntryPath(), config + "/autostart/quilvolite.desktop");
    const struct {
        std::string command;
        std::string exec;  // the Exec line's value as written
    } cases[] = {
        {"/opt/quilvo/QuilvoLite", "/opt/quilvo/QuilvoLite"},
        {"/home/a b/QuilvoLite", "\"/home/a b/QuilvoLite\""},
        {"/x/\"q\"$`\\/QuilvoLite", "\"/x/\\\\\"q\\\\\"\\\\$\\\\`\\\\\\\\/QuilvoLite\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string failure;
        ASSERT_TRUE(plat::SetStartAtLogin(true, failure, c.command)) << failure;
        const std::string text = ReadFileBytes(plat::AutostartEntryPath());
        EXPECT_NE(text.find("\nExec=" + c.exec + "\n"), std::string::npos) << text;
    }
    // A relative XDG_CONFIG_HOME is ignored, as the rules say; with no home there is no entry.
    m_environment.Set("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(plat::AutostartEntryPath(), Entry());
    m_environment.Unset("HOME");
    std::string failure;
    EXPECT_EQ(plat::AutostartEntryPath(), "");
    EXPECT_FALSE(plat::SetStartAtLogin(true, failure));
    EXPECT_NE(failure.find("no configuration folder"), std::string::npos) << failure;
}

}  // namespace
