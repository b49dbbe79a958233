// The options sheet in the default theme, as a person uses it from the tray's menu on the
// headless screen: an installation brought up to date by qvl from the demo listings that
// qvl-listings-server serves (with a second region of a few of its channels), then the sheet
// driven by "sheet ..." events. A time-out it cannot take is refused in a box while the sheet
// stays open; another region and OK give the line-up that qvl lists afterwards, and the theme
// updates the new line-up at once.
#include "tests/themerun/ThemeRunFixture.h"

#include <set>
#include <sstream>

#include "tests/support/ListingsServer.h"
#include "tests/support/RunCommand.h"

namespace {

using namespace themerun;

constexpr uint32_t kToday = 1768348800;  // Wednesday 14 January 2026, 00:00 UTC
constexpr uint32_t kNow = kToday + 10 * 3600 + 40 * 60;  // inside the demo listings

// The demo's region, and a second one of three of its channels.
const char kRegions[] = R"(<?xml version="1.0"?>
<regions>
  <region id="1" name="Demo Region"><channels>
    <channel id="101" name="Quilvo One"/><channel id="102" name="Quilvo Two"/><channel id="103" name="Channel North"/>
    <channel id="104" name="Channel South"/><channel id="105" name="Harbour TV"/><channel id="106" name="Metro"/>
  </channels></region>
  <region id="2" name="Coast"><channels>
    <channel id="103" name="Channel North"/><channel id="104" name="Channel South"/><channel id="105" name="Harbour TV"/>
  </channels></region>
  <include><channels><channel id="117" name="History Hour"/></channels></include>
</regions>
)";

class OptionsThemeRun : public ThemeRun {
protected:
    // The shipped default theme, the app folder and settings of its own, the demo content with
    // the two regions served, region 1 chosen and its listings fetched by qvl.
    void InstallWithListings()
    {
        Write("home/.local/share/QuilvoLite/settings/user-paths.dat",
              "<paths><folder name=\"themes-folder\" path=\"" + Path("themes") +
                  "\" type=\"1\" /><folder name=\"default-theme-folder\" path=\"" + Path("themes/default") +
                  "\" type=\"1\" /><folder name=\"app-folder\" path=\"" + Path("app") + "\" type=\"1\" /></paths>");
        fs::create_directories(Path("themes/default"));
        fs::copy(QVL_APP_DIR "/themes/default", Path("themes/default"), fs::copy_options::recursive);
        fs::create_directories(Path("app"));
        WriteSettings("default",
                      "<setting name=\"show-just-starting-programmes-popup\" type=\"bool\" value=\"false\"/>");
        const std::string content = Path("content");
        ASSERT_EQ(RunCommand("QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                             ShellQuoted(QVL_APP_DIR "/qvl-demo-content") + " " + ShellQuoted(content) + " > /dev/null")
                      .code,
                  0);
        Write("content/files/default-theme-folder/region.dat", kRegions);
        m_server = std::make_unique<CListingsServer>(QVL_APP_DIR "/qvl-listings-server", content, Path("server.out"));
        ASSERT_FALSE(m_server->Address().empty()) << m_server->Requests();
        ASSERT_EQ(Qvl("settings set user-selected-region-id 1 --type uint"), 0) << Read("qvl.out");
        ASSERT_EQ(Qvl("update --server " + m_server->Address()), 0) << Read("qvl.out");
        Write("app/nodial", m_server->Address() + "\n");
    }

    int Qvl(const std::string& arguments, const std::string& out = "qvl.out")
    {
        return RunCommand("HOME=" + ShellQuoted(Path("home")) + " XDG_RUNTIME_DIR=" + ShellQuoted(Path("run")) +
                          " XDG_DATA_HOME= XDG_CONFIG_HOME= TZ=UTC QVL_FAKE_NOW=" + std::to_string(kNow) + " " +
                          ShellQuoted(QVL_APP_DIR "/qvl") + " " + arguments + " > " + ShellQuoted(Path(out)) + " 2>&1")
            .code;
    }

    // The channels of the programmes that "qvl db now" lists.
    std::set<std::string> ChannelsOnNow()
    {
        EXPECT_EQ(Qvl("db now", "now.out"), 0) << Read("now.out");
        std::set<std::string> channels;
        std::istringstream in(Read("now.out"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                channels.insert(line.substr(0, line.find('\t')));
        return channels;
    }

    bool Runs(const std::string& input) { return RunsScript(input, kNow); }

    size_t LogLinesWith(const std::string& text) const
    {
        const std::vector<std::string> texts = LogTexts();
        return size_t(std::count_if(texts.begin(), texts.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::unique_ptr<CListingsServer> m_server;
};

}  // namespace

TEST_F(OptionsThemeRun, TheSheetRefusesAWrongTimeOutAndANewRegionBringsItsLineUp)
{
    ASSERT_NO_FATAL_FAILURE(InstallWithListings());
    EXPECT_EQ(ChannelsOnNow(), (std::set<std::string>{"101", "102", "103", "104", "105", "106", "117"}));

    ASSERT_TRUE(Runs("tray right-click\nmenu-choose Options...\n"
                     "sheet set user-selected-region-id Coast\nsheet set user-selected-include-digital 0\n"
                     "sheet page 3\nsheet set connection-timeout 361\nsheet ok\ndump refused\n"
                     "sheet set connection-timeout 0\nsheet ok\nwait 3000\ndump after\n"
                     "tray right-click\nmenu-choose Exit\n"));

    // The refusal, in a box of the program's name that is still open at the dump; the sheet
    // stayed open, and took the next value.
    const std::string boxes = Read("dumps/refused/boxes.txt");
    EXPECT_EQ(boxes, "Quilvo Lite\tThe Connection Timeout value was invalid.\\n\\nPlease try again and type a number "
                     "between 0 and 360 (0 means it will never time out).\tOK\t0\n");
    EXPECT_EQ(Read("dumps/after/boxes.txt"), boxes.substr(0, boxes.size() - 2) + "1\n");
    const std::string settings = Read("home/.local/share/QuilvoLite/settings/settings.dat");
    EXPECT_NE(settings.find("type=\"uint\" name=\"connection-timeout\" value=\"0\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("type=\"uint\" name=\"user-selected-region-id\" value=\"2\""), std::string::npos)
        << settings;

    // The line-up of the new region, without the extra channel: the reset after OK (the one
    // at start-up came first), and for qvl afterwards.
    const std::vector<std::string> texts = LogTexts();
    const auto lastReset = std::find(texts.rbegin(), texts.rend(), "Resetting region channels");
    ASSERT_NE(lastReset, texts.rend()) << Read(kLogPath);
    EXPECT_GE(LogLinesWith("Resetting region channels"), 2u) << Read(kLogPath);
    std::vector<std::string> added;
    for (auto it = lastReset.base(); it != texts.end(); ++it)
        if (it->rfind("Added channel ", 0) == 0)
            added.push_back(*it);
    EXPECT_EQ(added, (std::vector<std::string>{"Added channel 103 - Channel North to lineup",
                                               "Added channel 104 - Channel South to lineup",
                                               "Added channel 105 - Harbour TV to lineup"}));
    EXPECT_EQ(ChannelsOnNow(), (std::set<std::string>{"103", "104", "105"}));
    // The theme fetched the new line-up's listings right after OK.
    EXPECT_EQ(LogLinesWith("QV Checking for updates..."), 1u) << Read(kLogPath);
    ExpectShutDownAtEnd();
}

// A first start without a region: the welcome's "Choose my region..." link opens the sheet on
// its region page; after OK the settings are saved, the line-up is the region's, and the theme
// fetches its listings at once (well before its two-second watch would).
TEST_F(OptionsThemeRun, TheWelcomesLinkOpensTheSheetAndTheChosenRegionIsFetched)
{
    ASSERT_NO_FATAL_FAILURE(InstallWithListings());
    ASSERT_EQ(Qvl("settings set user-selected-region-id 0 --type uint"), 0) << Read("qvl.out");

    // Where the link is, from a first run's dump of the welcome.
    ASSERT_TRUE(Runs("wait 400\ndump welcome\ntray right-click\nmenu-choose Exit\n"));
    std::string handle;
    std::istringstream windows(Read("dumps/welcome/windows.txt"));
    for (std::string line; std::getline(windows, line);)
        if (line.find("\tpopup-message\t") != std::string::npos)
            handle = line.substr(0, line.find('\t'));
    ASSERT_FALSE(handle.empty()) << Read("dumps/welcome/windows.txt");
    int x = -1, y = -1;
    std::istringstream sections(Read("dumps/welcome/window-" + handle + ".sections.txt"));
    for (std::string line; std::getline(sections, line);) {
        if (line.rfind("link\toptions:0\t", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::string("link\toptions:0\t").size()));
        int left = 0, top = 0, width = 0, height = 0;
        fields >> left >> top >> width >> height;
        x = left + width / 2;
        y = top + height / 2;
    }
    ASSERT_GE(x, 0) << Read("dumps/welcome/window-" + handle + ".sections.txt");
    fs::remove(Path(kLogPath));

    ASSERT_TRUE(Runs("wait 400\nclick " + std::to_string(x) + " " + std::to_string(y) +
                     "\nsheet set user-selected-region-id Coast\nsheet ok\nwait 300\n"
                     "tray right-click\nmenu-choose Exit\n"));
    const std::string settings = Read("home/.local/share/QuilvoLite/settings/settings.dat");
    EXPECT_NE(settings.find("type=\"uint\" name=\"user-selected-region-id\" value=\"2\""), std::string::npos)
        << settings;
    EXPECT_EQ(LogLinesWith("Options: showing the options sheet on page 0"), 1u) << Read(kLogPath);
    EXPECT_EQ(LogLinesWith("QV Checking for updates..."), 1u) << Read(kLogPath);
    EXPECT_EQ(ChannelsOnNow(), (std::set<std::string>{"103", "104", "105", "117"}));
    ExpectShutDownAtEnd();
}
